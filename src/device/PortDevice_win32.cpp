#include "device/PortDevice.h"

#include <cstdio>

namespace kestrane {

void PortDeviceName(uint16_t Port, char* Out, size_t Size) {
    if (Size == 0)
        return;
    std::snprintf(Out, Size, "\\\\.\\COM%u", unsigned(Port));
}

}  // namespace kestrane
