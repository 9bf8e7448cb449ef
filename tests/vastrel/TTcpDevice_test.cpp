// Vastrel's network printers: COM numbers that name tcp:// addresses, against a listener
// of the test's own on loopback (an ephemeral port, so parallel runs never collide).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Vastrel.h"
#include "device/LineSettings.h"
#include "device/OpenComPort.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// The cast is needed because the value has its top bit set and does not fit a positive int32_t.
constexpr int32_t ReadWrite = static_cast<int32_t>(0xC0000000u);

int64_t MsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// A printer's end on loopback: listens on an ephemeral port, takes one connection.
class TListener {
  public:
    // Nothing is thrown or asserted here: a failed step shows only in Ok(), which a test must
    // check before it uses Url().
    explicit TListener(int family = AF_INET) : FFamily(family) {
        FFd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage addr{};
        socklen_t len = 0;
        if (family == AF_INET6) {
            auto& a = reinterpret_cast<sockaddr_in6&>(addr);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            len = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(addr);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof a;
        }
        // The zeroed address leaves the port at 0, so bind picks a free one and getsockname writes
        // it back into addr, where the next statement reads it. The chain stops at the first step
        // that fails.
        FOk = FFd >= 0 && bind(FFd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
              listen(FFd, 1) == 0 &&
              getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        FPort = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
    }
    // Both calls set their descriptor to -1 after closing it, so a test may have dropped the peer
    // or stopped listening before this runs.
    ~TListener() {
        Drop();
        StopListening();
    }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    bool Ok() const { return FOk; }
    // An IPv6 address needs the brackets, since its own colons could not be told from the one
    // before the port.
    std::string Url() const {
        return std::string("tcp://") + (FFamily == AF_INET6 ? "[::1]" : "127.0.0.1") + ":" +
               std::to_string(FPort);
    }
    void StopListening() {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }
    // The kernel completes a connection in the listen queue before accept4 is called. A test can
    // therefore open the port first and accept afterwards on the same thread without a deadlock.
    bool Accept(std::chrono::milliseconds within = 2000ms) {
        pollfd p = {FFd, POLLIN, 0};
        if (poll(&p, 1, int(within.count())) != 1)
            return false;
        // FPeer is overwritten without a close, so a test that takes a second connection calls
        // Drop first.
        FPeer = accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
        return FPeer >= 0;
    }
    void Drop() {
        if (FPeer >= 0)
            close(FPeer);
        FPeer = -1;
    }
    void Write(const std::vector<uint8_t>& bytes) const {
        // MSG_NOSIGNAL turns a write to a closed connection into an error that the assertion
        // reports; without it SIGPIPE could end the whole test process.
        ASSERT_EQ(send(FPeer, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // Returns early once count bytes are in or the stream ends, otherwise at the deadline. An
    // empty result can thus mean silence or a closed connection. Asking recv for no more than what
    // is left of count keeps later bytes in the socket for the next Read.
    std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds within = 2000ms) const {
        std::vector<uint8_t> got;
        const auto end = TClock::now() + within;
        while (got.size() < count && TClock::now() < end) {
            pollfd p = {FPeer, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                uint8_t b[256];
                const ssize_t n = recv(FPeer, b, std::min(sizeof b, count - got.size()), 0);
                if (n <= 0)
                    break;
                got.insert(got.end(), b, b + n);
            }
        }
        return got;
    }

  private:
    int FFamily;
    int FFd = -1;
    int FPeer = -1;
    uint16_t FPort = 0;
    bool FOk = false;
};

// COM<port> names the address for the test's length.
class TConfigured {
  public:
    // Must be built before the port is opened. The destructor removes the variable and does not
    // bring back an earlier value.
    TConfigured(uint16_t port, const std::string& path)
        : FName("VASTREL_COM" + std::to_string(port)) {
        setenv(FName.c_str(), path.c_str(), 1);
    }
    ~TConfigured() { unsetenv(FName.c_str()); }

  private:
    std::string FName;
};

// The wait time-out is set on each call, so the 300 ms of one test does not carry over to the next
// test that opens through here.
int32_t Open(uint16_t port, int32_t timeoutMs = 30000) {
    SetWaitTimeout(timeoutMs);
    return OpenPort(port, ReadWrite, 0, 0x81, 0, 1);
}

}  // namespace

// Goes through a whole session on one connection: open, line settings, a second open that is
// refused, a job, a purge, an answer and the close. The line-setting calls must report success
// although a socket has no baud rate or parity to set.
TEST(VastrelTcp, SendsAndReceivesLikeASerialLineAndTheLineSettingsChangeNothing) {
    TListener printer;
    ASSERT_TRUE(printer.Ok());
    TConfigured com(61, printer.Url());
    const int32_t handle = Open(61);
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(printer.Accept());
    EXPECT_TRUE(kestrane::ApplyLineSettings(handle));
    EXPECT_EQ(kestrane::NetworkPeer(handle), printer.Url().substr(6));
    EXPECT_NE(SetupPort(61, 512, 512), 0);
    EXPECT_EQ(OpenPort(61, ReadWrite, 0, 0x81, 0, 1), -1);  // one user per port

    const uint8_t job[] = {0x1B, 0x40, 'A', 0x0A, 0x1B, 0x76};
    EXPECT_EQ(SendPort(61, job, sizeof job), int32_t(sizeof job));
    EXPECT_EQ(printer.Read(sizeof job), std::vector<uint8_t>(job, job + sizeof job));
    // A stale byte is purged; the answer to the request counts.
    printer.Write({0x55});
    // Gives the stale byte time to arrive before the purge. If it came later, it would survive and
    // be received in place of 0x0C.
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(PurgePort(61, 10), 0);
    printer.Write({0x0C});
    uint8_t answer = 0;
    EXPECT_EQ(ReceivePort(61, &answer, 1), 1);
    EXPECT_EQ(answer, 0x0C);
    EXPECT_EQ(ClosePort(61), 1);
    EXPECT_EQ(printer.Read(1, 500ms), std::vector<uint8_t>{});  // closed: end of stream
}

TEST(VastrelTcp, IPv6LoopbackLiteral) {
    TListener printer(AF_INET6);
    if (!printer.Ok())
        GTEST_SKIP() << "no IPv6 loopback here";
    TConfigured com(62, printer.Url());
    const int32_t handle = Open(62);
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(printer.Accept());
    EXPECT_EQ(kestrane::NetworkPeer(handle), printer.Url().substr(6));
    EXPECT_EQ(ClosePort(62), 1);
}

TEST(VastrelTcp, ReceiveWaitsOutTheTimeoutWhenThePrinterIsSilent) {
    TListener printer;
    ASSERT_TRUE(printer.Ok());
    TConfigured com(63, printer.Url());
    ASSERT_NE(Open(63, 300), -1);
    ASSERT_TRUE(printer.Accept());
    uint8_t answer = 0;
    const auto start = TClock::now();
    EXPECT_EQ(ReceivePort(63, &answer, 1), 0);
    // The 280 allows the wait to end 20 ms short of the 300 asked for. The upper bound lies well
    // below the 30 s default, so it shows that the shorter time-out was in force.
    EXPECT_GE(MsSince(start), 280);
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_EQ(ClosePort(63), 1);
}

TEST(VastrelTcp, ADroppedConnectionFailsTheNextCallsAtOnce) {
    TListener printer;
    ASSERT_TRUE(printer.Ok());
    TConfigured com(64, printer.Url());
    ASSERT_NE(Open(64), -1);
    ASSERT_TRUE(printer.Accept());
    // Closes only the accepted connection. The listener stays open, which is what lets the second
    // Open below connect to the same address.
    printer.Drop();
    const auto start = TClock::now();
    uint8_t answer = 0;
    EXPECT_EQ(ReceivePort(64, &answer, 1), 0);
    // The second receive and the send check that the failure lasts: a lost connection must not
    // turn into a fresh 30 s wait on a later call.
    EXPECT_EQ(ReceivePort(64, &answer, 1), 0);
    const uint8_t request[] = {0x1B, 0x76};
    EXPECT_EQ(SendPort(64, request, 2), 0);
    EXPECT_LT(MsSince(start), 2000);  // far below the 30 s wait time-out
    EXPECT_EQ(ClosePort(64), 1);
    // Opening again connects anew.
    ASSERT_NE(Open(64), -1);
    ASSERT_TRUE(printer.Accept());
    EXPECT_EQ(SendPort(64, request, 2), 2);
    EXPECT_EQ(printer.Read(2), std::vector<uint8_t>(request, request + 2));
    EXPECT_EQ(ClosePort(64), 1);
}

TEST(VastrelTcp, RefusedAndBadAddressesFailTheOpenCleanly) {
    TListener gone;
    ASSERT_TRUE(gone.Ok());
    const std::string url = gone.Url();
    gone.StopListening();  // nobody listens on that port now
    // One case for each kind of failure: a well-formed address where the connection is refused, a
    // port number of 0, and a scheme with no address behind it.
    for (const std::string& path : {url, std::string("tcp://127.0.0.1:0"), std::string("tcp://")}) {
        TConfigured com(65, path);
        const auto start = TClock::now();
        EXPECT_EQ(Open(65), -1) << path;
        EXPECT_LT(MsSince(start), 3500) << path;
        EXPECT_EQ(ClosePort(65), 1) << path;  // nothing is held
    }
}

TEST(VastrelTcp, ClosePortEndsAReceiveInProgress) {
    TListener printer;
    ASSERT_TRUE(printer.Ok());
    TConfigured com(66, printer.Url());
    ASSERT_NE(Open(66), -1);
    ASSERT_TRUE(printer.Accept());
    // Starts at -1 so that the 0 expected later can only come from ReceivePort. The reader thread
    // writes it and this thread looks at it only after join, so no lock is needed.
    int32_t result = -1;
    const auto start = TClock::now();
    std::thread reader([&] {
        uint8_t answer = 0;
        result = ReceivePort(66, &answer, 1);
    });
    // Gives the reader time to be waiting inside ReceivePort. The time-out there is 30 s, so a
    // return within 3 s must come from ClosePort.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ClosePort(66), 1);
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(MsSince(start), 3000);
}

TEST(VastrelTcp, OpenComPortOpensANetworkPrinter) {
    TListener printer;
    ASSERT_TRUE(printer.Ok());
    TConfigured com(67, printer.Url());
    // Opens through the library's own helper and its table of calls instead of the Open above,
    // then closes the same port number directly.
    EXPECT_TRUE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), 67));
    ASSERT_TRUE(printer.Accept());
    EXPECT_EQ(ClosePort(67), 1);
}
