// Threads and open handles (descriptors) of this process, to show that an unloaded library
// left nothing running or open.
#pragma once

#include <cstddef>

namespace kestrane::e2e {

size_t ThreadCount();
size_t HandleCount();

}  // namespace kestrane::e2e
