// Windows: the seven are imports of Vastrel.dll, bound by the system loader with this DLL.
// DescribePort, ReceivePortWithin and PortUnsent are looked up in that same module: a site's
// own Vastrel.dll may lack them.
#include "WindowsApi_win32.h"

#include "device/SerialApi.h"

namespace kestrane {

namespace {

// An export of the Vastrel.dll our imports were bound to (loaded for as long as we are), or
// null when that library lacks it.
template <typename F>
F Optional(const char* name) {
    const HMODULE library = GetModuleHandleW(L"Vastrel.dll");
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

TSerialApi Bound() {
    TSerialApi api = {&::SetWaitTimeout, &::OpenPort,    &::SetupPort, &::PurgePort,
                      &::SendPort,       &::ReceivePort, &::ClosePort, &ApplyLineSettings};
    api.ReceivePortWithin = Optional<decltype(api.ReceivePortWithin)>("ReceivePortWithin");
    api.PortUnsent = Optional<decltype(api.PortUnsent)>("PortUnsent");
    return api;
}

}  // namespace

const TSerialApi& VastrelSerialApi() {
    static const TSerialApi Api = Bound();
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
