// The system's error that a failed export leaves for its caller: errno on Linux, the thread's
// last error on Windows (where Winsock's errors are the same slot). A device step records the
// code where the failure happened; the export sets it last, after every clean-up call that
// could overwrite it.
#pragma once

namespace vastrel {

// Failures that no system call reported itself, in the platform's own codes.
enum class TFailure {
    TimedOut,  // the wait ran out with nothing moving
    Aborted,   // ClosePort from another thread, or the library's end
    NotOpen,   // the port is not open here
    InUse,     // the port is open here already
    BadArgument,
    NoDevice,     // the device is no terminal / no port
    PeerClosed,   // the network printer closed the connection
    LineDropped,  // the serial line hung up without an error of its own
};

int SystemError();
void SetSystemError(int code);
int ErrorFor(TFailure failure);

}  // namespace vastrel
