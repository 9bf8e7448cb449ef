/*
 * Blocks the stop signals, makes them readable through a descriptor, and restores the earlier mask
 * at the end.
 */
#include "session/StopSignals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

TStopSignals::TStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stop, &FPrevious) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigprocmask");
    }
    FFd.Reset(signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!FFd.Valid()) {
        // Saved because the next call may change errno.
        const int error = errno;
        sigprocmask(SIG_SETMASK, &FPrevious, nullptr);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
    signal(SIGPIPE, SIG_IGN);
}

int TStopSignals::Take() {
    signalfd_siginfo info{};
    // The descriptor does not block: with no signal waiting the read fails at once and 0 is
    // returned.
    if (::read(FFd.Get(), &info, sizeof info) != sizeof info) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

TStopSignals::~TStopSignals() {
    FFd.Reset();
    sigprocmask(SIG_SETMASK, &FPrevious, nullptr);
}

}  // namespace vprinter
