#include "TPrinterEnd.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "device/SerialApi.h"

namespace kestrane::test {

const TTransport Transport = {
    .MissingPort = 199,
    .SendCanBlock = false,
    .TimeoutSlackMs = 10,
    .ParallelRounds = 50,
    .SettleMs = 100,
    .DevicePathsConfigurable = false,
    .DefaultName = [](uint16_t port) { return "\\\\.\\COM" + std::to_string(port); }};

void SetEnvironment(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());  // an empty value removes it
}

// Winsock's codes by number: <winsock2.h> would have to come before this file's <windows.h>.
const TErrorCodes Codes = {.TimedOut = 1460,      // ERROR_TIMEOUT
                           .Aborted = 995,        // ERROR_OPERATION_ABORTED
                           .NotOpen = 6,          // ERROR_INVALID_HANDLE
                           .InUse = 5,            // ERROR_ACCESS_DENIED
                           .BadArgument = 87,     // ERROR_INVALID_PARAMETER
                           .Missing = 2,          // ERROR_FILE_NOT_FOUND
                           .Reset = 10054,        // WSAECONNRESET
                           .PeerClosed = 10101};  // WSAEDISCON

namespace {

// "41:42 43:44": the driver's end, then the printer's end, of each pair.
std::vector<std::pair<uint16_t, uint16_t>> Pairs() {
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    const char* text = std::getenv("KESTRANE_TEST_COM_PAIRS");
    unsigned a = 0, b = 0;
    int used = 0;
    while (text && std::sscanf(text, " %u:%u%n", &a, &b, &used) == 2) {
        pairs.emplace_back(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
        text += used;
    }
    return pairs;
}

// The far port waits this long per byte, so that Read can keep to its own time.
constexpr int32_t ByteWaitMs = 100;

}  // namespace

// The far COM port of a pair, opened through the serial library for the test's lifetime.
struct TPrinterEnd::TImpl {
    uint16_t Port = 0;
    uint16_t Far = 0;
    bool Opened = false;
};

TPrinterEnd::TPrinterEnd(int line) : FImpl(std::make_unique<TImpl>()) {
    const auto pairs = Pairs();
    if (pairs.size() <= static_cast<size_t>(line)) {
        ADD_FAILURE() << "no COM pair " << line << ": run through serial_wine.sh";
        return;
    }
    FImpl->Port = pairs[static_cast<size_t>(line)].first;
    FImpl->Far = pairs[static_cast<size_t>(line)].second;
    SetWaitTimeout(ByteWaitMs);
    FImpl->Opened = OpenPort(FImpl->Far, static_cast<int32_t>(0xC0000000u), 0, 0x81, 0, 1) != -1;
    if (!FImpl->Opened)
        ADD_FAILURE() << "COM" << FImpl->Far << " does not open";
}

TPrinterEnd::~TPrinterEnd() {
    if (FImpl->Opened)
        ClosePort(FImpl->Far);
}

uint16_t TPrinterEnd::Port() const {
    return FImpl->Port;
}

void TPrinterEnd::Write(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(SendPort(FImpl->Far, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> TPrinterEnd::Read(size_t count, std::chrono::milliseconds within) const {
    using TClock = std::chrono::steady_clock;
    std::vector<uint8_t> got;
    const auto end = TClock::now() + within;
    while (got.size() < count && TClock::now() < end) {
        uint8_t b = 0;
        if (ReceivePort(FImpl->Far, &b, 1) != 0)
            got.push_back(b);
    }
    return got;
}

}  // namespace kestrane::test
