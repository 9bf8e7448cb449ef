/*
 * Blocks the three signals before opening the descriptor that reports them, so none can arrive in
 * between with its default effect; the destructor goes in reverse, closing the descriptor before
 * the old mask returns.
 */
#include "StopSignals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

StopSignals::StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stop, &previous_) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigprocmask");
    }
    fd_.Reset(signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_.Valid()) {
        // Saved first, because restoring the mask may overwrite errno.
        const int error = errno;
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
        throw std::system_error(error, std::generic_category(), "signalfd");
    }
    signal(SIGPIPE, SIG_IGN);
}

int StopSignals::Take() {
    signalfd_siginfo info{};
    // With nothing queued the non-blocking read fails at once, giving 0.
    if (::read(fd_.Get(), &info, sizeof info) != sizeof info) {
        return 0;
    }
    return static_cast<int>(info.ssi_signo);
}

StopSignals::~StopSignals() {
    fd_.Reset();
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vprinter
