// Linux: a non-blocking stream socket, its waits those of TPollLink.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "PortConfig.h"
#include "SystemError.h"
#include "TPollLink_posix.h"
#include "TTcpDevice.h"
#include "TcpConnect.h"
#include "Vastrel.h"

namespace vastrel {

namespace {

// A peer that vanished is noticed after about 30 s of silence plus three unanswered probes.
constexpr int KeepIdleSeconds = 30;
constexpr int KeepIntervalSeconds = 5;
constexpr int KeepCount = 3;

int MillisecondsLeft(TClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void SetOption(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

// One non-blocking connect, bounded by the deadline; the connected socket or -1 with errno.
int ConnectOne(const addrinfo& ai, TClock::time_point deadline) {
    const int fd =
        socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0)
        return -1;
    if (connect(fd, ai.ai_addr, ai.ai_addrlen) == 0)
        return fd;
    int error = errno;
    if (error == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int n = 0;
        do {
            n = poll(&p, 1, MillisecondsLeft(deadline));
        } while (n < 0 && errno == EINTR);
        socklen_t len = sizeof error;
        if (n == 0)
            error = ETIMEDOUT;
        else if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        if (n > 0 && error == 0)
            return fd;
    }
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

struct TTcpDevice::TConnection {
    TPollLink Link;
    // The error that ended the connection (the peer closed it, or it failed); 0 while it
    // stands. Every later step fails with it.
    std::atomic<int> Ended{0};

    template <typename Move>
    TStep Step(bool receiving, TClock::time_point deadline, Move move) {
        if (const int ended = Ended.load(); ended != 0)
            return {0, TStepEnd::Failed, ended};
        const TStep step = Link.Step(receiving, deadline, ErrorFor(TFailure::PeerClosed), move);
        if (step.End == TStepEnd::Failed) {
            int expected = 0;
            Ended.compare_exchange_strong(expected, step.Error);
        }
        return step;
    }
};

TTcpDevice::TTcpDevice(std::unique_ptr<TConnection> connection)
    : FConnection(std::move(connection)) {}
TTcpDevice::~TTcpDevice() = default;

std::unique_ptr<TDevice> TTcpDevice::Open(const std::string& path, int& error) {
    const auto address = ParseTcpPath(path);
    if (!address) {
        error = ErrorFor(TFailure::BadArgument);
        return nullptr;
    }
    auto connection = std::make_unique<TConnection>();
    const int fd = ConnectFirst(
        *address, TClock::now() + ConnectBound, -1, ConnectOne, [] { return errno; },
        {EHOSTUNREACH, ETIMEDOUT}, error);
    if (fd < 0)
        return nullptr;
    if (!connection->Link.Attach(fd)) {
        error = errno;
        return nullptr;
    }
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KeepIdleSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KeepIntervalSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, KeepCount);
    // A status request is two bytes that must go out now, not wait for the last job's ACK.
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    return std::make_unique<TTcpDevice>(std::move(connection));
}

int32_t TTcpDevice::Handle() const {
    return FConnection->Link.Fd();
}

bool TTcpDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;
}

bool TTcpDevice::Purge(uint32_t flags) {
    // Bytes already sent cannot be called back from a socket: only the receive clear counts.
    if ((flags & VastrelPurgeRxclear) == 0)
        return true;
    uint8_t discard[512];
    const auto now = TClock::now();  // no waiting: what has arrived, and nothing more
    for (;;) {
        const TStep step = FConnection->Step(true, now, [&] {
            return recv(FConnection->Link.Fd(), discard, sizeof discard, MSG_DONTWAIT);
        });
        if (step.End == TStepEnd::Moved)
            continue;
        if (step.End == TStepEnd::Failed) {
            SetSystemError(step.Error);
            return false;
        }
        return true;
    }
}

TStep TTcpDevice::Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->Step(false, deadline, [&] {
        return send(FConnection->Link.Fd(), data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

TStep TTcpDevice::Read(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->Step(
        true, deadline, [&] { return recv(FConnection->Link.Fd(), data, count, MSG_DONTWAIT); });
}

void TTcpDevice::Abort() {
    FConnection->Link.Abort();
}

bool TTcpDevice::Aborted() const {
    return FConnection->Link.Aborted();
}

std::optional<uint32_t> TTcpDevice::Unsent() const {
    // Not yet sent plus sent but not acknowledged: the printer has taken only what it
    // acknowledged, and a printer with a full input buffer acknowledges nothing more.
    int queued = 0;
    if (ioctl(FConnection->Link.Fd(), SIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return static_cast<uint32_t>(queued);
}

}  // namespace vastrel
