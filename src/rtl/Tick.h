// The 32-bit millisecond tick counter (wraps after about 49.7 days) and Sleep. Tests replace
// the tick source to drive time, including across the wrap; production reads the system's.
#pragma once

#include <cstdint>

namespace kestrane::rtl {

using TTickSource = uint32_t (*)();

// Current tick of the active source.
uint32_t TickCount();

// The system's own tick: GetTickCount on Windows, a monotonic clock on Linux.
uint32_t SystemTickCount();

// Installs a tick source (nullptr: the system's) and returns the one it replaces.
TTickSource SetTickSource(TTickSource source);

// Elapsed milliseconds from start to now, modulo 2^32, so that a wrap does no harm.
inline uint32_t TicksSince(uint32_t start, uint32_t now) {
    return now - start;
}

void SleepMs(uint32_t ms);

}  // namespace kestrane::rtl
