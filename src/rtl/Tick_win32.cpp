/*
 * Forwards tick and sleep directly to the Windows API calls.
 */
#include "WindowsApi_win32.h"

#include "rtl/Tick.h"

namespace kestrane::rtl {

uint32_t SystemTickCount() {
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

}  // namespace kestrane::rtl
