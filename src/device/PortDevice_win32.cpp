#include "device/PortDevice.h"

#include <cstdio>

namespace kestrane {

void PortDeviceName(uint16_t port, char* out, size_t size) {
    if (size == 0)
        return;
    std::snprintf(out, size, "\\\\.\\COM%u", unsigned(port));
}

}  // namespace kestrane
