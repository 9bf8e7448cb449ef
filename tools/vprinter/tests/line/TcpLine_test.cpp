// The virtual printer as a network printer (--tcp on loopback, an ephemeral port): the same
// answers as on its pty, one connection at a time, and the faults of a network: drop and
// refuse.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <system_error>

#include "session/Options.h"
#include "SerialClient.h"
#include "VirtualPrinter.h"

namespace kestrane::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using TResult = TSerialClient::TResult;

// Asks for the status; the answer byte, -1 for none within timeout, -2 for a closed line.
int Ask(TSerialClient& line, std::chrono::milliseconds timeout = 2s) {
    if (!line.Write(std::string_view("\x1bv"))) {
        // A failed write gets the same -2 as a hang-up, at once and without waiting for an answer.
        return -2;
    }
    std::uint8_t byte = 0;
    const TResult result = line.Read(byte, timeout);
    // The byte is widened to int, so answers 0x00 to 0xFF cannot collide with the negative codes.
    // A result that is neither Byte nor Timeout counts as a closed line.
    return result == TResult::Byte ? byte : result == TResult::Timeout ? -1 : -2;
}

TEST(VPrinterTcp, AnswersAndPrintsAsOnItsPty) {
    TVirtualPrinter printer({.Tcp = true});
    ASSERT_TRUE(printer.Path().starts_with("tcp://127.0.0.1:")) << printer.Path();
    TSerialClient line(printer.Path());
    // connect() succeeds as soon as the kernel has queued the connection, so the client being up
    // does not prove that the printer took it; its own CONNECT does.
    ASSERT_TRUE(printer.WaitFor("CONNECT", 2s));
    EXPECT_EQ(Ask(line), 0x00);
    ASSERT_TRUE(printer.Command("state paperout"));
    EXPECT_EQ(Ask(line), 0x0C);
    ASSERT_TRUE(printer.Command("silent on"));
    // The silence has to last the whole wait, so a short one keeps the test quick. -1 rather than
    // -2 also shows that the line stayed open.
    EXPECT_EQ(Ask(line, 300ms), -1);
    ASSERT_TRUE(line.Write(std::string_view("\x1b@kitchen\n\x1bi")));
    // Silence holds back answers, not printing. Write() returns before the ticket is printed, so
    // the transcript is read only after the cut.
    ASSERT_TRUE(printer.WaitFor("CUT", 2s));
    EXPECT_NE(printer.Transcript().find("kitchen"), std::string::npos) << printer.Transcript();
}

TEST(VPrinterTcp, DropAndHangupCloseTheConnectionAndTheNextCallerIsTaken) {
    for (const char* command : {"drop", "hangup"}) {
        SCOPED_TRACE(command);
        // A new printer for each command, so the [drop] looked for below cannot be left over from
        // the previous round.
        TVirtualPrinter printer({.Tcp = true});
        TSerialClient first(printer.Path());
        EXPECT_EQ(Ask(first), 0x00);
        ASSERT_TRUE(printer.Command(command));
        std::uint8_t byte = 0;
        EXPECT_EQ(first.Read(byte, 2s), TResult::Hangup);
        TSerialClient second(printer.Path());
        EXPECT_EQ(Ask(second), 0x00);
        EXPECT_NE(printer.Transcript().find("[drop]"), std::string::npos);
    }
}

TEST(VPrinterTcp, TakesOneConnectionAtATime) {
    TVirtualPrinter printer({.Tcp = true});
    // Held by pointer so that the first connection can be closed in the middle of the test.
    auto first = std::make_unique<TSerialClient>(printer.Path());
    EXPECT_EQ(Ask(*first), 0x00);
    TSerialClient second(printer.Path());  // waits in the listen queue
    // The kernel has completed this connection, so the write succeeds and the request waits in the
    // socket: -1, not -2.
    EXPECT_EQ(Ask(second, 300ms), -1);
    first.reset();
    ASSERT_TRUE(printer.WaitFor("DISCONNECT", 2s));
    // Taken now: the request it sent while waiting is answered.
    std::uint8_t byte = 0xFF;
    EXPECT_EQ(second.Read(byte, 2s), TResult::Byte);
    // byte started as 0xFF, so 0x00 can only have come from the printer.
    EXPECT_EQ(byte, 0x00);
}

TEST(VPrinterTcp, RefusesNewCallersOnRequestAndListensAgainOnTheSamePort) {
    TVirtualPrinter printer({.Tcp = true});
    ASSERT_TRUE(printer.Command("refuse on"));
    // With nobody listening the connect fails, which the client reports by throwing from its
    // constructor.
    EXPECT_THROW(TSerialClient{printer.Path()}, std::system_error);
    ASSERT_TRUE(printer.Command("refuse off"));
    TSerialClient line(printer.Path());
    EXPECT_EQ(Ask(line), 0x00);
}

// A plain socket to the printer, to see what the sender's kernel still holds.
class TRawSocket {
  public:
    // A failed connect is left in Connected for the test to assert, not thrown. The socket is a
    // blocking one.
    explicit TRawSocket(const std::string& path) : FFd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port =
            htons(static_cast<std::uint16_t>(std::stoi(path.substr(path.rfind(':') + 1))));
        Connected = ::connect(FFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TRawSocket() { ::close(FFd); }
    bool Send(const std::string& bytes) {
        // True means that the kernel took every byte, not that the printer read them.
        return ::send(FFd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    }
    // Bytes sent that the printer has not acknowledged yet.
    int Unacknowledged() const {
        // Stays -1 if the ioctl fails, which then fails the lower bound in the test instead of
        // passing for an empty queue.
        int queued = -1;
        ::ioctl(FFd, SIOCOUTQ, &queued);
        return queued;
    }
    bool Connected = false;

  private:
    int FFd;
};

TEST(VPrinterTcp, APacedPrinterHoldsTheSenderBackWithItsSmallInputBuffer) {
    TVirtualPrinter printer({.Args = {"--pace", "on"}, .Tcp = true});
    TRawSocket line(printer.Path());
    ASSERT_TRUE(line.Connected);
    // Far more than can be taken in the time: allowing two seconds of printing (1920 bytes) and
    // 8192 bytes of buffer, over 6272 must still be held by the sender.
    ASSERT_TRUE(line.Send(std::string(16384, 'x')));
    std::this_thread::sleep_for(1s);
    // About 960 bytes printed in that second and a few kilobytes in the printer's buffer:
    // the rest waits on the sender's side, unacknowledged.
    EXPECT_GT(line.Unacknowledged(), 16384 - 960 * 2 - 8192);
    // Twice the expected 960 bytes, to leave room for a late wake-up from the sleep.
    EXPECT_LT(printer.RawBytes().size(), 2000u);
}

TEST(VPrinterTcp, StallOnAcceptsButNeverReadsNorAnswers) {
    TVirtualPrinter printer({.Args = {"--stall", "on"}, .Tcp = true});
    TSerialClient line(printer.Path());
    ASSERT_TRUE(printer.WaitFor("CONNECT", 2s));
    EXPECT_EQ(Ask(line, 500ms), -1);
    // The two request bytes have reached the printer's socket, but a stalled printer does not read
    // them.
    EXPECT_TRUE(printer.RawBytes().empty());
    ASSERT_TRUE(printer.Command("stall off"));
    std::uint8_t byte = 0xFF;
    // Nothing is sent again: the answer is to the request left waiting during the stall.
    EXPECT_EQ(line.Read(byte, 2s), TResult::Byte);
}

TEST(VPrinterTcp, PowerCycleDropsTheConnectionAndTakesCallersOnlyOnceBack) {
    TVirtualPrinter printer({.Tcp = true});
    TSerialClient first(printer.Path());
    EXPECT_EQ(Ask(first), 0x00);
    ASSERT_TRUE(printer.Command("powercycle 800"));
    std::uint8_t byte = 0;
    // Waiting for the hang-up first makes sure that the power is off before the next connect is
    // tried.
    EXPECT_EQ(first.Read(byte, 2s), TResult::Hangup);
    EXPECT_THROW(TSerialClient{printer.Path()}, std::system_error);  // still dark
    ASSERT_TRUE(printer.WaitFor("POWER ON", 3s));
    TSerialClient second(printer.Path());
    EXPECT_EQ(Ask(second), 0x00);
}

TEST(VPrinterTcp, NetworkCommandsAndOptions) {
    TVirtualPrinter pty;
    EXPECT_FALSE(pty.Command("refuse on", 2s));  // a pty has nobody to refuse
    EXPECT_FALSE(pty.Command("drop", 2s));
    std::string error;
    EXPECT_FALSE(vprinter::ParseOptions({"--tcp", "127.0.0.1:0", "--link", "/tmp/x"}, error));
    // In turn a missing argument, a value that is neither on nor off, and an argument too many.
    for (const char* bad : {"refuse", "refuse maybe", "drop now"})
        EXPECT_FALSE(vprinter::ParseCommand(bad, error).has_value()) << bad;
}

// Start options about the line wait for the line: without that, --unplug-after was dropped.
TEST(VPrinterTcp, LineStartOptionsTakeEffectOnceTheLineIsUp) {
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        TVirtualPrinter printer({.Args = {"--unplug-after", "3"}, .Tcp = tcp});
        TSerialClient line(printer.Path());
        ASSERT_TRUE(line.Write("abcdef"s));
        // Six bytes are sent and the limit is three, so the line goes in the middle of the data
        // and only a, b and c count as received.
        ASSERT_TRUE(printer.WaitFor("UNPLUGGED", 2s));
        std::uint8_t byte = 0;
        // Hang-up and time-out both pass, as the same check serves the pty and TCP; only an answer
        // would be wrong.
        EXPECT_NE(line.Read(byte, 1s), TResult::Byte);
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
        std::string error;
        EXPECT_FALSE(vprinter::ParseOptions(c.Args, error)) << c.Args[0];
        EXPECT_EQ(error, c.Reason);
    }
    std::string error;
    // The same --refuse on that failed above is accepted once --tcp is there.
    EXPECT_TRUE(vprinter::ParseOptions({"--tcp", "127.0.0.1:0", "--refuse", "on"}, error)) << error;
}

}  // namespace
}  // namespace kestrane::test
