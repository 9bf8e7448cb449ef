/*
 * Keeps the library's error in the calling thread's last-error slot and maps each failure that no
 * system call reported to a Windows or Winsock code.
 */
#include "WindowsApi_win32.h"
#include <winsock2.h>

#include "SystemError.h"

namespace vastrel {

int SystemError() {
    return static_cast<int>(GetLastError());
}

// A code read by SystemError survives the trip through int and back to DWORD unchanged.
void SetSystemError(int code) {
    SetLastError(static_cast<DWORD>(code));
}

int ErrorFor(TFailure failure) {
    switch (failure) {
        case TFailure::TimedOut:
            return ERROR_TIMEOUT;
        case TFailure::Aborted:
            return ERROR_OPERATION_ABORTED;
        case TFailure::NotOpen:
            return ERROR_INVALID_HANDLE;
        case TFailure::InUse:
            return ERROR_ACCESS_DENIED;  // what the system says of a COM port open elsewhere
        case TFailure::BadArgument:
            return ERROR_INVALID_PARAMETER;
        case TFailure::NoDevice:
            return ERROR_BAD_DEVICE;
        case TFailure::PeerClosed:
            return WSAEDISCON;
        case TFailure::LineDropped:
            return ERROR_DEVICE_NOT_CONNECTED;
    }
    // Used by none of the cases above, so it marks a value outside the enumeration.
    return ERROR_GEN_FAILURE;
}

}  // namespace vastrel
