// Linux: a non-blocking stream socket, every wait a poll() on it together with an eventfd of
// the connection's own that Abort writes (close() would not wake a poll() in progress).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "PortConfig.h"
#include "TTcpDevice.h"
#include "TcpConnect.h"

namespace vastrel {

namespace {

// PurgeComm's receive-clear bit; transmitted bytes cannot be called back from a socket.
constexpr uint32_t PurgeRxClear = 0x0008;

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
    int Fd = -1;
    int Wake = -1;
    // The peer closed the connection or it failed: no later call succeeds.
    std::atomic<bool> Broken{false};

    ~TConnection() {
        if (Fd >= 0)
            close(Fd);
        if (Wake >= 0)
            close(Wake);
    }

    bool Usable() const {
        pollfd p = {Wake, POLLIN, 0};
        return !Broken.load() && poll(&p, 1, 0) == 0;
    }

    // Whether the socket is ready for events before the deadline (not aborted, no error).
    bool WaitFor(short events, TClock::time_point deadline) {
        for (;;) {
            const int left = MillisecondsLeft(deadline);
            pollfd fds[2] = {{Wake, POLLIN, 0}, {Fd, events, 0}};
            const int n = poll(fds, 2, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || fds[0].revents != 0)
                return false;
            if (fds[1].revents & events)
                return true;
            if (fds[1].revents != 0) {
                Broken = true;
                return false;
            }
        }
    }

    // Moves until Count bytes went, the deadline passed, the connection ended or Abort;
    // transfer(done) is one send or recv from offset done.
    template <typename Transfer>
    uint32_t TransferAll(uint32_t count, bool receiving, TClock::time_point deadline,
                         Transfer transfer) {
        uint32_t done = 0;
        while (done < count && Usable()) {
            const ssize_t n = transfer(done);
            if (Moved(n, receiving))
                done += static_cast<uint32_t>(n);
            else if (Broken.load() ||
                     (errno != EINTR && !WaitFor(receiving ? POLLIN : POLLOUT, deadline)))
                break;
        }
        return done;
    }

    // Bytes of one recv or send; false when the connection ended or failed.
    bool Moved(ssize_t n, bool receiving) {
        if (n > 0)
            return true;
        if ((n == 0 && receiving) || (n < 0 && errno != EAGAIN && errno != EINTR))
            Broken = true;
        return false;
    }
};

TTcpDevice::TTcpDevice(std::unique_ptr<TConnection> connection)
    : FConnection(std::move(connection)) {}
TTcpDevice::~TTcpDevice() = default;

std::unique_ptr<TDevice> TTcpDevice::Open(const std::string& path) {
    const auto address = ParseTcpPath(path);
    if (!address) {
        errno = EINVAL;
        return nullptr;
    }
    auto connection = std::make_unique<TConnection>();
    int error = 0;
    connection->Fd = ConnectFirst(
        *address, TClock::now() + ConnectBound, -1, ConnectOne, [] { return errno; },
        {EHOSTUNREACH, ETIMEDOUT}, error);
    if (connection->Fd < 0) {
        errno = error;
        return nullptr;
    }
    SetOption(connection->Fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(connection->Fd, IPPROTO_TCP, TCP_KEEPIDLE, KeepIdleSeconds);
    SetOption(connection->Fd, IPPROTO_TCP, TCP_KEEPINTVL, KeepIntervalSeconds);
    SetOption(connection->Fd, IPPROTO_TCP, TCP_KEEPCNT, KeepCount);
    // A status request is two bytes that must go out now, not wait for the last job's ACK.
    SetOption(connection->Fd, IPPROTO_TCP, TCP_NODELAY, 1);
    connection->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection->Wake < 0)
        return nullptr;
    return std::make_unique<TTcpDevice>(std::move(connection));
}

int32_t TTcpDevice::Handle() const {
    return FConnection->Fd;
}

bool TTcpDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;
}

bool TTcpDevice::Purge(uint32_t flags) {
    if ((flags & PurgeRxClear) == 0)
        return true;
    uint8_t discard[512];
    while (FConnection->Moved(recv(FConnection->Fd, discard, sizeof discard, MSG_DONTWAIT), true)) {
    }
    return !FConnection->Broken.load();
}

uint32_t TTcpDevice::Send(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->TransferAll(count, false, deadline, [&](uint32_t done) {
        return send(FConnection->Fd, data + done, count - done, MSG_NOSIGNAL);
    });
}

uint32_t TTcpDevice::Receive(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FConnection->TransferAll(count, true, deadline, [&](uint32_t done) {
        return recv(FConnection->Fd, data + done, count - done, MSG_DONTWAIT);
    });
}

void TTcpDevice::Abort() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(FConnection->Wake, &one, sizeof one);
}

}  // namespace vastrel
