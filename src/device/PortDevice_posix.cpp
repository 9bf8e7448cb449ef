/*
 * Fills the caller's buffer from the first source that has an answer.
 */
#include "device/PortDevice.h"

#include <cstdio>
#include <cstdlib>

#include "device/SerialApi.h"

namespace kestrane {

void PortDeviceName(uint16_t port, char* out, size_t size) {
    // With size 0, out is left untouched.
    if (size == 0 || DescribeSerialPort(port, out, size))
        return;
    char variable[32];
    std::snprintf(variable, sizeof variable, "VASTREL_COM%u", unsigned(port));
    const char* path = std::getenv(variable);
    // An empty variable counts as unset, so port 3 then gives /dev/ttyS2.
    if (path != nullptr && *path != '\0')
        std::snprintf(out, size, "%s", path);
    else
        std::snprintf(out, size, "/dev/ttyS%d", int(port) - 1);
}

}  // namespace kestrane
