// The device a COM number stands for, so that the trace can name it: what the loaded serial
// library says (its DescribePort: a device path such as /dev/ttyS2 or \\.\COM3, or a network
// address tcp://HOST:PORT as configured); for a site's own serial library that cannot say,
// "\\.\COMn" on Windows, and on Linux the path in VASTREL_COM<n>, else /dev/ttyS<n-1>. Only
// for the reader of the trace: the serial library itself decides what it opens.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrane {

// Always terminated; cut to size.
void PortDeviceName(uint16_t port, char* out, size_t size);

}  // namespace kestrane
