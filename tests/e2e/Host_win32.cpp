/*
 * Loads the driver DLL, looks up its functions and unloads it through the one handle in FModule,
 * which is null after a failed load or an unload, and runs the message loop in which the library's
 * window gets its messages.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "Host.h"

namespace kestrane::e2e {

bool Host::LoadModule() {
    FModule = reinterpret_cast<void*>(LoadLibraryA("Kestrane.dll"));
    return FModule != nullptr;
}

void* Host::Resolve(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(FModule), name));
}

void Host::Unload() {
    if (FModule == nullptr)
        return;
    FreeLibrary(static_cast<HMODULE>(FModule));
    FModule = nullptr;
}

void Host::ServeOnce(int ms) {
    // An ordinary message loop: the library's hidden window receives its wake-ups here.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(ms), QS_ALLINPUT);
    MSG msg;
    // Drains the queue without blocking, so a quiet call ends after about ms.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool Host::LibraryMapped() {
    return GetModuleHandleA("Kestrane.dll") != nullptr;
}

}  // namespace kestrane::e2e
