// Linux: a tty in raw mode, non-blocking, with every wait a poll() on the tty together with
// an eventfd of the port's own. Abort writes the eventfd: close() alone would not wake a
// poll() that another thread has in progress on the descriptor.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "PortConfig.h"
#include "TDevice.h"
#include "TTcpDevice.h"
#include "Vastrel.h"

namespace vastrel {

namespace {

std::string DevicePath(uint16_t port) {
    const std::string name = "VASTREL_COM" + std::to_string(port);
    if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') {
        return path;
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

enum class TWait { Ready, TimedOut, Aborted, Failed };

}  // namespace

struct TDevice::TImpl {
    int Fd = -1;
    int Wake = -1;
    bool Exclusive = false;  // exclusive mode is the device's, not the descriptor's: ours to undo

    ~TImpl() {
        if (Fd >= 0 && Exclusive)
            // Exclusive mode outlives this descriptor while anyone else holds the device
            // open (a virtual printer may hold a pty's slave); it must not lock us out later.
            ioctl(Fd, TIOCNXCL);
        if (Fd >= 0)
            close(Fd);
        if (Wake >= 0)
            close(Wake);
    }

    TWait Wait(short events, TClock::time_point deadline) const {
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
            pollfd fds[2] = {{Wake, POLLIN, 0}, {Fd, events, 0}};
            const int n = poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return TWait::Failed;
            if (fds[0].revents != 0)
                return TWait::Aborted;
            if (fds[1].revents & events)
                return TWait::Ready;
            if (fds[1].revents != 0)
                return TWait::Failed;  // hang-up or error
            if (left <= 0)
                return TWait::TimedOut;
        }
    }

    bool Aborted() const {
        pollfd fd = {Wake, POLLIN, 0};
        return poll(&fd, 1, 0) > 0;
    }
};

TDevice::TDevice(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TDevice::TDevice() = default;
TDevice::~TDevice() = default;

std::unique_ptr<TDevice> TDevice::Open(uint16_t port, uint32_t /*Access*/, uint32_t /*Share*/) {
    if (const std::string configured = ConfiguredPath(port); IsTcpPath(configured))
        return TTcpDevice::Open(configured);
    auto impl = std::make_unique<TImpl>();
    impl->Fd = open(DevicePath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (impl->Fd < 0 || !isatty(impl->Fd))
        return nullptr;
    // Keep other openers of the same device out, as Windows does for a COM port. Exclusive
    // mode does not hold against root; the lock does, against everyone who asks for it (two
    // COM numbers that name one device, another instance of this library).
    if (flock(impl->Fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    impl->Exclusive = ioctl(impl->Fd, TIOCEXCL) == 0;
    termios tio{};
    if (tcgetattr(impl->Fd, &tio) != 0)
        return nullptr;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(impl->Fd, TCSANOW, &tio) != 0)
        return nullptr;
    impl->Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->Wake < 0)
        return nullptr;
    return std::make_unique<TDevice>(std::move(impl));
}

int32_t TDevice::Handle() const {
    return FImpl->Fd;
}

bool TDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;  // the kernel sizes a tty's queues itself
}

bool TDevice::Purge(uint32_t flags) {
    bool ok = true;
    if (flags & VastrelPurgeRxclear)
        ok = tcflush(FImpl->Fd, TCIFLUSH) == 0 && ok;
    if (flags & VastrelPurgeTxclear)
        ok = tcflush(FImpl->Fd, TCOFLUSH) == 0 && ok;
    return ok;
}

uint32_t TDevice::Send(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    uint32_t done = 0;
    while (done < count && !FImpl->Aborted()) {
        const ssize_t n = write(FImpl->Fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN) {
            break;
        } else if (FImpl->Wait(POLLOUT, deadline) != TWait::Ready) {
            break;
        }
    }
    return done;
}

uint32_t TDevice::Receive(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    uint32_t done = 0;
    while (done < count && !FImpl->Aborted()) {
        const ssize_t n = read(FImpl->Fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno != EAGAIN) {
            break;  // 0: the far end hung up
        } else if (FImpl->Wait(POLLIN, deadline) != TWait::Ready) {
            break;
        }
    }
    return done;
}

void TDevice::Abort() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(FImpl->Wake, &one, sizeof one);
}

}  // namespace vastrel
