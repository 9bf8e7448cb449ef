// Windows: the seven are imports of Vastrel.dll, bound by the system loader with this DLL.
// DescribePort is looked up in that same module: a site's own Vastrel.dll may lack it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "device/SerialApi.h"

namespace kestrane {

const TSerialApi& VastrelSerialApi() {
    static const TSerialApi Api = {&::SetWaitTimeout, &::OpenPort,       &::SetupPort,
                                   &::PurgePort,      &::SendPort,       &::ReceivePort,
                                   &::ClosePort,      &ApplyLineSettings};
    return Api;
}

bool DescribeSerialPort(uint16_t port, char* out, size_t size) {
    using TDescribePort = int32_t(VASTREL_CALL*)(uint32_t, char*, uint32_t);
    if (size == 0)
        return false;
    // The module our imports were bound to, loaded for as long as we are.
    const HMODULE library = GetModuleHandleW(L"Vastrel.dll");
    if (library == nullptr)
        return false;
    const auto describe = reinterpret_cast<TDescribePort>(
        reinterpret_cast<void*>(GetProcAddress(library, "DescribePort")));
    if (describe == nullptr)
        return false;
    return describe(port, out, static_cast<uint32_t>(size < UINT32_MAX ? size : UINT32_MAX)) != 0;
}

void ReleaseSerialLibrary() {}

}  // namespace kestrane
