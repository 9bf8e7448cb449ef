/*
 * Keeps the library's error in errno, which each thread has for itself, and gives every failure
 * that no system call reported a distinct errno code.
 */
#include <cerrno>

#include "SystemError.h"

namespace vastrel {

int SystemError() {
    return errno;
}

void SetSystemError(int code) {
    errno = code;
}

int ErrorFor(TFailure failure) {
    switch (failure) {
        case TFailure::TimedOut:
            return ETIMEDOUT;
        case TFailure::Aborted:
            return ECANCELED;
        case TFailure::NotOpen:
            return EBADF;
        case TFailure::InUse:
            return EBUSY;
        case TFailure::BadArgument:
            return EINVAL;
        case TFailure::NoDevice:
            return ENOTTY;
        case TFailure::PeerClosed:
            return EPIPE;
        case TFailure::LineDropped:
            return EIO;
    }
    // Only a value outside the enumeration gets here.
    return EIO;
}

}  // namespace vastrel
