/*
 * Formats a name itself when the serial library gives none.
 */
#include "device/PortDevice.h"

#include <cstdio>

#include "device/SerialApi.h"

namespace kestrane {

void PortDeviceName(uint16_t port, char* out, size_t size) {
    if (size == 0 || DescribeSerialPort(port, out, size))
        return;
    // Once the escapes are resolved, port 12 gives \\.\COM12.
    std::snprintf(out, size, "\\\\.\\COM%u", unsigned(port));
}

}  // namespace kestrane
