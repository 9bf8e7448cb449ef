// Vastrel and OpenComPort on real pseudo-terminals. Each test plays the printer on the master
// side of a pty whose slave it publishes as VASTREL_COM<n>.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "device/OpenComPort.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

int64_t MsBetween(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// The far end: a pty master, its slave published as COM<port>.
class TPty {
  public:
    explicit TPty(uint16_t port) : FPort(port) {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0 ||
            ptsname_r(FMaster, name, sizeof name) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        FSlave = name;
        setenv(Variable().c_str(), FSlave.c_str(), 1);
    }
    ~TPty() {
        unsetenv(Variable().c_str());
        if (FMaster >= 0)
            close(FMaster);
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& Slave() const { return FSlave; }

    void Write(const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Whatever arrives within the time, up to count bytes.
    std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds within = 2000ms) const {
        std::vector<uint8_t> got;
        const auto end = TClock::now() + within;
        while (got.size() < count && TClock::now() < end) {
            pollfd fd = {FMaster, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN))
                continue;
            uint8_t chunk[4096];
            const ssize_t n = read(FMaster, chunk, std::min(sizeof chunk, count - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

  private:
    std::string Variable() const { return "VASTREL_COM" + std::to_string(FPort); }
    uint16_t FPort;
    int FMaster = -1;
    std::string FSlave;
};

std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> v(256);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// The production table, but OpenPort also tells the test the handle it returned.
std::atomic<int32_t> LastHandle{-1};
int32_t KESTRANE_SERIAL_CALL RecordingOpenPort(uint32_t port, int32_t access, int32_t share,
                                               int32_t mode, int32_t r1, int32_t r2) {
    LastHandle = OpenPort(port, access, share, mode, r1, r2);
    return LastHandle;
}
bool RefuseLineSettings(int32_t) {
    return false;
}

kestrane::TSerialApi Recording() {
    kestrane::TSerialApi api = kestrane::VastrelSerialApi();
    api.OpenPort = &RecordingOpenPort;
    return api;
}

constexpr int32_t Access = static_cast<int32_t>(0xC0000000u);

// Opens COM<port> the way the driver does, with a wait time-out of the test's choice.
int32_t Open(uint32_t port, int32_t timeoutMs = 30000) {
    SetWaitTimeout(timeoutMs);
    return OpenPort(port, Access, 0, 0x81, 0, 1);
}

}  // namespace

TEST(VastrelPty, OpenComPortFixesTheLineSettings) {
    TPty pty(201);
    const kestrane::TSerialApi api = Recording();
    ASSERT_TRUE(kestrane::OpenComPort(api, 201));
    termios tio{};
    ASSERT_EQ(tcgetattr(LastHandle, &tio), 0);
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
    EXPECT_NE(ClosePort(201), 0);
}

TEST(VastrelPty, LineSettingsRefuseWhatIsNoTerminal) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_FALSE(kestrane::ApplyLineSettings(pipeFds[0]));
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_FALSE(kestrane::ApplyLineSettings(pipeFds[0]));  // closed now
}

TEST(VastrelPty, RefusedSettingsLeaveThePortFree) {
    TPty pty(202);
    kestrane::TSerialApi api = Recording();
    api.ApplyLineSettings = &RefuseLineSettings;
    EXPECT_FALSE(kestrane::OpenComPort(api, 202));
    // Had OpenComPort left it open, the library would refuse this second open.
    EXPECT_NE(Open(202), -1);
    EXPECT_NE(ClosePort(202), 0);
}

TEST(VastrelPty, BytesCrossUnchangedBothWays) {
    TPty pty(203);
    ASSERT_TRUE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), 203));
    const std::vector<uint8_t> all = AllByteValues();  // LF, CR, XON, XOFF, ^C, NUL, 0xFF ...
    // Garbage in the upper half of the port slot must not matter.
    EXPECT_EQ(SendPort(0xBEEF0000u | 203, all.data(), 256), 256);
    EXPECT_EQ(pty.Read(257, 200ms), all);  // and nothing more

    pty.Write(all);
    std::vector<uint8_t> got(256, 0xAA);
    EXPECT_NE(ReceivePort(0x12340000u | 203, got.data(), 256), 0);
    EXPECT_EQ(got, all);

    // An answer that comes in two pieces is waited for whole.
    std::thread printer([&] {
        pty.Write({0x10});
        std::this_thread::sleep_for(50ms);
        pty.Write({0x20, 0x30});
    });
    uint8_t answer[3] = {};
    EXPECT_NE(ReceivePort(203, answer, 3), 0);
    printer.join();
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 3), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_NE(ClosePort(203), 0);
}

TEST(VastrelPty, PurgeDiscardsPendingInput) {
    TPty pty(204);
    ASSERT_NE(Open(204, 300), -1);
    pty.Write({'o', 'l', 'd'});
    std::this_thread::sleep_for(50ms);  // let it reach the slave's input queue
    EXPECT_NE(PurgePort(204, 10), 0);
    pty.Write({'N'});
    uint8_t b = 0;
    EXPECT_NE(ReceivePort(204, &b, 1), 0);
    EXPECT_EQ(b, 'N');
    EXPECT_EQ(ReceivePort(204, &b, 1), 0);  // nothing else came
    EXPECT_NE(ClosePort(204), 0);
}

TEST(VastrelPty, SilentPrinterTimesOut) {
    TPty pty(205);
    ASSERT_NE(Open(205, 200), -1);
    uint8_t b = 0x55;
    const auto start = TClock::now();
    EXPECT_EQ(ReceivePort(205, &b, 1), 0);
    const int64_t ms = MsBetween(start, TClock::now());
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 1500);  // a busy machine may be late; a wrong time-out is 30 s
    EXPECT_EQ(b, 0x55);
    std::printf("[ timing ] silent receive with 200 ms time-out returned after %lld ms\n",
                static_cast<long long>(ms));
    // The time-out belongs to the port: a later SetWaitTimeout changes only the next open.
    SetWaitTimeout(30000);
    const auto again = TClock::now();
    EXPECT_EQ(ReceivePort(205, &b, 1), 0);
    EXPECT_LT(MsBetween(again, TClock::now()), 1500);
    EXPECT_NE(ClosePort(205), 0);
}

TEST(VastrelPty, AfterASilentWaitTheNextWaitsAreShortUntilAByteArrives) {
    TPty pty(211);
    ASSERT_NE(Open(211, 4000), -1);
    uint8_t b = 0;
    auto timed = [&b](int32_t expect) {
        const auto start = TClock::now();
        EXPECT_EQ(ReceivePort(211, &b, 1), expect);
        return MsBetween(start, TClock::now());
    };
    const int64_t first = timed(0);
    const int64_t silent = timed(0);
    pty.Write({0x12});
    const int64_t answered = timed(1);
    EXPECT_EQ(b, 0x12);
    const int64_t restored = timed(0);
    std::printf(
        "[ timing ] waits with a 4000 ms time-out: %lld, silent %lld, answered %lld, "
        "after the answer %lld ms\n",
        static_cast<long long>(first), static_cast<long long>(silent),
        static_cast<long long>(answered), static_cast<long long>(restored));
    EXPECT_GE(first, 3990);
    EXPECT_GE(silent, 1990);
    EXPECT_LT(silent, 3500);
    EXPECT_LT(answered, 1000);
    EXPECT_GE(restored, 3990);  // a byte gave the printer the full wait back
    EXPECT_NE(ClosePort(211), 0);
}

TEST(VastrelPty, ASendWaitsForALineThatMovesAndFailsOnOneThatDoesNot) {
    TPty pty(212);
    ASSERT_NE(Open(212, 1000), -1);
    // The far end takes 1 KB every 100 ms: 40 KB need far longer than one wait, but the line
    // never stands still for one.
    std::vector<uint8_t> data(40 << 10, 0x41);
    std::atomic<bool> reading{true};
    size_t read = 0;
    std::thread reader([&] {
        while (reading && read < data.size()) {
            read += pty.Read(1024, 100ms).size();
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = TClock::now();
    EXPECT_EQ(SendPort(212, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    const int64_t paced = MsBetween(start, TClock::now());
    reading = false;
    reader.join();
    EXPECT_GT(paced, 1000);  // it did outlast one wait

    // Nobody reads now: the send fills the line and fails after one wait, the next one after
    // the shorter wait of a silent port.
    const auto stalled = TClock::now();
    EXPECT_LT(SendPort(212, data.data(), static_cast<int32_t>(data.size())),
              static_cast<int32_t>(data.size()));
    const int64_t first = MsBetween(stalled, TClock::now());
    const auto again = TClock::now();
    EXPECT_EQ(SendPort(212, data.data(), 1), 0);
    const int64_t second = MsBetween(again, TClock::now());
    std::printf(
        "[ timing ] paced 40 KB send %lld ms; stalled sends failed after %lld and %lld ms\n",
        static_cast<long long>(paced), static_cast<long long>(first),
        static_cast<long long>(second));
    EXPECT_GE(first, 990);
    EXPECT_LT(first, 2500);
    EXPECT_GE(second, 990);  // the 1 s time-out is below the silent bound: it still holds
    EXPECT_LT(second, 3000);
    EXPECT_NE(ClosePort(212), 0);
}

TEST(VastrelPty, CloseFromAnotherThreadAbortsBlockedCalls) {
    TPty pty(206);
    struct TBlocked {
        const char* Name;
        bool Send;
    };
    for (const TBlocked& c : {TBlocked{"receive", false}, TBlocked{"send", true}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(Open(206), -1);  // 30 s time-out
        // The far end reads nothing, so a big enough send fills the pty and blocks.
        std::vector<uint8_t> data(c.Send ? 1 << 20 : 1, 0x41);
        std::atomic<int32_t> result{-7};
        TClock::time_point returned;
        std::thread worker([&] {
            result = c.Send ? SendPort(206, data.data(), static_cast<int32_t>(data.size()))
                            : ReceivePort(206, data.data(), 1);
            returned = TClock::now();
        });
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(result, -7) << "the call should still be blocked";
        const auto closing = TClock::now();
        EXPECT_NE(ClosePort(206), 0);
        const auto closed = TClock::now();
        worker.join();
        const int64_t ms = MsBetween(closing, returned);
        // Blocked for good, the call would wait out the 30 s time-out.
        EXPECT_LT(ms, 1000);
        EXPECT_LT(MsBetween(closing, closed), 1000);
        if (c.Send) {
            EXPECT_LT(result, static_cast<int32_t>(data.size()));
        } else {
            EXPECT_EQ(result, 0);
        }
        std::printf("[ timing ] blocked %s ended %lld ms after ClosePort began\n", c.Name,
                    static_cast<long long>(ms));
        pty.Read(1 << 20, 100ms);  // drain what the send got out
    }
}

TEST(VastrelPty, CloseRacingCallsNeverHurts) {
    // Closes at every stage of a call in progress; run under the sanitizers this shows that
    // no call uses a port's state after ClosePort has let go of it.
    TPty pty(207);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(Open(207), -1);
        std::thread worker([] {
            uint8_t b;
            const uint8_t out[2] = {0x1B, 0x76};
            SendPort(207, out, 2);
            PurgePort(207, 10);
            ReceivePort(207, &b, 1);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(i * 37 % 500));
        EXPECT_NE(ClosePort(207), 0);
        worker.join();
        pty.Read(4096, 1ms);
    }
}

TEST(VastrelPty, OnePortOneUser) {
    TPty pty(208);
    ASSERT_NE(Open(208), -1);
    EXPECT_EQ(Open(208), -1);
    EXPECT_EQ(Open(0x00010000u | 208), -1);  // the same port, by its low 16 bits
    EXPECT_NE(ClosePort(208), 0);
    EXPECT_NE(Open(208), -1);  // free again once closed
    EXPECT_NE(ClosePort(0xFFFF0000u | 208), 0);
    EXPECT_EQ(SendPort(208, "x", 1), 0);  // closed by the call above
}

TEST(VastrelPty, TwoPortNumbersOnOneDeviceAreOneUser) {
    // Also for root, whom a terminal's exclusive mode does not keep out.
    TPty pty(213);
    setenv("VASTREL_COM214", pty.Slave().c_str(), 1);
    ASSERT_NE(Open(213), -1);
    EXPECT_EQ(Open(214), -1);
    EXPECT_EQ(Open(214), -1);  // the refused open left the first user's hold in place
    EXPECT_NE(ClosePort(213), 0);
    EXPECT_NE(Open(214), -1);
    EXPECT_EQ(Open(213), -1);
    EXPECT_NE(ClosePort(214), 0);
    unsetenv("VASTREL_COM214");
}

TEST(VastrelPty, MissingDevicesDoNotOpen) {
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
    EXPECT_EQ(Open(0), -1);  // there is no COM0
}

TEST(VastrelPty, CallsOnAPortNotOpen) {
    uint8_t b = 0;
    EXPECT_EQ(SetupPort(4001, 512, 512), 0);
    EXPECT_EQ(PurgePort(4001, 10), 0);
    EXPECT_EQ(SendPort(4001, "x", 1), 0);
    EXPECT_EQ(ReceivePort(4001, &b, 1), 0);
    EXPECT_NE(ClosePort(4001), 0);  // not open counts as closed
}

TEST(VastrelPty, PortsWorkInParallel) {
    // Two printers, each answering every byte with its complement, each driven by its own
    // thread; one of them is closed and reopened half-way while the other keeps going.
    constexpr int Rounds = 200;
    TPty a(209), b(210);
    ASSERT_NE(Open(209, 2000), -1);
    ASSERT_NE(Open(210, 2000), -1);
    auto run = [](uint16_t port, const TPty& pty, std::atomic<int>& good) {
        for (int i = 0; i < Rounds; ++i) {
            const uint8_t out = static_cast<uint8_t>(i + port);
            if (SendPort(port, &out, 1) != 1)
                continue;
            if (pty.Read(1) != std::vector<uint8_t>{out})
                continue;
            pty.Write({static_cast<uint8_t>(~out)});
            uint8_t in = 0;
            if (ReceivePort(port, &in, 1) != 0 && in == static_cast<uint8_t>(~out))
                ++good;
            if (port == 210 && i == Rounds / 2) {
                ClosePort(port);
                SetWaitTimeout(2000);
                OpenPort(port, Access, 0, 0x81, 0, 1);
            }
        }
    };
    std::atomic<int> goodA{0}, goodB{0};
    std::thread ta(run, 209, std::cref(a), std::ref(goodA));
    std::thread tb(run, 210, std::cref(b), std::ref(goodB));
    ta.join();
    tb.join();
    EXPECT_EQ(goodA, Rounds);
    EXPECT_EQ(goodB, Rounds);
    EXPECT_NE(ClosePort(209), 0);
    EXPECT_NE(ClosePort(210), 0);
}
