/*
 * Loads the library with dlopen and serves it by polling the descriptor it hands out, dispatching
 * on the calling thread once that is readable.
 */
#include <dlfcn.h>
#include <poll.h>

#include "Host.h"

namespace kestrane::e2e {

bool THost::LoadModule() {
    FModule = dlopen(KESTRANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return FModule != nullptr;
}

void* THost::Resolve(const char* name) {
    return dlsym(FModule, name);
}

void THost::Unload() {
    if (FModule == nullptr)
        return;
    dlclose(FModule);
    FModule = nullptr;
}

void THost::ServeOnce(int ms) {
    pollfd p{FDispatchFd(), POLLIN, 0};
    if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN))
        FDispatch();
}

bool THost::LibraryMapped() {
    // RTLD_NOLOAD succeeds only if the library is already mapped, but still takes a reference,
    // which dlclose gives back.
    void* probe = dlopen(KESTRANE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (probe == nullptr)
        return false;
    dlclose(probe);
    return true;
}

}  // namespace kestrane::e2e
