// The virtual printer's answers and their timing, on a clock the test drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/Commands.h"
#include "decoder/Printer.h"

namespace vprinter {
namespace {

using namespace std::chrono_literals;

// Drives TPrinter directly, with no pty and no sleeping: each test hands in the time at which
// bytes arrive and the time at which answers are sent. TRecorder keeps what the printer reports,
// transcript lines in one list and announcements in the other. The fixture applies commands
// through the real parser, feeds bytes and collects the answers that are due. Receiving a request
// and sending its answer are separate steps, so a test must call Send before it can expect an
// answer byte.
class TRecorder : public TReporter {
  public:
    void Transcript(const std::string& line) override { TranscriptLines.push_back(line); }
    void Announce(const std::string& line) override { Announced.push_back(line); }
    std::vector<std::string> TranscriptLines;
    std::vector<std::string> Announced;
};

class TVPrinterCore : public testing::Test {
  protected:
    void Do(const std::string& line) {
        std::string error;
        auto command = ParseCommand(line, error);
        // A fatal failure inside a helper leaves only the helper; the test that called it carries
        // on without the command.
        ASSERT_TRUE(command) << error;
        FPrinter.Apply(*command);
    }
    void Receive(const std::string& bytes, TClock::time_point at) {
        for (char c : bytes) {
            // The cast keeps bytes above 0x7F from being widened as negative values where char is
            // signed.
            FPrinter.Receive(static_cast<std::uint8_t>(c), at);
        }
    }
    // Returns only what is due at the given time. Answers not yet due stay queued for a later
    // call.
    std::vector<std::uint8_t> Send(TClock::time_point at) {
        std::vector<std::uint8_t> sent;
        FPrinter.SendAnswers(at, [&](std::uint8_t byte) { sent.push_back(byte); });
        return sent;
    }

    // Must stay above FPrinter: members are built in order of declaration, and the printer is
    // handed this recorder.
    TRecorder FRecorder;
    TPrinter FPrinter{FRecorder};
    // Times in the tests are offsets from this fixed point, so results do not depend on how fast
    // the machine runs.
    const TClock::time_point FT0 = TClock::time_point{} + 1000s;
};

struct TAnswerCase {
    std::vector<std::string> Commands;
    std::vector<std::uint8_t> Answers;  // for one ESC v
};

class TVPrinterAnswer : public TVPrinterCore, public testing::WithParamInterface<TAnswerCase> {};

TEST_P(TVPrinterAnswer, ByteForSettings) {
    for (const std::string& command : GetParam().Commands) {
        Do(command);
    }
    Receive("\x1bv", FT0);
    EXPECT_EQ(Send(FT0), GetParam().Answers);
}

// Garbage hides the paper state without replacing it: once it is off, "state paperout" answers
// 0x0C again. With "paperout-after 0" the first request already finds the paper out.
INSTANTIATE_TEST_SUITE_P(
    Settings, TVPrinterAnswer,
    testing::Values(TAnswerCase{{}, {0x00}}, TAnswerCase{{"state nearend"}, {0x03}},
                    TAnswerCase{{"state paperout"}, {0x0C}}, TAnswerCase{{"state other"}, {0x02}},
                    TAnswerCase{{"garbage on"}, {0x40}}, TAnswerCase{{"garbage 0x7F"}, {0x7F}},
                    TAnswerCase{{"garbage on", "garbage off", "state paperout"}, {0x0C}},
                    TAnswerCase{{"silent on"}, {}},
                    TAnswerCase{{"silent on", "silent off"}, {0x00}},
                    TAnswerCase{{"paperout-after 0"}, {0x0C}}));

TEST_F(TVPrinterCore, DelayHoldsTheAnswer) {
    Do("delay 300");
    Receive("\x1bv", FT0);
    EXPECT_TRUE(Send(FT0 + 299ms).empty());
    EXPECT_EQ(Send(FT0 + 300ms), std::vector<std::uint8_t>{0x00});
    // One entry only: asking too early, at 299 ms, announced nothing.
    EXPECT_EQ(FRecorder.Announced, std::vector<std::string>{"STATUS 0x00"});
}

TEST_F(TVPrinterCore, PacingAnswersAfterTheLineTimeOfWhatCameBefore) {
    Do("pace on");
    Receive(std::string(958, 'x') + "\x1bv", FT0);
    // 960 bytes of ten bits at 9600 baud: one second.
    EXPECT_NEAR(std::chrono::duration<double>(FPrinter.BusyUntil() - FT0).count(), 1.0, 0.001);
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(FPrinter.NextAnswerDue());
    EXPECT_EQ(*FPrinter.NextAnswerDue(), FPrinter.BusyUntil());
    // A millisecond of slack on either side of one second allows for the rounding of the time of a
    // single byte.
    EXPECT_TRUE(Send(FT0 + 999ms).empty());
    EXPECT_EQ(Send(FT0 + 1001ms).size(), 1u);
}

TEST_F(TVPrinterCore, PacingStartsAfresh) {
    Do("pace on");
    Receive("ab", FT0);
    Receive("c", FT0 + 10s);  // an idle printer does not bank line time
    // Counting on from the first two bytes would give FT0 plus three byte times, long past by now.
    // The new byte starts from its own arrival instead.
    EXPECT_EQ(FPrinter.BusyUntil(), FT0 + 10s + ByteTime);
}

TEST_F(TVPrinterCore, PaperOutAfterCountsEveryByte) {
    Do("paperout-after 6");
    Receive("AB\n\x1bv", FT0);  // five bytes: still ready
    Receive("C", FT0);          // the sixth
    Receive("\x1bv", FT0);
    // Both answers leave in the same call, after the paper ran out, yet the first is still 0x00:
    // an answer's value is settled when its request arrives, not when it is sent.
    EXPECT_EQ(Send(FT0), (std::vector<std::uint8_t>{0x00, 0x0C}));
    // The state change is announced as the sixth byte arrives and the answers only as they go out,
    // so STATE comes first.
    EXPECT_EQ(FRecorder.Announced,
              (std::vector<std::string>{"STATE paperout", "STATUS 0x00", "STATUS 0x0C"}));
    EXPECT_EQ(FPrinter.State(), TPaperState::PaperOut);
}

TEST_F(TVPrinterCore, TranscriptOfEvents) {
    Do("silent on");
    Receive("\x1b@AB\n\x1bv\x1bi\x07", FT0);
    Do("silent off");
    Receive("\x1bv", FT0);
    Send(FT0);
    // A silent printer still prints, cuts and logs; only the answer is missing. That request is
    // logged in its place before the cut, while the answered one is logged when Send lets it go.
    EXPECT_EQ(FRecorder.TranscriptLines,
              (std::vector<std::string>{"[init]", "AB", "[status? no answer]", "--- cut ---",
                                        "[unknown 0x07]", "[status? -> 0x00]"}));
    EXPECT_EQ(FRecorder.Announced,
              (std::vector<std::string>{"STATUS none", "CUT 1", "STATUS 0x00"}));
}

TEST_F(TVPrinterCore, LateHoldsOneAnswerAndThoseBehindItButNotTheNext) {
    Do("late 300");
    Receive("\x1bv\x1bv", FT0);  // the second is due at once, but answers come in order
    EXPECT_TRUE(Send(FT0 + 299ms).empty());
    // The first answer is due at 300 ms and the second at 0 ms. Sending the second when it was due
    // would put it ahead of the first, so both leave together.
    EXPECT_EQ(Send(FT0 + 300ms), (std::vector<std::uint8_t>{0x00, 0x00}));
    Receive("\x1bv", FT0 + 1s);  // late was for one request only
    EXPECT_EQ(Send(FT0 + 1s), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(FRecorder.TranscriptLines,
              (std::vector<std::string>{"[status? answer late]", "[status? -> 0x00]",
                                        "[status? -> 0x00]", "[status? -> 0x00]"}));
}

TEST_F(TVPrinterCore, PowerOffLosesOwedAnswersTheLineAndTheModes) {
    Do("delay 100");
    // Leaves four things unfinished at once: red, half a line, an owed answer and a lone ESC.
    Receive("\x1br\x01red half\x1bv\x1b", FT0);
    FPrinter.PowerOff();
    EXPECT_TRUE(Send(FT0 + 1s).empty());
    EXPECT_TRUE(FPrinter.PendingLine().Runs.empty());
    // The ESC that was cut off does not swallow the next byte, and red is forgotten.
    Receive("v", FT0 + 2s);
    Receive("black\n\x1bv", FT0 + 2s);
    // A single byte, for the request made after the power loss; the earlier one is neither
    // answered nor logged.
    EXPECT_EQ(Send(FT0 + 3s), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(FRecorder.TranscriptLines,
              (std::vector<std::string>{"[power off]", "vblack", "[status? -> 0x00]"}));
}

TEST_F(TVPrinterCore, DroppedAnswersNeverGoOut) {
    Do("delay 100");
    Receive("\x1bv", FT0);
    FPrinter.DropAnswers();
    // Looks 900 ms after the answer was due, so an empty result means it is gone and not merely
    // waiting.
    EXPECT_TRUE(Send(FT0 + 1s).empty());
}

}  // namespace
}  // namespace vprinter
