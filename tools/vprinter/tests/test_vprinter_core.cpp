// The virtual printer's commands and its answer timing, on a clock the test drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands.h"
#include "Printer.h"

namespace vprinter {
namespace {

using namespace std::chrono_literals;

// Drives the printer's core in one thread, with no real clock or line. Command lines go through
// ParseCommand into Printer::Apply, input bytes go in one by one with an arrival time the test
// picks, and SendAnswers hands back what is due at a given time. The printer reports through a
// Recorder, whose two lists the tests compare whole, so order counts as well as content. Tables
// cover the command syntax and the answer byte for given settings; the single tests cover delay,
// pacing, paper-out and dropped answers.
struct CommandCase {
    std::string line;
    bool valid;
};

class VPrinterCommand : public testing::TestWithParam<CommandCase> {};

// Checks acceptance alone, not the parsed value; the parser's reason is printed when the two
// disagree.
TEST_P(VPrinterCommand, Parses) {
    std::string error;
    EXPECT_EQ(ParseCommand(GetParam().line, error).has_value(), GetParam().valid) << error;
}

// Blanks around a command and a trailing carriage return are tolerated. Numbers must fit whole:
// "2s" fails on its unit, and 0x7 fails where 0x7f passes. A command without an argument refuses
// an extra word.
INSTANTIATE_TEST_SUITE_P(
    Lines, VPrinterCommand,
    testing::Values(CommandCase{"state ready", true}, CommandCase{"  state other \r", true},
                    CommandCase{"state empty", false}, CommandCase{"state", false},
                    CommandCase{"silent on", true}, CommandCase{"silent yes", false},
                    CommandCase{"delay 250", true}, CommandCase{"delay -1", false},
                    CommandCase{"delay 2s", false}, CommandCase{"garbage 0x7f", true},
                    CommandCase{"garbage 0x7", false}, CommandCase{"paperout-after 12", true},
                    CommandCase{"pace off", true}, CommandCase{"hangup", true},
                    CommandCase{"hangup now", false}, CommandCase{"quit", true},
                    CommandCase{"reboot", false}));

class Recorder : public Reporter {
  public:
    void Transcript(const std::string& line) override { transcript.push_back(line); }
    void Announce(const std::string& line) override { announced.push_back(line); }
    std::vector<std::string> transcript;
    std::vector<std::string> announced;
};

class VPrinterCore : public testing::Test {
  protected:
    // A failed ASSERT leaves this helper alone, not the test that called it: the failure is
    // recorded and the test goes on with the printer's settings unchanged.
    void Do(const std::string& line) {
        std::string error;
        auto command = ParseCommand(line, error);
        ASSERT_TRUE(command) << error;
        printer.Apply(*command);
    }
    // All the bytes get the same arrival time, like a burst; spreading them out over the line is
    // left to the printer's pacing.
    void Receive(const std::string& bytes, Clock::time_point at) {
        for (char c : bytes) {
            printer.Receive(static_cast<std::uint8_t>(c), at);
        }
    }
    std::vector<std::uint8_t> Send(Clock::time_point at) {
        std::vector<std::uint8_t> sent;
        printer.SendAnswers(at, [&](std::uint8_t byte) { sent.push_back(byte); });
        return sent;
    }

    // Must stay above printer, which reports to it: members are built in this order and destroyed
    // in reverse.
    Recorder recorder;
    Printer printer{recorder};
    const Clock::time_point t0 = Clock::time_point{} + 1000s;
};

struct AnswerCase {
    std::vector<std::string> commands;
    std::vector<std::uint8_t> answers;  // for one ESC v
};

// VPrinterCore already brings testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class VPrinterAnswer : public VPrinterCore, public testing::WithParamInterface<AnswerCase> {};

TEST_P(VPrinterAnswer, ByteForSettings) {
    for (const std::string& command : GetParam().commands) {
        Do(command);
    }
    Receive("\x1bv", t0);
    EXPECT_EQ(Send(t0), GetParam().answers);
}

// An empty answer list means silence. Garbage overrides the state's byte until it is switched off,
// after which paperout gives 0x0C again.
INSTANTIATE_TEST_SUITE_P(
    Settings, VPrinterAnswer,
    testing::Values(AnswerCase{{}, {0x00}}, AnswerCase{{"state nearend"}, {0x03}},
                    AnswerCase{{"state paperout"}, {0x0C}}, AnswerCase{{"state other"}, {0x02}},
                    AnswerCase{{"garbage on"}, {0x40}}, AnswerCase{{"garbage 0x7F"}, {0x7F}},
                    AnswerCase{{"garbage on", "garbage off", "state paperout"}, {0x0C}},
                    AnswerCase{{"silent on"}, {}}, AnswerCase{{"silent on", "silent off"}, {0x00}},
                    AnswerCase{{"paperout-after 0"}, {0x0C}}));

TEST_F(VPrinterCore, DelayHoldsTheAnswer) {
    Do("delay 300");
    Receive("\x1bv", t0);
    EXPECT_TRUE(Send(t0 + 299ms).empty());
    EXPECT_EQ(Send(t0 + 300ms), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(recorder.announced, std::vector<std::string>{"STATUS 0x00"});
}

TEST_F(VPrinterCore, PacingAnswersAfterTheLineTimeOfWhatCameBefore) {
    Do("pace on");
    // 958 characters and the two bytes of the request make 960, so the request's own line time
    // counts too.
    Receive(std::string(958, 'x') + "\x1bv", t0);
    // 960 bytes of ten bits at 9600 baud: one second.
    EXPECT_NEAR(std::chrono::duration<double>(printer.BusyUntil() - t0).count(), 1.0, 0.001);
    ASSERT_TRUE(printer.NextAnswerDue());
    EXPECT_EQ(*printer.NextAnswerDue(), printer.BusyUntil());
    EXPECT_TRUE(Send(t0 + 999ms).empty());
    EXPECT_EQ(Send(t0 + 1001ms).size(), 1u);
}

TEST_F(VPrinterCore, PacingStartsAfresh) {
    Do("pace on");
    Receive("ab", t0);
    Receive("c", t0 + 10s);  // an idle printer does not bank line time
    // "ab" is through about 2 ms after t0, so "c" starts at its own arrival, not at the end of
    // "b".
    EXPECT_EQ(printer.BusyUntil(), t0 + 10s + kByteTime);
}

TEST_F(VPrinterCore, PaperOutAfterCountsEveryByte) {
    Do("paperout-after 6");
    Receive("AB\n\x1bv", t0);  // five bytes: still ready
    Receive("C", t0);          // the sixth
    Receive("\x1bv", t0);
    // The first answer stays 0x00 although paper ran out before it was sent: the byte is settled
    // when the request arrives. The outer parentheses keep the macro from splitting at the comma.
    EXPECT_EQ(Send(t0), (std::vector<std::uint8_t>{0x00, 0x0C}));
    // STATE comes first because an answer is announced when it goes out, not when it is asked for.
    EXPECT_EQ(recorder.announced,
              (std::vector<std::string>{"STATE paperout", "STATUS 0x00", "STATUS 0x0C"}));
    EXPECT_EQ(printer.State(), PaperState::kPaperOut);
}

TEST_F(VPrinterCore, TranscriptOfEvents) {
    Do("silent on");
    // A hex escape takes in all hex digits that follow it; this works because @, v and i are none.
    Receive("\x1b@AB\n\x1bv\x1bi\x07", t0);
    Do("silent off");
    Receive("\x1bv", t0);
    Send(t0);
    EXPECT_EQ(recorder.transcript,
              (std::vector<std::string>{"[init]", "AB", "[status? no answer]", "--- cut ---",
                                        "[unknown 0x07]", "[status? -> 0x00]"}));
    EXPECT_EQ(recorder.announced,
              (std::vector<std::string>{"STATUS none", "CUT 1", "STATUS 0x00"}));
}

TEST_F(VPrinterCore, DroppedAnswersNeverGoOut) {
    Do("delay 100");
    Receive("\x1bv", t0);
    printer.DropAnswers();
    // One second is far past the delay of 100 ms, so the silence comes from the drop.
    EXPECT_TRUE(Send(t0 + 1s).empty());
}

}  // namespace
}  // namespace vprinter
