// The device a COM number stands for, as the serial library finds it, so that the trace can
// name it: "\\.\COM3" on Windows; on Linux the path in VASTREL_COM<n>, else /dev/ttyS<n-1>.
// Only for the reader of the trace: the serial library itself decides what it opens (a
// maker's own library in its place may decide differently).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane {

// Always terminated; cut to size.
void PortDeviceName(uint16_t port, char* out, size_t size);

}  // namespace kestrane
