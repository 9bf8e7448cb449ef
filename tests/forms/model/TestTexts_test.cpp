// The printer test's texts: its log lines, the port names and the test text as a text box
// splits it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {
namespace {

using Lines = std::vector<std::string>;

// The full-width colon is U+FF1A, three bytes in UTF-8. The first line spells them out as EF BC
// 9A, so the check does not rest on how an editor shows the character.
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
    // 0x80000000 read as a signed 32-bit number is -2147483648, the lowest value, so the minus
    // sign and all ten digits must come through.
    EXPECT_EQ(EventLine("ue_donejone", int32_t(0x80000000u)), "ue_donejone:-2147483648");
    EXPECT_EQ(StatusLine(0), "0");
    EXPECT_EQ(StatusLine(65535), "65535");
}

TEST(FormsTexts, PortNamesRunFromCom1ToCom255) {
    const std::vector<std::string> names = PortNames();
    ASSERT_EQ(names.size(), 255u);
    EXPECT_EQ(names.front(), "COM1");
    // COMn stands at index n - 1, so index 9 holds COM10.
    EXPECT_EQ(names[9], "COM10");
    EXPECT_EQ(names.back(), "COM255");
}

// The text is built with the line break the caller passes and split again; the empty fourth line
// must survive both steps.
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

// A break ends a line and does not start another, so "a\r\n" is one line and a lone "\r\n" is one
// empty line. CR LF counts as one break, while CR or LF alone counts too.
TEST(FormsTexts, SplitLinesCountsLikeATextBox) {
    EXPECT_EQ(SplitLines(""), Lines{});
    EXPECT_EQ(SplitLines("a"), Lines{"a"});
    EXPECT_EQ(SplitLines("a\r\n"), Lines{"a"});
    EXPECT_EQ(SplitLines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(SplitLines("a\nb\rc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("\r\n"), Lines{""});
}

}  // namespace
}  // namespace kestrane::forms::test
