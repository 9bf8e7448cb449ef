// DLL entry. DLL_PROCESS_DETACH runs under the loader lock: nothing here may wait for a
// thread handle. At process exit (reserved non-null) the system has already ended every other
// thread, perhaps holding one of our locks: then nothing is touched, the system reclaims all.
#include "WindowsApi_win32.h"

#include "Library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            DisableThreadLibraryCalls(instance);
            kestrane::LibraryLoad();
            break;
        case DLL_PROCESS_DETACH:
            if (reserved == nullptr)
                kestrane::LibraryUnload();
            break;
        default:
            break;
    }
    return TRUE;
}
