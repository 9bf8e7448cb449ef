// Threads and open handles (descriptors) of this process, to show that an unloaded library
// left nothing running or open.
#pragma once

#include <chrono>
#include <cstddef>

namespace kestrane::e2e {

size_t ThreadCount();
size_t HandleCount();

// A thread that has left our code may still be on its way out of the system's for a moment
// (under Wine it shows in the process for up to about 100 ms after it was joined).

// The thread count once it has held still for `quiet`, waiting no longer than `timeout`.
size_t SteadyThreadCount(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                         std::chrono::milliseconds timeout = std::chrono::seconds(3));
// The thread count once it has come down to `expected`, or after `timeout`.
size_t ThreadCountDownTo(size_t expected,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace kestrane::e2e
