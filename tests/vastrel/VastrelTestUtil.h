// What the serial library's suites share: opening a port as the driver does, and the clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "device/SerialApi.h"

using TClock = std::chrono::steady_clock;

inline int64_t MsBetween(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

constexpr int32_t Access = static_cast<int32_t>(0xC0000000u);

// Opens COM<port> the way the driver does, with a wait time-out of the test's choice.
inline int32_t Open(uint32_t port, int32_t timeoutMs = 30000) {
    SetWaitTimeout(timeoutMs);
    return OpenPort(port, Access, 0, 0x81, 0, 1);
}
