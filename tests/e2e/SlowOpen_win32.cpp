// Windows: the serial library's import of CreateFileW is pointed at ours, which holds the
// armed open and then calls the system's. The library is loaded anew for every test host, so
// each arming points the import again.
#include "WindowsApi_win32.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "SlowOpen.h"

namespace {

using TCreateFileW = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);

// Guards GPath and GHoldMs, which the arming thread writes and the opening thread reads; an empty
// GPath means no open is armed.
std::mutex GLock;
std::wstring GPath;
int GHoldMs = 0;
std::atomic<bool> GEntered{false};
// Read by the hook without the lock, and set before the import is redirected, so the hook has a
// function to call.
std::atomic<TCreateFileW> GSystem{nullptr};

HANDLE WINAPI HeldCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templ) {
    int holdMs = 0;
    {
        // Released before the sleep, so that opens of other ports are not held up meanwhile.
        std::lock_guard<std::mutex> lock(GLock);
        if (!GPath.empty() && name != nullptr && GPath == name) {
            holdMs = GHoldMs;
            // Disarms at the first match: a second open of the same port goes straight through.
            GPath.clear();
        }
    }
    if (holdMs > 0) {
        // Set before the sleep, so a test can see the open has begun while it is still waiting.
        GEntered = true;
        Sleep(DWORD(holdMs));
    }
    return GSystem.load()(name, access, share, security, disposition, flags, templ);
}

// Points module's import of function (from dll) at hook; false when it has none.
bool PointImport(HMODULE module, const char* dll, const char* function, void* hook) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // Offsets in a loaded image count from its base: base 0x10000000 and offset 0x2000 give
    // 0x10002000.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0)
            continue;
        // Two parallel arrays: names keeps what was imported, slots holds the addresses the loader
        // filled in. The name at index 3 thus identifies the slot at index 3.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries a number in place of a name's offset, so following it
            // would read a bogus address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD old = 0;
            // The page may be read-only once the loader is done, and writing the slot would then
            // fault.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &old))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace kestrane::e2e {

void SlowOpenArm(int port, int ms) {
    // Taken from kernel32 itself, not from the import slot: after an earlier arming that slot may
    // already hold the hook, which would then call itself without end.
    GSystem = reinterpret_cast<TCreateFileW>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateFileW")));
    const HMODULE serial = GetModuleHandleW(L"Vastrel.dll");
    if (serial == nullptr || !PointImport(serial, "kernel32.dll", "CreateFileW",
                                          reinterpret_cast<void*>(&HeldCreateFileW)))
        return;  // nothing held: the test sees no open enter
    std::lock_guard<std::mutex> lock(GLock);
    // Port 3 gives \\.\COM3; the hook compares the whole string exactly, including case.
    GPath = L"\\\\.\\COM" + std::to_wstring(port);
    GHoldMs = ms;
    GEntered = false;
}

bool SlowOpenEntered() {
    return GEntered.load();
}

}  // namespace kestrane::e2e
