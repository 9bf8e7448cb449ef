/*
 * Counts this process's threads in a system snapshot and asks Windows for its handle count.
 */
#include "WindowsApi_win32.h"
#include <tlhelp32.h>

#include "ProcessCounts.h"

namespace kestrane::e2e {

size_t ThreadCount() {
    // This snapshot spans every process whatever id is passed, hence the owner check below.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set.
    entry.dwSize = sizeof entry;
    size_t n = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &entry); ok; ok = Thread32Next(snap, &entry))
        n += entry.th32OwnerProcessID == self;
    CloseHandle(snap);
    return n;
}

size_t HandleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

}  // namespace kestrane::e2e
