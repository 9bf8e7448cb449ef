// DLL entry. At FreeLibrary the driver that uses us has stopped its callers. At process exit
// (reserved non-null) the system has already ended the other threads, perhaps inside a call
// and holding a lock: then nothing is touched.
#include "WindowsApi_win32.h"

#include "TPortTable.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        vastrel::FinishPorts();
    return TRUE;
}
