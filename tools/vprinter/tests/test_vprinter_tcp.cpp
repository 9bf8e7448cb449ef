// The virtual printer as a network printer (--tcp on loopback, an ephemeral port): the same
// answers as on its pty, one connection at a time, and the faults of a network: drop and
// refuse.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

#include "Options.h"
#include "SerialClient.h"
#include "VirtualPrinter.h"

namespace kestrane::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using TResult = TSerialClient::TResult;

// Asks for the status; the answer byte, -1 for none within timeout, -2 for a closed line.
int Ask(TSerialClient& line, std::chrono::milliseconds timeout = 2s) {
    // A failed write counts as a closed line, just like a read that ends in neither a byte nor a
    // timeout.
    if (!line.Write(std::string_view("\x1bv"))) {
        return -2;
    }
    std::uint8_t byte = 0;
    const TResult result = line.Read(byte, timeout);
    return result == TResult::KByte ? byte : result == TResult::Timeout ? -1 : -2;
}

TEST(VPrinterTcp, AnswersAndPrintsAsOnItsPty) {
    TVirtualPrinter printer({.Tcp = true});
    ASSERT_TRUE(printer.Path().starts_with("tcp://127.0.0.1:")) << printer.Path();
    TSerialClient line(printer.Path());
    // Connecting is not enough: the client may be connected before the printer has taken the call.
    ASSERT_TRUE(printer.WaitFor("CONNECT", 2s));
    EXPECT_EQ(Ask(line), 0x00);
    ASSERT_TRUE(printer.Command("state paperout"));
    EXPECT_EQ(Ask(line), 0x0C);
    ASSERT_TRUE(printer.Command("silent on"));
    // Silence can be shown only by waiting the timeout out, hence one shorter than the default.
    EXPECT_EQ(Ask(line, 300ms), -1);
    ASSERT_TRUE(line.Write(std::string_view("\x1b@kitchen\n\x1bi")));
    // The cut is last in what was sent, so by the time it is reported the text before it has been
    // handled and the transcript can be searched.
    ASSERT_TRUE(printer.WaitFor("CUT", 2s));
    EXPECT_NE(printer.Transcript().find("kitchen"), std::string::npos) << printer.Transcript();
}

TEST(VPrinterTcp, DropAndHangupCloseTheConnectionAndTheNextCallerIsTaken) {
    for (const char* command : {"drop", "hangup"}) {
        SCOPED_TRACE(command);
        TVirtualPrinter printer({.Tcp = true});
        TSerialClient first(printer.Path());
        // The answer proves that the printer has taken this connection, so the command has one to
        // close.
        EXPECT_EQ(Ask(first), 0x00);
        ASSERT_TRUE(printer.Command(command));
        std::uint8_t byte = 0;
        // A timeout would fail here: the client must see the line close, not just fall silent.
        EXPECT_EQ(first.Read(byte, 2s), TResult::KHangup);
        TSerialClient second(printer.Path());
        EXPECT_EQ(Ask(second), 0x00);
        EXPECT_NE(printer.Transcript().find("[drop]"), std::string::npos);
    }
}

TEST(VPrinterTcp, TakesOneConnectionAtATime) {
    TVirtualPrinter printer({.Tcp = true});
    auto first = std::make_unique<TSerialClient>(printer.Path());
    EXPECT_EQ(Ask(*first), 0x00);
    TSerialClient second(printer.Path());  // waits in the listen queue
    // The connection and the write succeed although the printer has not taken the call; the
    // request waits unread, so no answer comes.
    EXPECT_EQ(Ask(second, 300ms), -1);
    first.reset();
    ASSERT_TRUE(printer.WaitFor("DISCONNECT", 2s));
    // Taken now: the request it sent while waiting is answered.
    std::uint8_t byte = 0xFF;
    EXPECT_EQ(second.Read(byte, 2s), TResult::KByte);
    // byte began as 0xFF, so 0x00 must have come from the read.
    EXPECT_EQ(byte, 0x00);
}

TEST(VPrinterTcp, RefusesNewCallersOnRequestAndListensAgainOnTheSamePort) {
    TVirtualPrinter printer({.Tcp = true});
    ASSERT_TRUE(printer.Command("refuse on"));
    // The constructor connects, so a refused call shows up as its exception.
    EXPECT_THROW(TSerialClient{printer.Path()}, std::system_error);
    ASSERT_TRUE(printer.Command("refuse off"));
    TSerialClient line(printer.Path());
    EXPECT_EQ(Ask(line), 0x00);
}

TEST(VPrinterTcp, NetworkCommandsAndOptions) {
    TVirtualPrinter pty;
    // The words are valid, as the printer on --tcp accepts them; it is the running pty printer
    // that turns them down.
    EXPECT_FALSE(pty.Command("refuse on", 2s));  // a pty has nobody to refuse
    EXPECT_FALSE(pty.Command("drop", 2s));
    std::string error;
    // --tcp and --link exclude each other.
    EXPECT_FALSE(vprinter::ParseOptions({"--tcp", "127.0.0.1:0", "--link", "/tmp/x"}, error));
    for (const char* bad : {"refuse", "refuse maybe", "drop now"})
        EXPECT_FALSE(vprinter::ParseCommand(bad, error).has_value()) << bad;
}

// Start options about the line wait for the line: without that, --unplug-after was dropped.
TEST(VPrinterTcp, LineStartOptionsTakeEffectOnceTheLineIsUp) {
    // The option must work on both kinds of line, which come up in different ways.
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        TVirtualPrinter printer({.Args = {"--unplug-after", "3"}, .Tcp = tcp});
        TSerialClient line(printer.Path());
        ASSERT_TRUE(line.Write("abcdef"s));
        ASSERT_TRUE(printer.WaitFor("UNPLUGGED", 2s));
        std::uint8_t byte = 0;
        // Timeout and hang-up both pass, so the test does not depend on how an unplugged line
        // looks to the client.
        EXPECT_NE(line.Read(byte, 1s), TResult::KByte);
        // Six bytes were sent with a limit of three: the third still counts as received, and "def"
        // is lost.
        EXPECT_EQ(printer.RawBytes(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    }
}

TEST(VPrinterTcp, StartOptionsThatNeedARunningLineAreRefusedWithTheReason) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Reason;
    };
    for (const TCase& c : {TCase{{"--unplug", "on"}, "--unplug is a command only"},
                           TCase{{"--plug", "on"}, "--plug is a command only"},
                           TCase{{"--hangup", "now"}, "--hangup is a command only"},
                           TCase{{"--refuse", "on"}, "--refuse is for a printer on --tcp"}}) {
        // Fresh for each case, so a reason left by the case before cannot match.
        std::string error;
        EXPECT_FALSE(vprinter::ParseOptions(c.Args, error)) << c.Args[0];
        EXPECT_EQ(error, c.Reason);
    }
    std::string error;
    // The counterpart of the last case above: with --tcp given, the printer may start out refusing
    // callers.
    EXPECT_TRUE(vprinter::ParseOptions({"--tcp", "127.0.0.1:0", "--refuse", "on"}, error)) << error;
}

}  // namespace
}  // namespace kestrane::test
