// Linux: libVastrel.so.0 beside the object that holds the driver (libKestrane.so.0 in the
// build tree, an install prefix or a package), opened RTLD_LOCAL so that its names never enter
// the global scope and nothing there is consulted for ours.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>

#include "device/SerialApi.h"
#include "trace/Trace.h"

namespace kestrane {

namespace {

constexpr const char* SerialLibraryName = "libVastrel.so.0";

// Stand-ins while no library is bound: a port that cannot be opened, and nothing in flight.
// (Linux has one calling convention: they fit the table as they are.)
int32_t UnboundSetWaitTimeout(int32_t) {
    return 1;
}
int32_t UnboundOpenPort(uint32_t port, int32_t, int32_t, int32_t, int32_t, int32_t) {
    KTRACE("OpenPort(COM%u) -> -1: the serial library %s is not loaded", port & 0xFFFF,
           SerialLibraryName);
    return -1;
}
int32_t UnboundSetupPort(uint32_t, int32_t, int32_t) {
    return 0;
}
int32_t UnboundPurgePort(uint32_t, int32_t) {
    return 0;
}
int32_t UnboundSendPort(uint32_t, const void*, int32_t) {
    return 0;
}
int32_t UnboundReceivePort(uint32_t, void*, uint32_t) {
    return 0;
}
int32_t UnboundClosePort(uint32_t) {
    return 1;  // a port that is not open counts as closed
}

constexpr TSerialApi Unbound = {&UnboundSetWaitTimeout, &UnboundOpenPort,  &UnboundSetupPort,
                                &UnboundPurgePort,      &UnboundSendPort,  &UnboundReceivePort,
                                &UnboundClosePort,      &ApplyLineSettings};

// Constant-initialised and without destructors: the table outlives every static destructor
// that might still reach a worker at process exit.
TSerialApi GApi = Unbound;
using TDescribePort = int32_t (*)(uint32_t port, char* text, uint32_t size);
std::atomic<TDescribePort> GDescribe{nullptr};  // optional: a site's own library lacks it
void* GLibrary = nullptr;
bool GBound = false;  // tried, successfully or not

std::string LibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr)
        return SerialLibraryName;
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string(SerialLibraryName)
                                      : self.substr(0, slash + 1) + SerialLibraryName;
}

template <typename F>
bool Take(void* library, const char* name, F& slot) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        KTRACE("serial library lacks %s: %s", name, dlerror());
        return false;
    }
    slot = reinterpret_cast<F>(address);
    return true;
}

void Bind() {
    const std::string path = LibraryPath();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        KTRACE("serial library not loaded: %s", dlerror());
        return;
    }
    TSerialApi api = Unbound;
    // All seven or none: a partial library would fail in the middle of a job.
    int missing = 0;
    missing += !Take(library, "SetWaitTimeout", api.SetWaitTimeout);
    missing += !Take(library, "OpenPort", api.OpenPort);
    missing += !Take(library, "SetupPort", api.SetupPort);
    missing += !Take(library, "PurgePort", api.PurgePort);
    missing += !Take(library, "SendPort", api.SendPort);
    missing += !Take(library, "ReceivePort", api.ReceivePort);
    missing += !Take(library, "ClosePort", api.ClosePort);
    if (missing != 0) {
        KTRACE("serial library %s is incomplete; not used", path.c_str());
        dlclose(library);
        return;
    }
    // The two optional ones: without them the status exchange falls back on ReceivePort.
    api.ReceivePortWithin =
        reinterpret_cast<decltype(api.ReceivePortWithin)>(dlsym(library, "ReceivePortWithin"));
    api.PortUnsent = reinterpret_cast<decltype(api.PortUnsent)>(dlsym(library, "PortUnsent"));
    GLibrary = library;
    GApi = api;
    GDescribe = reinterpret_cast<TDescribePort>(dlsym(library, "DescribePort"));
    KTRACE("serial library %s bound", path.c_str());
}

}  // namespace

const TSerialApi& VastrelSerialApi() {
    if (!GBound) {
        GBound = true;
        Bind();
    }
    return GApi;
}

bool DescribeSerialPort(uint16_t port, char* out, size_t size) {
    const TDescribePort describe = GDescribe.load();
    if (describe == nullptr || size == 0)
        return false;
    return describe(port, out, static_cast<uint32_t>(size < UINT32_MAX ? size : UINT32_MAX)) != 0;
}

void ReleaseSerialLibrary() {
    GDescribe = nullptr;
    GApi = Unbound;
    if (GLibrary != nullptr)
        dlclose(GLibrary);
    GLibrary = nullptr;
}

}  // namespace kestrane
