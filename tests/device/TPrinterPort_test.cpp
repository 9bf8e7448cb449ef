// The port object against the scripted serial library: a close from another thread waits for
// the call in flight and lets no later call through, and every failed call is traced with the
// system's error.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "FakeSerial.h"
#include "device/TPrinterPort.h"
#include "rtl/Diagnostics.h"
#include "trace/Trace.h"

#ifdef _WIN32
#include "WindowsApi_win32.h"
#endif

using namespace kestrane;
using namespace kestrane::test;
using namespace std::chrono_literals;

namespace {

void SetSystemError(int32_t code) {
#ifdef _WIN32
    SetLastError(static_cast<DWORD>(code));
#else
    errno = code;
#endif
}

// A line that fails every transfer with a system error of its own.
constexpr int32_t SendError = 32;  // any code will do: the trace must carry it
constexpr int32_t ReceiveError = 5;
int32_t VASTREL_CALL FailingSend(uint32_t, const void*, int32_t) {
    SetSystemError(SendError);
    return 0;
}
int32_t VASTREL_CALL FailingReceive(uint32_t, void*, uint32_t) {
    SetSystemError(ReceiveError);
    return 0;
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PrinterPortTest : public ::testing::Test {
  protected:
    TFakeSerial& FSerial = TFakeSerial::Get();
    void SetUp() override { FSerial.Reset(); }
    void TearDown() override { FSerial.HoldReceives = false; }
};

}  // namespace

// The race RemovePrinter must win: the worker is inside a status exchange when the owner
// thread closes the port. The close returns only once that call has left, and nothing of the
// old object reaches the serial library afterwards, while a new object on the same number
// works.
TEST_F(PrinterPortTest, ACloseFromOutsideWaitsForTheCallInFlightAndLetsNoneAfter) {
    TPrinterPort port(FSerial.Api(), 3);
    ASSERT_TRUE(port.Open());
    FSerial.HoldReceives = true;
    std::thread worker([&] {
        uint16_t status = 0;
        port.Transact(status);
    });
    while (!FSerial.Receiving())
        std::this_thread::sleep_for(1ms);
    // The serial library would end the call on ClosePort; the fake lets it go a little later.
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        FSerial.HoldReceives = false;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.CloseFromOutside(5000));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(FSerial.Receiving());
    EXPECT_GE(waited, 150ms);
    EXPECT_TRUE(port.Released());
    const size_t calls = FSerial.Calls().size();
    uint16_t status = 0;
    const uint8_t bytes[] = {0x41};
    EXPECT_FALSE(port.Send(bytes, 1));
    EXPECT_EQ(port.Transact(status), TPrinterPort::TAnswer::SendFailed);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(FSerial.Calls().size(), calls);  // not one call of the old object got through
    worker.join();
    release.join();

    TPrinterPort next(FSerial.Api(), 3);
    ASSERT_TRUE(next.Open());
    EXPECT_EQ(next.Transact(status), TPrinterPort::TAnswer::Answered);
    EXPECT_TRUE(next.Send(bytes, 1));
}

// An open that cannot be ended from outside: the close does not wait for it, the port stays
// unreleased while it runs, and the open closes the port again itself when it returns.
TEST_F(PrinterPortTest, AnOpenUnderWayClosesThePortItselfWhenItReturns) {
    TPrinterPort port(FSerial.Api(), 4);
    FSerial.HoldOpens = true;
    bool opened = true;
    std::thread worker([&] { opened = port.Open(); });
    while (!FSerial.Opening())
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(port.CloseFromOutside(5000));  // returns at once: an open is in flight
    EXPECT_FALSE(port.Released());
    FSerial.HoldOpens = false;
    worker.join();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(port.Released());
    EXPECT_EQ(FSerial.Count("close"), 1u);
}

// Each failed transfer leaves a line with what the call returned and the system's error.
TEST_F(PrinterPortTest, FailedCallsAreTracedWithTheSystemError) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrane-port-errors-" + std::to_string(std::rand()) + ".log");
    trace::TSettings settings;
    settings.Path = file.string();
    trace::Start(settings);
    TSerialApi api = FSerial.Api();
    api.SendPort = &FailingSend;
    api.ReceivePort = &FailingReceive;
    TPrinterPort port(api, 5);
    ASSERT_TRUE(port.Open());
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_FALSE(port.Send(bytes, 3));
    uint16_t status = 0;
    EXPECT_EQ(port.Transact(status), TPrinterPort::TAnswer::SendFailed);
    TSerialApi silent = FSerial.Api();
    silent.ReceivePort = &FailingReceive;
    TPrinterPort other(silent, 6);
    ASSERT_TRUE(other.Open());
    EXPECT_EQ(other.Transact(status), TPrinterPort::TAnswer::Silent);
    ASSERT_TRUE(trace::Stop(true));
    const std::string all = ReadAll(file);
    char sendLine[96];
    std::snprintf(sendLine, sizeof sendLine, "SendPort -> 0 of 3 bytes, system error %d",
                  SendError);
    char requestLine[96];
    std::snprintf(requestLine, sizeof requestLine, "SendPort -> 0 of 2 bytes, system error %d",
                  SendError);
    char receiveLine[96];
    std::snprintf(receiveLine, sizeof receiveLine, "ReceivePort -> 0 of 1 bytes, system error %d",
                  ReceiveError);
    EXPECT_NE(all.find(sendLine), std::string::npos) << all;
    EXPECT_NE(all.find(requestLine), std::string::npos) << all;
    EXPECT_NE(all.find(receiveLine), std::string::npos) << all;
    EXPECT_NE(all.find("COM6 ("), std::string::npos) << all;  // the device's name with it
    std::filesystem::remove(file);
}
