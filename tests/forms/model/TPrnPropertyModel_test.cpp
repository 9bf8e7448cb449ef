// The printer test's model against a recording library and view: the log of every kind of
// run, the calls it makes as a host, the callback's lines, and the waits it asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeTestRig.h"
#include "forms/model/ButtonGlyph.h"
#include "forms/model/Gb2312.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {
namespace {

using Lines = std::vector<std::string>;

struct Rig {
    TFakeLibrary Library;
    TFakeView View;
    std::vector<uint32_t> Waits;
    std::function<void(uint32_t)> OnWait;
    TPrnPropertyModel Model{Library, View, [this](uint32_t ms) {
                                Waits.push_back(ms);
                                if (OnWait)
                                    OnWait(ms);
                            }};

    explicit Rig(int port = 3) {
        View.Text = TestText("\r\n");
        Model.FormCreate();
        View.Selected = port - 1;
    }
};

Lines SuccessLog(const std::string& port) {
    Lines log = {StartLine, "初始化打印机(" + port + ")：成功！"};
    for (int i = 0; i < 5; ++i) {
        log.push_back("打印任务开始(" + port + ")：成功！");
        log.push_back("打印任务提交(" + port + ")：成功！");
    }
    log.push_back(WaitLine);
    log.push_back("删除打印机(" + port + ")：成功！");
    log.push_back(EndLine);
    return log;
}

TEST(FormsTexts, StepLinesUseTheFullWidthColon) {
    EXPECT_EQ(InitLine("COM3", true), "初始化打印机(COM3)\xEF\xBC\x9A成功！");
    EXPECT_EQ(JobStartLine("COM255", false), "打印任务开始(COM255)：失败！");
    EXPECT_EQ(JobCommitLine("COM1", true), "打印任务提交(COM1)：成功！");
    EXPECT_EQ(RemoveLine("COM9", false), "删除打印机(COM9)：失败！");
    EXPECT_STREQ(StartLine, "******** 开始测试 ********");
    EXPECT_STREQ(WaitLine, "正在等待 15 秒...");
    EXPECT_STREQ(EndLine, "******** 打印机测试完毕 ********");
}

TEST(FormsTexts, EventLinesAreSignedAndStatusLinesUnsigned) {
    EXPECT_EQ(EventLine("ue_getjob", 3), "ue_getjob:3");
    EXPECT_EQ(EventLine("ue_donedeljob", -7), "ue_donedeljob:-7");
    EXPECT_EQ(EventLine("ue_donejone", int32_t(0x80000000u)), "ue_donejone:-2147483648");
    EXPECT_EQ(StatusLine(0), "0");
    EXPECT_EQ(StatusLine(65535), "65535");
}

TEST(FormsTexts, PortNamesRunFromCom1ToCom255) {
    const std::vector<std::string> names = PortNames();
    ASSERT_EQ(names.size(), 255u);
    EXPECT_EQ(names.front(), "COM1");
    EXPECT_EQ(names[9], "COM10");
    EXPECT_EQ(names.back(), "COM255");
}

TEST(FormsTexts, TestTextIsSevenLinesWithTheFourthEmpty) {
    const Lines lines = SplitLines(TestText("\r\n"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "******** 开始测试 ********");
    EXPECT_EQ(lines[1], "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(lines[2], "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Velmora餐饮管理系统 V7.0");
    EXPECT_EQ(lines[5], "厨房打印机驱动程序测试！");
    EXPECT_EQ(lines[6], "******** 测试完毕 ********");
}

TEST(FormsTexts, SplitLinesCountsLikeATextBox) {
    EXPECT_EQ(SplitLines(""), Lines{});
    EXPECT_EQ(SplitLines("a"), Lines{"a"});
    EXPECT_EQ(SplitLines("a\r\n"), Lines{"a"});
    EXPECT_EQ(SplitLines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(SplitLines("a\nb\rc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("\r\n"), Lines{""});
}

TEST(FormsGb2312, LenIsTheGb2312ByteCount) {
    EXPECT_EQ(Utf8ToGb2312(TestTextLines[5]).size(), 24u);
    EXPECT_EQ(Utf8ToGb2312(TestTextLines[0]).size(), 26u);
    EXPECT_EQ(Utf8ToGb2312(TestTextLines[4]).size(), 24u);  // "Velmora" 7 + 6 x 2 + " V7.0" 5
    // 厨 is B3 F8, the full-width ! A3 A1.
    const std::string line6 = Utf8ToGb2312(TestTextLines[5]);
    EXPECT_EQ(line6.substr(0, 2), "\xB3\xF8");
    EXPECT_EQ(line6.substr(22, 2), "\xA3\xA1");
    EXPECT_EQ(Utf8ToGb2312("ABC"), "ABC");
}

TEST(FormsGb2312, CharactersOutsideGb2312BecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToGb2312("a\xF0\x9F\x98\x80z"), "a?z");  // an emoji
    EXPECT_EQ(Utf8ToGb2312("한"), "?");  // Hangul: in neither GB2312 nor code page 936
}

TEST(FormsModel, FormCreateFillsThePortsAndRegistersTheCallback) {
    TFakeLibrary library;
    TFakeView view;
    {
        TPrnPropertyModel model(library, view, [](uint32_t) {});
        model.FormCreate();
        EXPECT_EQ(view.Ports, PortNames());
        EXPECT_EQ(view.Selected, 0);
        EXPECT_EQ(view.PortText(), "COM1");
        EXPECT_EQ(OpenPropertyForm(), &model);
        EXPECT_EQ(library.CallbackContext, 0);
        EXPECT_EQ(library.Callback, &TestCallback);
        model.FormDestroy();
        EXPECT_EQ(library.Callback, nullptr);
        EXPECT_EQ(library.CallbackRegistrations, 2);
        EXPECT_EQ(OpenPropertyForm(), nullptr);
    }
    // The callback without an open form logs nothing.
    EXPECT_EQ(TestCallback(0, 3, "ue_getjob"), -1);
    EXPECT_TRUE(view.Log.empty());
}

TEST(FormsModel, ASuccessfulRunLogsEveryStepAndCallsTheLibraryAsAHost) {
    Rig rig(3);
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log, SuccessLog("COM3"));
    EXPECT_EQ(rig.Waits, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 1000, 15000}));
    EXPECT_EQ(rig.View.EnabledChanges, (std::vector<bool>{false, true}));
    EXPECT_TRUE(rig.Model.Run().Added());
    EXPECT_TRUE(rig.Model.Run().Removed());
    EXPECT_EQ(rig.Model.Run().JobsCommitted(), 5);

    std::vector<std::string> expected = {"AddPrinter(3)"};
    const uint16_t lens[7] = {26, 26, 26, 0, 24, 24, 26};
    for (int job = 1; job <= 5; ++job) {
        const bool black = job % 2 == 1;
        expected.push_back("BeginJob(3,0," + std::to_string(job) + ",1,0)");
        for (const uint16_t len : lens)
            expected.push_back("PrintLineLn(" + std::to_string(len) + "," +
                               (black ? "16,0)" : "8,1)"));
        if (job == 5) {
            expected.push_back("FeedPaper(10)");
            expected.push_back("NewPage()");
        } else {
            expected.push_back("FeedPaper(2)");
        }
        expected.push_back("CommitJob()");
    }
    expected.push_back("RemovePrinter(3)");
    EXPECT_EQ(rig.Library.Calls, expected);
    ASSERT_EQ(rig.Library.Lines.size(), 35u);
    EXPECT_EQ(rig.Library.Lines[5].Bytes, Utf8ToGb2312("厨房打印机驱动程序测试！"));
    EXPECT_EQ(rig.Library.Lines[3].Len, 0);
}

// The steps that block (AddPrinter, RemovePrinter) run under the busy cursor; the waits,
// where the dialog answers the operator, do not.
TEST(FormsModel, TheBusyCursorShowsWhileAStepBlocksAndNotDuringTheWaits) {
    Rig rig(3);
    rig.Library.ViewBusy = [&] { return rig.View.Busy; };
    std::vector<bool> busyInWaits;
    rig.OnWait = [&](uint32_t) { busyInWaits.push_back(rig.View.Busy); };
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.Library.BusyAtAddAndRemove, (std::vector<bool>{true, true}));
    EXPECT_EQ(busyInWaits, std::vector<bool>(6, false));
    EXPECT_FALSE(rig.View.Busy);
    ASSERT_FALSE(rig.View.BusyChanges.empty());
    EXPECT_EQ(rig.View.BusyChanges.size() % 2, 0u);
}

TEST(FormsModel, TheLogIsClearedAtTheStartOfEveryRun) {
    Rig rig(3);
    rig.Model.btnTestClick();
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log, SuccessLog("COM3"));
}

TEST(FormsModel, AddPrinterFailureEndsTheRunAtOnce) {
    Rig rig(7);
    rig.Library.AddResult = 0;
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log, (Lines{StartLine, "初始化打印机(COM7)：失败！", EndLine}));
    EXPECT_EQ(rig.Library.Calls, Lines{"AddPrinter(7)"});
    EXPECT_TRUE(rig.Waits.empty());
    EXPECT_TRUE(rig.View.Enabled);
    EXPECT_FALSE(rig.Model.Run().Succeeded());
}

TEST(FormsModel, ABeginJobFailureSkipsThatJob) {
    Rig rig(4);
    rig.Library.FailingBegins = {2};
    rig.Model.btnTestClick();
    Lines expected = SuccessLog("COM4");
    // Job 2's pair becomes one failed start line.
    expected.erase(expected.begin() + 4, expected.begin() + 6);
    expected.insert(expected.begin() + 4, "打印任务开始(COM4)：失败！");
    EXPECT_EQ(rig.View.Log, expected);
    EXPECT_EQ(rig.Waits, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 15000}));
    EXPECT_EQ(rig.Library.Lines.size(), 28u);
    EXPECT_EQ(rig.Model.Run().JobsBegun(), 4);
}

TEST(FormsModel, ACommitFailureIsLoggedAndItsWaitLeftOut) {
    Rig rig(5);
    rig.Library.FailingCommits = {3};
    rig.Model.btnTestClick();
    Lines expected = SuccessLog("COM5");
    expected[7] = "打印任务提交(COM5)：失败！";
    EXPECT_EQ(rig.View.Log, expected);
    EXPECT_EQ(rig.Waits, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 15000}));
    EXPECT_EQ(rig.Model.Run().JobsCommitted(), 4);
}

TEST(FormsModel, AnEmptiedTestTextPrintsOnlyTheFeedsAndTheCut) {
    Rig rig(3);
    rig.View.Text = "";
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log, SuccessLog("COM3"));
    EXPECT_TRUE(rig.Library.Lines.empty());
    const Lines expected = {"AddPrinter(3)", "BeginJob(3,0,1,1,0)", "FeedPaper(2)",
                            "CommitJob()",   "BeginJob(3,0,2,1,0)", "FeedPaper(2)",
                            "CommitJob()",   "BeginJob(3,0,3,1,0)", "FeedPaper(2)",
                            "CommitJob()",   "BeginJob(3,0,4,1,0)", "FeedPaper(2)",
                            "CommitJob()",   "BeginJob(3,0,5,1,0)", "FeedPaper(10)",
                            "NewPage()",     "CommitJob()",         "RemovePrinter(3)"};
    EXPECT_EQ(rig.Library.Calls, expected);
}

TEST(FormsModel, AnEditDuringAWaitChangesTheLaterJobs) {
    Rig rig(3);
    rig.OnWait = [&](uint32_t) { rig.View.Text = "X"; };
    rig.Model.btnTestClick();
    // Job 1 prints the seven lines, jobs 2 to 5 the one edited line.
    ASSERT_EQ(rig.Library.Lines.size(), 7u + 4u);
    EXPECT_EQ(rig.Library.Lines[7].Bytes, "X");
}

TEST(FormsModel, ARemovalFailureIsLogged) {
    Rig rig(3);
    rig.Library.RemoveResult = 0;
    rig.Model.btnTestClick();
    Lines expected = SuccessLog("COM3");
    expected[13] = "删除打印机(COM3)：失败！";
    EXPECT_EQ(rig.View.Log, expected);
}

TEST(FormsModel, NoSelectedPortIsPortZeroAndFails) {
    Rig rig(3);
    rig.View.Selected = -1;
    rig.Library.AddResult = 0;
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.Library.Calls, Lines{"AddPrinter(0)"});
    EXPECT_EQ(rig.View.Log[1], "初始化打印机()：失败！");
}

TEST(FormsModel, EventsDuringTheWaitsAreLoggedWithTheStatusAfterAStatusChange) {
    Rig rig(3);
    rig.Library.Status[3] = 0;
    rig.Library.Status[0xFFFF] = 65535;
    int waits = 0;
    rig.OnWait = [&](uint32_t) {
        if (++waits != 1)
            return;
        rig.Library.Callback(0, 3, "ue_getjob");
        rig.Library.Callback(77, 1, "ue_donedeljob");
        rig.Library.Callback(0, 3, "ue_statuschanged");
        rig.Library.Callback(0, -1, "ue_statuschanged");  // low 16 bits: printer 65535
        rig.Library.Callback(0, 3, "UE_STATUSCHANGED");   // not the same name
        rig.Library.Callback(0, 3, nullptr);
    };
    rig.Model.btnTestClick();
    const Lines events(rig.View.Log.begin() + 4, rig.View.Log.begin() + 11);
    EXPECT_EQ(events, (Lines{"ue_getjob:3", "ue_donedeljob:1", "ue_statuschanged:3", "0",
                             "ue_statuschanged:-1", "65535", "UE_STATUSCHANGED:3"}));
    EXPECT_EQ(rig.Library.StatusAsked, (std::vector<uint16_t>{3, 0xFFFF}));
    EXPECT_EQ(rig.Model.Run().JobsDone(), std::vector<int32_t>{1});
}

TEST(FormsModel, SucceededNeedsEveryStepAndFiveDoneJobs) {
    Rig rig(3);
    rig.OnWait = [&](uint32_t ms) {
        if (ms != 15000)
            return;
        for (int job = 1; job <= 5; ++job)
            rig.Library.Callback(0, job, "ue_donedeljob");
    };
    rig.Model.btnTestClick();
    EXPECT_TRUE(rig.Model.Run().Succeeded());

    Rig partial(3);
    partial.OnWait = [&](uint32_t ms) {
        if (ms != 15000)
            return;
        for (int job = 1; job <= 4; ++job)
            partial.Library.Callback(0, job, "ue_donedeljob");
    };
    partial.Model.btnTestClick();
    EXPECT_FALSE(partial.Model.Run().Succeeded());
}

TEST(FormsModel, ACloseDuringARunWaitsForItsLastLine) {
    Rig rig(3);
    rig.OnWait = [&](uint32_t ms) {
        if (ms == 15000) {
            EXPECT_FALSE(rig.Model.CloseQuery());
        }
        EXPECT_EQ(rig.View.Closed, 0);
    };
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Closed, 1);
    EXPECT_EQ(rig.View.Log.back(), EndLine);
    EXPECT_TRUE(rig.Model.CloseQuery());
    EXPECT_EQ(rig.View.Closed, 1);
}

TEST(FormsModel, AClickDuringARunStartsNoSecondRun) {
    Rig rig(3);
    rig.OnWait = [&](uint32_t) { rig.Model.btnTestClick(); };
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log, SuccessLog("COM3"));
    EXPECT_EQ(rig.Waits.size(), 6u);
}

TEST(FormsModel, AFailureInsideTheRunEnablesTheButtonAgain) {
    Rig rig(3);
    rig.Library.ThrowOnCommit = 2;
    rig.Model.CloseQuery();  // idle: may close, nothing held back
    EXPECT_THROW(rig.Model.btnTestClick(), std::runtime_error);
    EXPECT_TRUE(rig.View.Enabled);
    EXPECT_FALSE(rig.View.Busy);  // the cursor is back too
    EXPECT_FALSE(rig.Model.Run().Running());
    // The next click runs again.
    rig.Library.ThrowOnCommit = 0;
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log.back(), EndLine);
}

TEST(FormsModel, ALineLongerThanLenCanCarryIsCutAtACharacter) {
    const std::string ascii(70000, 'a');
    EXPECT_EQ(LineBytes(ascii).size(), 65535u);
    std::string chinese;
    for (int i = 0; i < 40000; ++i)
        chinese += "测";
    EXPECT_EQ(LineBytes(chinese).size(), 65534u);
}

// Delay with a clock that the sleeps advance.
struct FakeClock {
    explicit FakeClock(uint32_t now) : Now(now) {}
    uint32_t Now;
    int Pumps = 0;
    std::vector<uint32_t> Sleeps;
    TDelayLoop Loop() {
        return {[this] { return Now; }, [this] { ++Pumps; },
                [this](uint32_t ms) {
                    Sleeps.push_back(ms);
                    Now += ms;
                }};
    }
};

TEST(FormsDelay, ProcessesThenSleepsFiveMsUntilTheTimeHasPassed) {
    FakeClock clock(1000);
    Delay(1000, clock.Loop());
    EXPECT_EQ(clock.Pumps, 200);
    EXPECT_EQ(clock.Sleeps.size(), 200u);
    EXPECT_EQ(clock.Sleeps.front(), 5u);
    EXPECT_EQ(clock.Now, 2000u);
}

TEST(FormsDelay, ZeroReturnsAtOnce) {
    FakeClock clock(5);
    Delay(0, clock.Loop());
    EXPECT_EQ(clock.Pumps, 0);
}

TEST(FormsDelay, TheTickCounterWrapDoesNoHarm) {
    FakeClock clock(0xFFFFFF00u);
    Delay(1000, clock.Loop());
    EXPECT_EQ(clock.Pumps, 200);
    EXPECT_EQ(clock.Now, 0xFFFFFF00u + 1000u);  // wrapped to 0x2E8
}

TEST(FormsGlyph, TwoCellsOfSixteenWithMagentaTransparent) {
    const TGlyphBitmap glyph = TestButtonGlyph();
    ASSERT_EQ(glyph.Pixels.size(), size_t(32 * 16));
    EXPECT_EQ(glyph.At(0, 15), GlyphTransparent);  // bottom-left: the transparent colour
    bool blue = false;
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const TRgb on = glyph.At(x, y);
            const TRgb off = glyph.At(x + 16, y);
            // The same shape in both cells.
            EXPECT_EQ(on == GlyphTransparent, off == GlyphTransparent) << x << "," << y;
            if (off != GlyphTransparent) {
                ++opaque;
                EXPECT_TRUE(off.R == off.G && off.G == off.B) << "disabled cell is grey";
            }
            if (on.B > 200 && on.R < on.B && on.G < on.B && on != GlyphTransparent)
                blue = true;
        }
    }
    EXPECT_TRUE(blue) << "the sheet is light blue";
    EXPECT_GT(opaque, 100);
}

TEST(FormsLayout, TheDesignedDialog) {
    EXPECT_STREQ(PropertyFormCaption, "厨房打印机设备配置");
    EXPECT_EQ(PropertyClientWidth, 433);
    EXPECT_EQ(PropertyClientHeight, 281);
    EXPECT_STREQ(PropertyControls[CtlBtnTest].Name, "btnTest");
    EXPECT_STREQ(PropertyControls[CtlBtnTest].Text, "测试！");
    EXPECT_EQ(PropertyControls[CtlMemoResult].Top, 55);
    // Tab order follows the field order among the tab stops.
    int order = 0;
    for (const TControlLayout& c : PropertyControls) {
        if (c.TabOrder >= 0) {
            EXPECT_EQ(c.TabOrder, order++) << c.Name;
        }
    }
    EXPECT_EQ(order, 4);
    EXPECT_EQ(ScaleToDpi(433, 96), 433);
    EXPECT_EQ(ScaleToDpi(433, 120), 541);
    EXPECT_EQ(ScaleToDpi(25, 144), 38);
}

}  // namespace
}  // namespace kestrane::forms::test
