// Linux: a non-blocking descriptor together with a wake-up eventfd of its own, the step that
// every descriptor-backed device shares (a tty, a socket, a USB printer's character device).
// Every wait is a poll() on both: Abort writes the eventfd, since close() would not wake a
// poll() that another thread has in progress on the descriptor.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>

#include <cstdint>

#include "TDevice.h"

namespace vastrel {

class TPollLink {
  public:
    TPollLink() = default;
    ~TPollLink();
    TPollLink(const TPollLink&) = delete;
    TPollLink& operator=(const TPollLink&) = delete;

    // Takes the descriptor over and makes the wake-up; false (errno set) when it cannot.
    bool Attach(int fd);
    int Fd() const { return FFd; }

    // One step: tries move() (one non-blocking read, write, recv or send, returning its bytes
    // or -1 with errno) and waits with poll() for the events whenever it would block. An end of
    // stream on a receive (move() returns 0) and a hang-up that leaves no error of its own fail
    // with endError.
    template <typename Move>
    TStep Step(bool receiving, TClock::time_point deadline, int endError, Move move);

    void Abort();
    bool Aborted() const;

  private:
    enum class TWait { Ready, HungUp, TimedOut, Aborted, Failed };
    TWait Wait(short events, TClock::time_point deadline) const;

    int FFd = -1;
    int FWake = -1;
};

template <typename Move>
TStep TPollLink::Step(bool receiving, TClock::time_point deadline, int endError, Move move) {
    bool hungUp = false;
    for (;;) {
        if (Aborted())
            return {0, TStepEnd::Aborted, 0};
        const ssize_t n = move();
        if (n > 0)
            return {static_cast<uint32_t>(n), TStepEnd::Moved, 0};
        if (n == 0 && receiving)
            return {0, TStepEnd::Failed, endError};
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return {0, TStepEnd::Failed, errno};
        if (hungUp)  // and still nothing to say why: the line is gone
            return {0, TStepEnd::Failed, endError};
        switch (Wait(receiving ? POLLIN : POLLOUT, deadline)) {
            case TWait::Ready:
                break;
            case TWait::HungUp:
                hungUp = true;  // the next try reports the system's own reason
                break;
            case TWait::TimedOut:
                return {0, TStepEnd::TimedOut, 0};
            case TWait::Aborted:
                return {0, TStepEnd::Aborted, 0};
            case TWait::Failed:
                return {0, TStepEnd::Failed, errno};
        }
    }
}

}  // namespace vastrel
