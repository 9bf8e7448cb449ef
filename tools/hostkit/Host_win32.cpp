#include "WindowsApi_win32.h"

#include <cstdio>

#include "Host.h"

namespace kestrane::e2e {

namespace {

// A fault on any thread (say, one still running in the library after it was unloaded) ends
// the test program at once, saying where, instead of waiting for a debugger until the test's
// time-out. Written straight to the handle, not through stdio, whose locks the faulting
// thread may hold.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* info) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "unhandled exception %08lx at %p\n",
                                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                                info->ExceptionRecord->ExceptionAddress);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(n > 0 ? n : 0), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

const LPTOP_LEVEL_EXCEPTION_FILTER GPreviousFilter = SetUnhandledExceptionFilter(&EndOnFault);

}  // namespace

bool THost::LoadModule() {
    FModule = reinterpret_cast<void*>(LoadLibraryA("Kestrane.dll"));
    return FModule != nullptr;
}

void* THost::Resolve(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(FModule), name));
}

void THost::Unload() {
    if (FModule == nullptr)
        return;
    FreeLibrary(static_cast<HMODULE>(FModule));
    FModule = nullptr;
}

void THost::ServeOnce(int ms) {
    // An ordinary message loop: the library's hidden window receives its wake-ups here.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(ms), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool THost::LibraryMapped() {
    return GetModuleHandleA("Kestrane.dll") != nullptr;
}

}  // namespace kestrane::e2e
