/*
 * Couples a descriptor with an eventfd so that a wait on the first can be ended through the
 * second. Nothing here reads the eventfd back, so one Abort ends every later Wait too.
 */
#include "TPollLink_posix.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace vastrel {

TPollLink::~TPollLink() {
    if (FFd >= 0)
        close(FFd);
    if (FWake >= 0)
        close(FWake);
}

bool TPollLink::Attach(int fd) {
    // Stored before eventfd can fail: the destructor closes fd even when this returns false.
    FFd = fd;
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return FWake >= 0;
}

void TPollLink::Abort() {
    const uint64_t one = 1;
    const int saved = errno;  // Abort runs beside calls whose errors count
    [[maybe_unused]] const ssize_t n = write(FWake, &one, sizeof one);
    errno = saved;
}

bool TPollLink::Aborted() const {
    pollfd fd = {FWake, POLLIN, 0};
    const int saved = errno;
    const bool aborted = poll(&fd, 1, 0) > 0;
    errno = saved;
    return aborted;
}

TPollLink::TWait TPollLink::Wait(short events, TClock::time_point deadline) const {
    for (;;) {
        // Rounded up: 0.3 ms left polls for 1 ms instead of timing out early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        pollfd fds[2] = {{FWake, POLLIN, 0}, {FFd, events, 0}};
        const int n = poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return TWait::Failed;
        if (fds[0].revents != 0)
            return TWait::Aborted;
        // Tested before the hang-up, so bytes that arrived ahead of it are still read.
        if (fds[1].revents & events)
            return TWait::Ready;
        if (fds[1].revents != 0)
            return TWait::HungUp;  // hang-up or error: the next call says which
        // Judged by the time left before poll(), so a deadline already past still gets one look
        // without waiting.
        if (left <= 0)
            return TWait::TimedOut;
    }
}

}  // namespace vastrel
