// The virtual printer's command language: which lines are commands, and what a session
// replies to each line it is given.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "decoder/Commands.h"

namespace vprinter {
namespace {

// Pins down the command language from three sides: whether a line parses, what text goes back for
// it, and which TCommand fields it fills. The parse tests call ParseCommand directly, while the
// reply tests go through RunCommandLine with two callbacks, one to apply the command and one that
// collects the replies. Each table row runs as its own test and shares nothing with the others, so
// rows can be added in any order. A new verb needs a row in the reply and verb tables as well as
// in the first.
struct TCommandCase {
    std::string Line;
    bool Valid;
};

class TVPrinterCommand : public testing::TestWithParam<TCommandCase> {};

TEST_P(TVPrinterCommand, Parses) {
    std::string error;
    // Only success or refusal is compared here; the parser's reason is printed when a row
    // disagrees, which tells why a line expected to be good was refused.
    EXPECT_EQ(ParseCommand(GetParam().Line, error).has_value(), GetParam().Valid) << error;
}

// The rows come in near pairs that mark an edge: 0x7f has the two hex digits a byte needs and 0x7
// does not, and "delay 2s" fails because the whole word must be a number, not just its start.
INSTANTIATE_TEST_SUITE_P(
    Lines, TVPrinterCommand,
    testing::Values(TCommandCase{"state ready", true}, TCommandCase{"  state other \r", true},
                    TCommandCase{"state empty", false}, TCommandCase{"state", false},
                    TCommandCase{"silent on", true}, TCommandCase{"silent yes", false},
                    TCommandCase{"delay 250", true}, TCommandCase{"delay -1", false},
                    TCommandCase{"delay 2s", false}, TCommandCase{"garbage 0x7f", true},
                    TCommandCase{"garbage 0x7", false}, TCommandCase{"paperout-after 12", true},
                    TCommandCase{"pace off", true}, TCommandCase{"hangup", true},
                    TCommandCase{"hangup now", false}, TCommandCase{"quit", true},
                    TCommandCase{"reboot", false}, TCommandCase{"late 31000", true},
                    TCommandCase{"late", false}, TCommandCase{"powercycle 500", true},
                    TCommandCase{"powercycle", false}, TCommandCase{"powercycle-after 40", true},
                    TCommandCase{"powercycle-after x", false}));

// What a session replies to each line: the echo of the trimmed line after OK, or the reason
// after ERR, byte for byte as a controller waits for it.
struct TReplyCase {
    std::string Line;
    // An empty list means that the line gets no reply at all, which is different from an empty
    // reply.
    std::vector<std::string> Replies;
};

class TVPrinterReply : public testing::TestWithParam<TReplyCase> {};

TEST_P(TVPrinterReply, IsTheEchoOrTheReason) {
    std::vector<std::string> replies;
    // Applying does nothing here, so each ERR in the table comes from reading the line and not
    // from carrying it out.
    RunCommandLine(
        GetParam().Line, [](const TCommand&) {},
        [&](const std::string& line) { replies.push_back(line); });
    // The whole list is compared, so a second reply to one line fails as surely as a missing one.
    EXPECT_EQ(replies, GetParam().Replies);
}

// Trimming touches only the ends: "  state other \r" is echoed as "state other", but "stall  on"
// keeps both inner spaces. The argument count is reported before an unknown verb, so "reboot"
// alone is told that it takes one argument and only "reboot now" is called unknown. For replug,
// 999 is the last number accepted and 1000 the first refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, TVPrinterReply,
    testing::Values(
        TReplyCase{"", {}}, TReplyCase{" \t\r", {}},
        TReplyCase{"  state other \r", {"OK state other"}},
        TReplyCase{"state empty",
                   {"ERR state empty: state is one of ready, nearend, paperout, other"}},
        TReplyCase{"state", {"ERR state: state takes one argument"}},
        TReplyCase{"silent yes", {"ERR silent yes: silent takes on or off"}},
        TReplyCase{"stall  on", {"OK stall  on"}},
        TReplyCase{"garbage 0x7", {"ERR garbage 0x7: garbage takes on, off or a byte 0xNN"}},
        TReplyCase{"garbage 0xzz", {"ERR garbage 0xzz: garbage takes on, off or a byte 0xNN"}},
        TReplyCase{"replug 1000", {"ERR replug 1000: replug takes the number N of /dev/usb/lpN"}},
        TReplyCase{"replug 999", {"OK replug 999"}},
        TReplyCase{"delay 2s", {"ERR delay 2s: delay takes a number >= 0"}},
        TReplyCase{"unplug-after -1", {"ERR unplug-after -1: unplug-after takes a number >= 0"}},
        TReplyCase{"hangup now", {"ERR hangup now: hangup takes no argument"}},
        TReplyCase{"quit quit", {"ERR quit quit: quit takes no argument"}},
        TReplyCase{"reboot", {"ERR reboot: reboot takes one argument"}},
        TReplyCase{"reboot now", {"ERR reboot now: unknown command reboot"}},
        TReplyCase{"pace on off", {"ERR pace on off: pace takes one argument"}}));

// The line parses, but applying it throws. RunCommandLine has to catch that and turn it into a
// single ERR reply, with no OK sent beforehand and no exception reaching the caller.
TEST(VPrinterReply, AFailureToApplyIsItsReason) {
    std::vector<std::string> replies;
    RunCommandLine(
        "drop",
        [](const TCommand&) {
            throw std::system_error(std::make_error_code(std::errc::operation_not_supported),
                                    "only for a printer on --tcp");
        },
        [&](const std::string& line) { replies.push_back(line); });
    // Stops the test here if there is no reply, because the next check indexes the first element.
    ASSERT_EQ(replies.size(), 1u);
    // The library adds its own wording for the error code to what(), and that wording differs
    // between platforms, so the expected text is taken from an identical exception instead of
    // being spelled out.
    EXPECT_EQ(replies[0],
              std::string("ERR drop: ") +
                  std::system_error(std::make_error_code(std::errc::operation_not_supported),
                                    "only for a printer on --tcp")
                      .what());
}

// Every verb, with what it carries to whoever applies it.
struct TVerbCase {
    std::string Line;
    TCommand::TKind Kind;
    // False for "off" and also for verbs that carry no switch, such as delay or quit.
    bool On;
    // Zero for verbs without a number, so a value left over in the wrong field is noticed.
    long Number;
    std::uint8_t Garbage;
};

class TVPrinterVerb : public testing::TestWithParam<TVerbCase> {};

TEST_P(TVPrinterVerb, CarriesItsArgument) {
    std::string error;
    const auto command = ParseCommand(GetParam().Line, error);
    // Has to be fatal, since the checks below dereference the command.
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->Kind, GetParam().Kind);
    EXPECT_EQ(command->On, GetParam().On);
    EXPECT_EQ(command->Number, GetParam().Number);
    EXPECT_EQ(command->Garbage, GetParam().Garbage);
}

using TKind = TCommand::TKind;
// Rows that name no byte expect this default, "garbage off" included; only the 0xNN form replaces
// it.
constexpr std::uint8_t G = DefaultGarbage;

// Naming a byte also switches garbage on: "garbage 0x7f" must give On true and Garbage 0x7f,
// although the word "on" is not in the line.
INSTANTIATE_TEST_SUITE_P(
    Verbs, TVPrinterVerb,
    testing::Values(TVerbCase{"silent on", TKind::Silent, true, 0, G},
                    TVerbCase{"delay 250", TKind::Delay, false, 250, G},
                    TVerbCase{"garbage on", TKind::Garbage, true, 0, G},
                    TVerbCase{"garbage off", TKind::Garbage, false, 0, G},
                    TVerbCase{"garbage 0x7f", TKind::Garbage, true, 0, 0x7f},
                    TVerbCase{"paperout-after 12", TKind::PaperOutAfter, false, 12, G},
                    TVerbCase{"pace on", TKind::Pace, true, 0, G},
                    TVerbCase{"hangup", TKind::Hangup, false, 0, G},
                    TVerbCase{"quit", TKind::Quit, false, 0, G},
                    TVerbCase{"drop", TKind::Drop, false, 0, G},
                    TVerbCase{"refuse on", TKind::Refuse, true, 0, G},
                    TVerbCase{"unplug", TKind::Unplug, false, 0, G},
                    TVerbCase{"unplug-after 7", TKind::UnplugAfter, false, 7, G},
                    TVerbCase{"plug", TKind::Plug, false, 0, G},
                    TVerbCase{"stall off", TKind::Stall, false, 0, G},
                    TVerbCase{"stall-after 3", TKind::StallAfter, false, 3, G},
                    TVerbCase{"replug 4", TKind::Replug, false, 4, G},
                    TVerbCase{"late 31000", TKind::Late, false, 31000, G},
                    TVerbCase{"powercycle 500", TKind::PowerCycle, false, 500, G},
                    TVerbCase{"powercycle-after 40", TKind::PowerCycleAfter, false, 40, G}));

TEST(VPrinterVerb, StateCarriesThePaperState) {
    // The command is built with StateName, so this is a round trip: the name given to a state must
    // parse back to the same state. The list is written by hand, and a new state is covered only
    // once it is added here.
    for (TPaperState state :
         {TPaperState::Ready, TPaperState::NearEnd, TPaperState::PaperOut, TPaperState::Other}) {
        std::string error;
        const auto command = ParseCommand(std::string("state ") + StateName(state), error);
        ASSERT_TRUE(command) << error;
        EXPECT_EQ(command->Kind, TCommand::TKind::State);
        EXPECT_EQ(command->State, state);
    }
}

}  // namespace
}  // namespace vprinter
