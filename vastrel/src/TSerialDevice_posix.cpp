// Linux: a tty in raw mode, non-blocking, its waits those of TPollLink.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "SystemError.h"
#include "TPollLink_posix.h"
#include "TSerialDevice.h"
#include "Vastrel.h"

namespace vastrel {

struct TSerialDevice::TImpl {
    TPollLink Link;
    bool Exclusive = false;  // exclusive mode is the device's, not the descriptor's: ours to undo

    ~TImpl() {
        if (Link.Fd() >= 0 && Exclusive)
            // Exclusive mode outlives this descriptor while anyone else holds the device
            // open (a virtual printer may hold a pty's slave); it must not lock us out later.
            ioctl(Link.Fd(), TIOCNXCL);
    }
};

TSerialDevice::TSerialDevice(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TSerialDevice::~TSerialDevice() = default;

std::unique_ptr<TDevice> TSerialDevice::Open(const std::string& path, uint32_t /*Access*/,
                                             uint32_t /*Share*/, int& error) {
    auto impl = std::make_unique<TImpl>();
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (!impl->Link.Attach(fd)) {
        error = errno;
        return nullptr;
    }
    if (!isatty(fd)) {
        error = ErrorFor(TFailure::NoDevice);
        return nullptr;
    }
    // Keep other openers of the same device out, as Windows does for a COM port. Exclusive
    // mode does not hold against root; the lock does, against everyone who asks for it (two
    // COM numbers that name one device, another instance of this library).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? ErrorFor(TFailure::InUse) : errno;
        return nullptr;
    }
    impl->Exclusive = ioctl(fd, TIOCEXCL) == 0;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error = errno;
        return nullptr;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<TSerialDevice>(std::move(impl));
}

int32_t TSerialDevice::Handle() const {
    return FImpl->Link.Fd();
}

bool TSerialDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;  // the kernel sizes a tty's queues itself
}

bool TSerialDevice::Purge(uint32_t flags) {
    bool ok = true;
    int error = 0;
    if ((flags & VastrelPurgeRxclear) && tcflush(FImpl->Link.Fd(), TCIFLUSH) != 0) {
        ok = false;
        error = errno;
    }
    if ((flags & VastrelPurgeTxclear) && tcflush(FImpl->Link.Fd(), TCOFLUSH) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok)
        SetSystemError(error);
    return ok;
}

// A tty whose far end is gone reads as an end of file or hangs up: the line dropped.
TStep TSerialDevice::Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->Link.Step(false, deadline, ErrorFor(TFailure::LineDropped),
                            [&] { return write(FImpl->Link.Fd(), data, count); });
}

TStep TSerialDevice::Read(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->Link.Step(true, deadline, ErrorFor(TFailure::LineDropped),
                            [&] { return read(FImpl->Link.Fd(), data, count); });
}

void TSerialDevice::Abort() {
    FImpl->Link.Abort();
}

bool TSerialDevice::Aborted() const {
    return FImpl->Link.Aborted();
}

std::optional<uint32_t> TSerialDevice::Unsent() const {
    int queued = 0;
    if (ioctl(FImpl->Link.Fd(), TIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return static_cast<uint32_t>(queued);
}

}  // namespace vastrel
