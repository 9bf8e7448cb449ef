// The printer test's model against a recording library and view: the log of every kind of
// run, the calls it makes as a host, the callback's lines, and the waits it asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeTestRig.h"
#include "forms/model/Gb2312.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {
namespace {

using Lines = std::vector<std::string>;

// Model comes last because it holds references to Library and View, and its wait function uses
// Waits and OnWait; members are built in declaration order and destroyed in reverse. A wait takes
// no time here: it is recorded, then OnWait runs in its place, which is where a test can act as
// the operator or the printer in the middle of a run.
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
        // The selection is set after FormCreate, which itself selects index 0. Ports count from 1
        // and the box from 0, so port 3 is index 2.
        View.Selected = port - 1;
    }
};

// The log of a run without failures, 15 lines. Tests patch it by index: job n's start is at 2n and
// its commit at 2n + 1, the wait line is at 12, the removal at 13 and the end at 14.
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
        // One registration from FormCreate, and one from FormDestroy that clears it with a null
        // callback.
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
    // One second after each committed job, then fifteen before the printer is removed.
    EXPECT_EQ(rig.Waits, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 1000, 15000}));
    EXPECT_EQ(rig.View.EnabledChanges, (std::vector<bool>{false, true}));
    EXPECT_TRUE(rig.Model.Run().Added());
    EXPECT_TRUE(rig.Model.Run().Removed());
    EXPECT_EQ(rig.Model.Run().JobsCommitted(), 5);

    std::vector<std::string> expected = {"AddPrinter(3)"};
    // GB2312 byte counts of the seven text lines. The blank fourth line is still sent, with length
    // 0, so five jobs give 5 x 7 = 35 lines.
    const uint16_t lens[7] = {26, 26, 26, 0, 24, 24, 26};
    for (int job = 1; job <= 5; ++job) {
        const bool black = job % 2 == 1;
        expected.push_back("BeginJob(3,0," + std::to_string(job) + ",1,0)");
        for (const uint16_t len : lens)
            expected.push_back("PrintLineLn(" + std::to_string(len) + "," +
                               (black ? "16,0)" : "8,1)"));
        // The last job alone gets the long feed and the cut; the others end with a short feed.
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
    // The fake library samples the view's busy state through this while it is being called, since
    // the state is back to normal once the run returns.
    rig.Library.ViewBusy = [&] { return rig.View.Busy; };
    std::vector<bool> busyInWaits;
    rig.OnWait = [&](uint32_t) { busyInWaits.push_back(rig.View.Busy); };
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.Library.BusyAtAddAndRemove, (std::vector<bool>{true, true}));
    EXPECT_EQ(busyInWaits, std::vector<bool>(6, false));
    EXPECT_FALSE(rig.View.Busy);
    ASSERT_FALSE(rig.View.BusyChanges.empty());
    // An even number of changes means each switch to busy was matched by a switch back.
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
    // A printer that was never added is not removed either: no RemovePrinter call follows, and no
    // wait.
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
    // Job 2's lines sit at 4 and 5. Both go, and the failed start takes index 4, which leaves 14
    // lines in the log.
    expected.insert(expected.begin() + 4, "打印任务开始(COM4)：失败！");
    EXPECT_EQ(rig.View.Log, expected);
    // The skipped job also drops its one-second wait, leaving four, and its seven lines: 4 x 7 =
    // 28.
    EXPECT_EQ(rig.Waits, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 15000}));
    EXPECT_EQ(rig.Library.Lines.size(), 28u);
    EXPECT_EQ(rig.Model.Run().JobsBegun(), 4);
}

TEST(FormsModel, ACommitFailureIsLoggedAndItsWaitLeftOut) {
    Rig rig(5);
    rig.Library.FailingCommits = {3};
    rig.Model.btnTestClick();
    Lines expected = SuccessLog("COM5");
    // Index 7 is job 3's commit, 2 x 3 + 1. The jobs after it still run.
    expected[7] = "打印任务提交(COM5)：失败！";
    EXPECT_EQ(rig.View.Log, expected);
    EXPECT_EQ(rig.Waits, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 15000}));
    EXPECT_EQ(rig.Model.Run().JobsCommitted(), 4);
}

// Empty text counts as no lines at all, not as one blank line, so PrintLineLn is not called. The
// log can't show the difference; only the library calls do.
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
    // The first wait comes after job 1 is committed, so the edit is too late for it. Each later
    // job reads the text afresh when it prints.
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
    // Index 13 is the removal line. The end line still follows it.
    expected[13] = "删除打印机(COM3)：失败！";
    EXPECT_EQ(rig.View.Log, expected);
}

// Without a selection the index -1 becomes port 0 and the port text is empty, hence the empty
// brackets in the log. The model still calls AddPrinter and relies on its result to end the run.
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
        // The events fire in the first wait only. By then the log holds four lines: start, printer
        // added, job 1 begun and job 1 committed, so the events start at index 4.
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
    // The first five callbacks make seven lines, because each exact "ue_statuschanged" adds a
    // second line with the status.
    const Lines events(rig.View.Log.begin() + 4, rig.View.Log.begin() + 11);
    EXPECT_EQ(events, (Lines{"ue_getjob:3", "ue_donedeljob:1", "ue_statuschanged:3", "0",
                             "ue_statuschanged:-1", "65535", "UE_STATUSCHANGED:3"}));
    // The id is logged as the signed -1 but asked for as its low 16 bits, 0xFFFF. The upper-case
    // name triggers no status query.
    EXPECT_EQ(rig.Library.StatusAsked, (std::vector<uint16_t>{3, 0xFFFF}));
    EXPECT_EQ(rig.Model.Run().JobsDone(), std::vector<int32_t>{1});
}

TEST(FormsModel, SucceededNeedsEveryStepAndFiveDoneJobs) {
    Rig rig(3);
    rig.OnWait = [&](uint32_t ms) {
        // The done events arrive in the final wait, the last point before the printer is removed.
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
    // Every step of this run worked, yet four finished jobs out of five are not enough.
    EXPECT_FALSE(partial.Model.Run().Succeeded());
}

TEST(FormsModel, ACloseDuringARunWaitsForItsLastLine) {
    Rig rig(3);
    rig.OnWait = [&](uint32_t ms) {
        if (ms == 15000) {
            // The refused close is remembered: the model closes the view itself once the run is
            // over, so the operator need not ask twice.
            EXPECT_FALSE(rig.Model.CloseQuery());
        }
        EXPECT_EQ(rig.View.Closed, 0);
    };
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Closed, 1);
    EXPECT_EQ(rig.View.Log.back(), EndLine);
    // With no run going on, CloseQuery only gives permission. It does not close the view itself,
    // so the count stays at 1.
    EXPECT_TRUE(rig.Model.CloseQuery());
    EXPECT_EQ(rig.View.Closed, 1);
}

TEST(FormsModel, AClickDuringARunStartsNoSecondRun) {
    Rig rig(3);
    // The click comes from inside the wait, as it could while a dialog keeps handling messages. If
    // it started a run, that run's own waits would click again without end.
    rig.OnWait = [&](uint32_t) { rig.Model.btnTestClick(); };
    rig.Model.btnTestClick();
    EXPECT_EQ(rig.View.Log, SuccessLog("COM3"));
    EXPECT_EQ(rig.Waits.size(), 6u);
}

TEST(FormsModel, AFailureInsideTheRunEnablesTheButtonAgain) {
    Rig rig(3);
    // The exception leaves in the middle of job 2. It must reach the caller, but the button, the
    // cursor and the running flag have to be restored on the way out.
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
    // 65535 is the most a 16-bit length can hold.
    EXPECT_EQ(LineBytes(ascii).size(), 65535u);
    std::string chinese;
    for (int i = 0; i < 40000; ++i)
        chinese += "测";
    // Each character takes two bytes in GB2312, so 40000 of them need 80000. A cut at 65535 would
    // split one in half; the result stops at 32767 whole characters, 65534 bytes.
    EXPECT_EQ(LineBytes(chinese).size(), 65534u);
}

}  // namespace
}  // namespace kestrane::forms::test
