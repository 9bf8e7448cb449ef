// The serial library's contract, as the driver relies on it, on both transports: each test
// drives the driver's end of a line through Vastrel and plays the printer on the other end
// (TPrinterEnd). The checks that only one platform can make are in Vastrel_test_<platform>.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "TPrinterEnd.h"
#include "VastrelTestUtil.h"
#include "device/OpenComPort.h"
#include "rtl/Diagnostics.h"

using namespace std::chrono_literals;
using kestrane::test::TPrinterEnd;
using kestrane::test::Transport;

namespace {

std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> v(256);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

bool RefuseLineSettings(int32_t) {
    return false;
}

}  // namespace

TEST(VastrelLine, RefusedSettingsLeaveThePortFree) {
    TPrinterEnd printer(0);
    kestrane::TSerialApi api = kestrane::VastrelSerialApi();
    api.ApplyLineSettings = &RefuseLineSettings;
    EXPECT_FALSE(kestrane::OpenComPort(api, printer.Port()));
    // Had OpenComPort left it open, the library would refuse this second open.
    EXPECT_NE(Open(printer.Port()), -1);
    EXPECT_NE(ClosePort(printer.Port()), 0);
}

TEST(VastrelLine, BytesCrossUnchangedBothWays) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    ASSERT_TRUE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), port));
    const std::vector<uint8_t> all = AllByteValues();  // LF, CR, XON, XOFF, ^C, NUL, 0xFF ...
    // Garbage in the upper half of the port slot must not matter.
    EXPECT_EQ(SendPort(0xBEEF0000u | port, all.data(), 256), 256);
    EXPECT_EQ(printer.Read(257, 300ms), all);  // and nothing more

    printer.Write(all);
    std::vector<uint8_t> got(256, 0xAA);
    EXPECT_NE(ReceivePort(0x12340000u | port, got.data(), 256), 0);
    EXPECT_EQ(got, all);

    // An answer that comes in two pieces is waited for whole.
    std::thread answering([&] {
        printer.Write({0x10});
        std::this_thread::sleep_for(50ms);
        printer.Write({0x20, 0x30});
    });
    uint8_t answer[3] = {};
    EXPECT_NE(ReceivePort(port, answer, 3), 0);
    answering.join();
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 3), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelLine, PurgeDiscardsPendingInput) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    ASSERT_NE(Open(port, 300), -1);
    printer.Write({'o', 'l', 'd'});
    // Let it reach the port's input queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(Transport.SettleMs));
    EXPECT_NE(PurgePort(port, 10), 0);
    printer.Write({'N'});
    uint8_t b = 0;
    EXPECT_NE(ReceivePort(port, &b, 1), 0);
    EXPECT_EQ(b, 'N');
    EXPECT_EQ(ReceivePort(port, &b, 1), 0);  // nothing else came
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelLine, SilentPrinterTimesOut) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    ASSERT_NE(Open(port, 200), -1);
    uint8_t b = 0x55;
    const auto start = TClock::now();
    EXPECT_EQ(ReceivePort(port, &b, 1), 0);
    const int64_t ms = MsBetween(start, TClock::now());
    EXPECT_GE(ms, 200 - Transport.TimeoutSlackMs);
    EXPECT_LT(ms, 1500);  // a busy machine may be late; a wrong time-out is 30 s
    EXPECT_EQ(b, 0x55);
    std::printf("[ timing ] silent receive with 200 ms time-out returned after %lld ms\n",
                static_cast<long long>(ms));
    // The time-out belongs to the port: a later SetWaitTimeout changes only the next open.
    SetWaitTimeout(30000);
    const auto again = TClock::now();
    EXPECT_EQ(ReceivePort(port, &b, 1), 0);
    EXPECT_LT(MsBetween(again, TClock::now()), 1500);
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelLine, AfterASilentWaitTheNextWaitsAreShortUntilAByteArrives) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    ASSERT_NE(Open(port, 4000), -1);
    uint8_t b = 0;
    auto timed = [&b, port](int32_t expect) {
        const auto start = TClock::now();
        EXPECT_EQ(ReceivePort(port, &b, 1), expect);
        return MsBetween(start, TClock::now());
    };
    const int64_t first = timed(0);
    const int64_t silent = timed(0);
    printer.Write({0x12});
    const int64_t answered = timed(1);
    EXPECT_EQ(b, 0x12);
    const int64_t restored = timed(0);
    std::printf(
        "[ timing ] waits with a 4000 ms time-out: %lld, silent %lld, answered %lld, "
        "after the answer %lld ms\n",
        static_cast<long long>(first), static_cast<long long>(silent),
        static_cast<long long>(answered), static_cast<long long>(restored));
    EXPECT_GE(first, 4000 - Transport.TimeoutSlackMs);
    EXPECT_GE(silent, 2000 - Transport.TimeoutSlackMs);
    EXPECT_LT(silent, 3500);
    EXPECT_LT(answered, 1000);
    EXPECT_GE(restored, 4000 - Transport.TimeoutSlackMs);  // a byte gave the full wait back
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelLine, CloseFromAnotherThreadAbortsBlockedCalls) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    struct TBlocked {
        const char* Name;
        bool Send;
    };
    // The receive three times over: each close must let go of the device for the next open.
    const TBlocked calls[] = {{"receive", false},
                              {"receive again", false},
                              {"receive a third time", false},
                              {"send", true}};
    for (const TBlocked& c : calls) {
        if (c.Send && !Transport.SendCanBlock)
            continue;
        SCOPED_TRACE(c.Name);
        ASSERT_NE(Open(port), -1);  // 30 s time-out
        // The far end reads nothing, so a big enough send fills the line and blocks.
        std::vector<uint8_t> data(c.Send ? 1 << 20 : 1, 0x41);
        std::atomic<int32_t> result{-7};
        TClock::time_point returned;
        std::thread worker([&] {
            result = c.Send ? SendPort(port, data.data(), static_cast<int32_t>(data.size()))
                            : ReceivePort(port, data.data(), 1);
            returned = TClock::now();
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(result, -7) << "the call should still be blocked";
        const auto closing = TClock::now();
        EXPECT_NE(ClosePort(port), 0);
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
        printer.Read(1 << 20, 100ms);  // drain what a send got out
    }
    // And the port opens again at once: the close really let go of the device.
    EXPECT_NE(Open(port), -1);
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelLine, OnePortOneUser) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    ASSERT_NE(Open(port), -1);
    EXPECT_EQ(Open(port), -1);
    EXPECT_EQ(Open(0x00010000u | port), -1);  // the same port, by its low 16 bits
    EXPECT_NE(ClosePort(port), 0);
    EXPECT_NE(Open(port), -1);  // free again once closed
    EXPECT_NE(ClosePort(0xFFFF0000u | port), 0);
    EXPECT_EQ(SendPort(port, "x", 1), 0);  // closed by the call above
}

TEST(VastrelLine, MissingPortDoesNotOpen) {
    const uint16_t missing = Transport.MissingPort;
    EXPECT_EQ(Open(missing), -1);
    EXPECT_FALSE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), missing));
    EXPECT_EQ(Open(0), -1);  // there is no COM0
}

TEST(VastrelLine, CallsOnAPortNotOpen) {
    const uint16_t missing = Transport.MissingPort;
    uint8_t b = 0;
    EXPECT_EQ(SetupPort(missing, 512, 512), 0);
    EXPECT_EQ(PurgePort(missing, 10), 0);
    EXPECT_EQ(SendPort(missing, "x", 1), 0);
    EXPECT_EQ(ReceivePort(missing, &b, 1), 0);
    EXPECT_NE(ClosePort(missing), 0);  // not open counts as closed
}

TEST(VastrelLine, PortsWorkInParallel) {
    // Two printers, each answering every byte with its complement, each driven by its own
    // thread; the second is closed and reopened half-way while the first keeps going.
    const int rounds = Transport.ParallelRounds;
    TPrinterEnd a(0), b(1);
    ASSERT_NE(Open(a.Port(), 2000), -1);
    ASSERT_NE(Open(b.Port(), 2000), -1);
    auto run = [rounds](const TPrinterEnd& printer, bool reopen, std::atomic<int>& good) {
        const uint16_t port = printer.Port();
        for (int i = 0; i < rounds; ++i) {
            const uint8_t out = static_cast<uint8_t>(i + port);
            if (SendPort(port, &out, 1) != 1)
                continue;
            if (printer.Read(1) != std::vector<uint8_t>{out})
                continue;
            printer.Write({static_cast<uint8_t>(~out)});
            uint8_t in = 0;
            if (ReceivePort(port, &in, 1) != 0 && in == static_cast<uint8_t>(~out))
                ++good;
            if (reopen && i == rounds / 2) {
                ClosePort(port);
                SetWaitTimeout(2000);
                OpenPort(port, Access, 0, 0x81, 0, 1);
            }
        }
    };
    std::atomic<int> goodA{0}, goodB{0};
    const auto start = TClock::now();
    std::thread ta(run, std::cref(a), false, std::ref(goodA));
    std::thread tb(run, std::cref(b), true, std::ref(goodB));
    ta.join();
    tb.join();
    EXPECT_EQ(goodA, rounds);
    EXPECT_EQ(goodB, rounds);
    std::printf("[ timing ] %d exchanges on each of two lines in %lld ms\n", rounds,
                static_cast<long long>(MsBetween(start, TClock::now())));
    EXPECT_NE(ClosePort(a.Port()), 0);
    EXPECT_NE(ClosePort(b.Port()), 0);
}

namespace {

using kestrane::test::Codes;

// The system's error right after the call, as the driver reads it.
template <typename Call>
int ErrorAfter(Call call, int32_t expect) {
    kestrane::rtl::ClearSystemError();
    EXPECT_EQ(call(), expect);
    return kestrane::rtl::LastSystemError();
}

}  // namespace

TEST(VastrelErrors, EachFailureLeavesItsOwnSystemError) {
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    const uint16_t missing = Transport.MissingPort;
    uint8_t b = 0;
    // Not open yet.
    EXPECT_EQ(ErrorAfter([&] { return SendPort(port, "x", 1); }, 0), Codes.NotOpen);
    EXPECT_EQ(ErrorAfter([&] { return ReceivePort(port, &b, 1); }, 0), Codes.NotOpen);
    EXPECT_EQ(ErrorAfter([&] { return PurgePort(port, 10); }, 0), Codes.NotOpen);
    EXPECT_EQ(ErrorAfter([&] { return SetupPort(port, 512, 512); }, 0), Codes.NotOpen);
    EXPECT_EQ(ErrorAfter([&] { return Open(missing); }, -1), Codes.Missing);
    EXPECT_EQ(ErrorAfter([&] { return Open(0); }, -1), Codes.BadArgument);

    ASSERT_NE(Open(port, 200), -1);
    EXPECT_EQ(ErrorAfter([&] { return Open(port); }, -1), Codes.InUse);
    EXPECT_EQ(ErrorAfter([&] { return ReceivePort(port, nullptr, 1); }, 0), Codes.BadArgument);
    EXPECT_EQ(ErrorAfter([&] { return SendPort(port, nullptr, 1); }, 0), Codes.BadArgument);
    EXPECT_EQ(ErrorAfter([&] { return ReceivePort(port, &b, 1); }, 0), Codes.TimedOut);
    // A call that ClosePort ends from another thread.
    ASSERT_NE(ClosePort(port), 0);
    ASSERT_NE(Open(port), -1);
    std::atomic<int> aborted{-1};
    std::thread reader([&] { aborted = ErrorAfter([&] { return ReceivePort(port, &b, 1); }, 0); });
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(ClosePort(port), 0);
    reader.join();
    EXPECT_EQ(aborted, Codes.Aborted);
    EXPECT_EQ(ErrorAfter([&] { return SendPort(port, "x", 1); }, 0), Codes.NotOpen);
}

TEST(VastrelDescribe, NamesWhatAComNumberStandsFor) {
    const uint16_t port = 4077;
    const std::string variable = "VASTREL_COM" + std::to_string(port);
    struct TCase {
        const char* Name;
        const char* Configured;  // nullptr: nothing configured
        int32_t Result;
        std::string Text;
    };
    const TCase cases[] = {
        {"the platform's name", nullptr, 2, Transport.DefaultName(port)},
        {"a network printer", "tcp://kitchen-2:9100", 1, "tcp://kitchen-2:9100"},
        {"a network printer, port left out", "tcp://10.0.0.7", 1, "tcp://10.0.0.7"},
        {"a device path", "/dev/pts/7", Transport.DevicePathsConfigurable ? 1 : 2,
         Transport.DevicePathsConfigurable ? "/dev/pts/7" : Transport.DefaultName(port)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        kestrane::test::SetEnvironment(variable, c.Configured != nullptr ? c.Configured : "");
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(DescribePort(port, text, sizeof text), c.Result);
        EXPECT_EQ(std::string(text), c.Text);
        // The upper half of the slot does not count; the text is cut to size and terminated.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(DescribePort(0xBEEF0000u | port, text, 6), c.Result);
        EXPECT_EQ(std::string(text), c.Text.substr(0, 5));
        EXPECT_EQ(text[6], 'x');  // nothing written past the size
        EXPECT_EQ(DescribePort(port, text, 1), c.Result);
        EXPECT_EQ(text[0], '\0');
        EXPECT_EQ(DescribePort(port, nullptr, 0), c.Result);  // only the answer
    }
    kestrane::test::SetEnvironment(variable, "");
    char text[16] = "untouched";
    EXPECT_EQ(DescribePort(0, text, sizeof text), 0);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(DescribePort(0xFFFF0000u, text, sizeof text), 0);  // port 0 by its low 16 bits
    kestrane::rtl::ClearSystemError();
    EXPECT_EQ(DescribePort(port, nullptr, 8), 0);
    EXPECT_EQ(kestrane::rtl::LastSystemError(), Codes.BadArgument);
    // It opens nothing: the port is as free as before.
    EXPECT_EQ(SendPort(port, "x", 1), 0);
}
