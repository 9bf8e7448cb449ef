#include "device/PortDevice.h"

#include <cstdio>
#include <cstdlib>

namespace kestrane {

void PortDeviceName(uint16_t Port, char* Out, size_t Size) {
    if (Size == 0)
        return;
    char variable[32];
    std::snprintf(variable, sizeof variable, "VASTREL_COM%u", unsigned(Port));
    const char* path = std::getenv(variable);
    if (path != nullptr && *path != '\0')
        std::snprintf(Out, Size, "%s", path);
    else
        std::snprintf(Out, Size, "/dev/ttyS%d", int(Port) - 1);
}

}  // namespace kestrane
