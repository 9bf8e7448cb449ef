// The serial library on pseudo-terminals: what only a terminal shows (its termios after
// OpenComPort), the device path the environment names, and closes racing calls at every
// stage. The contract both transports share is in Vastrel_test.cpp.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TPrinterEnd.h"
#include "VastrelTestUtil.h"
#include "device/OpenComPort.h"

using namespace std::chrono_literals;
using kestrane::test::TPrinterEnd;

namespace {

// The production table, but OpenPort also tells the test the handle it returned.
std::atomic<int32_t> GLastHandle{-1};
int32_t VASTREL_CALL RecordingOpenPort(uint32_t port, int32_t access, int32_t share, int32_t mode,
                                       int32_t r1, int32_t r2) {
    GLastHandle = OpenPort(port, access, share, mode, r1, r2);
    return GLastHandle;
}

kestrane::TSerialApi Recording() {
    kestrane::TSerialApi api = kestrane::VastrelSerialApi();
    api.OpenPort = &RecordingOpenPort;
    return api;
}

}  // namespace

TEST(VastrelPty, OpenComPortFixesTheLineSettings) {
    TPrinterEnd printer(0);
    const kestrane::TSerialApi api = Recording();
    ASSERT_TRUE(kestrane::OpenComPort(api, printer.Port()));
    termios tio{};
    ASSERT_EQ(tcgetattr(GLastHandle, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // A pseudo-terminal has no modem lines, so no hardware handshake was asked of it.
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_NE(ClosePort(printer.Port()), 0);
}

TEST(VastrelPty, LineSettingsRefuseWhatIsNoTerminal) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_FALSE(kestrane::ApplyLineSettings(pipeFds[0]));
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_FALSE(kestrane::ApplyLineSettings(pipeFds[0]));  // closed now
}

TEST(VastrelPty, CloseRacingCallsNeverHurts) {
    // Closes at every stage of a call in progress; run under the sanitizers this shows that
    // no call uses a port's state after ClosePort has let go of it.
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(Open(port), -1);
        std::thread worker([port] {
            uint8_t b;
            const uint8_t out[2] = {0x1B, 0x76};
            SendPort(port, out, 2);
            PurgePort(port, 10);
            ReceivePort(port, &b, 1);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(i * 37 % 500));
        EXPECT_NE(ClosePort(port), 0);
        worker.join();
        printer.Read(4096, 1ms);
    }
}

TEST(VastrelPty, DevicesThatAreNoTerminalDoNotOpen) {
    struct TCase {
        const char* Name;
        const char* Path;  // nullptr: no variable, so /dev/ttyS<n-1>
    };
    const TCase cases[] = {{"no such file", "/nonexistent/tty"},
                           {"not a terminal", "/dev/null"},
                           {"default device, absent", nullptr}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Path) {
            setenv("VASTREL_COM4000", c.Path, 1);
        } else {
            unsetenv("VASTREL_COM4000");
        }
        EXPECT_EQ(Open(4000), -1);
        EXPECT_FALSE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), 4000));
        EXPECT_EQ(SendPort(4000, "x", 1), 0);
    }
    unsetenv("VASTREL_COM4000");
}

TEST(VastrelPty, ASendWaitsForALineThatMovesAndFailsOnOneThatDoesNot) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    ASSERT_NE(Open(port, 1000), -1);
    // The far end takes 1 KB every 100 ms: 40 KB need far longer than one wait, but the line
    // never stands still for one.
    std::vector<uint8_t> data(40 << 10, 0x41);
    std::atomic<bool> reading{true};
    size_t read = 0;
    std::thread reader([&] {
        while (reading && read < data.size()) {
            read += printer.Read(1024, 100ms).size();
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = TClock::now();
    EXPECT_EQ(SendPort(port, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    const int64_t paced = MsBetween(start, TClock::now());
    reading = false;
    reader.join();
    EXPECT_GT(paced, 1000);  // it did outlast one wait

    // Nobody reads now: the send fills the line and fails after one wait, the next one after
    // the shorter wait of a silent port.
    const auto stalled = TClock::now();
    EXPECT_LT(SendPort(port, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    const int64_t first = MsBetween(stalled, TClock::now());
    const auto again = TClock::now();
    EXPECT_EQ(SendPort(port, data.data(), 1), 0);
    const int64_t second = MsBetween(again, TClock::now());
    std::printf(
        "[ timing ] paced 40 KB send %lld ms; stalled sends failed after %lld and %lld ms\n",
        static_cast<long long>(paced), static_cast<long long>(first),
        static_cast<long long>(second));
    EXPECT_GE(first, 990);
    EXPECT_LT(first, 2500);
    EXPECT_GE(second, 990);  // the 1 s time-out is below the silent bound: it still holds
    EXPECT_LT(second, 3000);
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelPty, TwoPortNumbersOnOneDeviceAreOneUser) {
    // Also for root, whom a terminal's exclusive mode does not keep out.
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    const std::string device = std::getenv(("VASTREL_COM" + std::to_string(port)).c_str());
    const uint16_t other = 214;
    setenv("VASTREL_COM214", device.c_str(), 1);
    ASSERT_NE(Open(port), -1);
    EXPECT_EQ(Open(other), -1);
    EXPECT_EQ(Open(other), -1);  // the refused open left the first user's hold in place
    EXPECT_NE(ClosePort(port), 0);
    EXPECT_NE(Open(other), -1);
    EXPECT_EQ(Open(port), -1);
    EXPECT_NE(ClosePort(other), 0);
    unsetenv("VASTREL_COM214");
}

namespace {

int ErrorOf(int32_t result, int32_t failed) {
    const int error = errno;
    EXPECT_EQ(result, failed);
    return error;
}

// A network printer's end on loopback (an ephemeral port): one connection, dropped plainly or
// reset (SO_LINGER 0 sends RST instead of FIN).
class TPeer {
  public:
    TPeer() {
        FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(bind(FListen, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(listen(FListen, 1), 0);
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FUrl = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~TPeer() {
        Close(false);
        close(FListen);
    }
    const std::string& Url() const { return FUrl; }
    bool Accept() {
        pollfd p = {FListen, POLLIN, 0};
        FPeer = poll(&p, 1, 2000) == 1 ? accept(FListen, nullptr, nullptr) : -1;
        return FPeer >= 0;
    }
    void Close(bool reset) {
        if (FPeer < 0)
            return;
        if (reset) {
            const linger now = {1, 0};
            setsockopt(FPeer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        close(FPeer);
        FPeer = -1;
    }

  private:
    int FListen = -1;
    int FPeer = -1;
    std::string FUrl;
};

}  // namespace

// What the driver's trace then shows: a dead line, a peer that dropped the connection and one
// that reset it each leave their own error, and every later call on that connection the same.
TEST(VastrelErrors, ADeadLineAndAGoneNetworkPeerEachLeaveTheirOwnError) {
    {
        SCOPED_TRACE("dead pty");
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        char name[128] = {};
        ASSERT_EQ(grantpt(master) | unlockpt(master) | ptsname_r(master, name, sizeof name), 0);
        setenv("VASTREL_COM4010", name, 1);
        ASSERT_NE(Open(4010, 2000), -1);
        close(master);
        uint8_t b = 0;
        const auto start = TClock::now();
        EXPECT_EQ(ErrorOf(ReceivePort(4010, &b, 1), 0), EIO);
        EXPECT_EQ(ErrorOf(SendPort(4010, "x", 1), 0), EIO);
        EXPECT_LT(MsBetween(start, TClock::now()), 1000);  // not a time-out
        EXPECT_NE(ClosePort(4010), 0);
        unsetenv("VASTREL_COM4010");
    }
    struct TCase {
        const char* Name;
        bool Reset;
        int Error;
    };
    for (const TCase& c : {TCase{"peer dropped", false, EPIPE}, TCase{"reset", true, ECONNRESET}}) {
        SCOPED_TRACE(c.Name);
        TPeer peer;
        setenv("VASTREL_COM4011", peer.Url().c_str(), 1);
        ASSERT_NE(Open(4011, 2000), -1);
        ASSERT_TRUE(peer.Accept());
        peer.Close(c.Reset);
        std::this_thread::sleep_for(50ms);  // the FIN or RST is in
        uint8_t b = 0;
        EXPECT_EQ(ErrorOf(ReceivePort(4011, &b, 1), 0), c.Error);
        EXPECT_EQ(ErrorOf(SendPort(4011, "x", 1), 0), c.Error);
        EXPECT_EQ(ErrorOf(PurgePort(4011, 10), 0), c.Error);
        EXPECT_NE(ClosePort(4011), 0);
        unsetenv("VASTREL_COM4011");
    }
    {
        SCOPED_TRACE("send to a peer that dropped, before any receive");
        TPeer peer;
        setenv("VASTREL_COM4012", peer.Url().c_str(), 1);
        ASSERT_NE(Open(4012, 2000), -1);
        ASSERT_TRUE(peer.Accept());
        peer.Close(false);
        std::this_thread::sleep_for(50ms);
        // The first bytes still go into the socket; the peer's answer to them ends it.
        const std::vector<uint8_t> data(64, 0x41);
        int32_t sent = 64;
        int error = 0;
        for (int i = 0; i < 20 && sent == 64; ++i) {
            sent = SendPort(4012, data.data(), 64);
            error = errno;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(sent, 0);
        EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
        EXPECT_NE(ClosePort(4012), 0);
        unsetenv("VASTREL_COM4012");
    }
}
