// Linux: the printer-class device node (/dev/usb/lpN), non-blocking, its waits those of
// TPollLink. The kernel lets one opener have the device at a time (EBUSY for another).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "SystemError.h"
#include "TPollLink_posix.h"
#include "TUsbDevice.h"
#include "UsbQuery.h"
#include "Vastrel.h"

namespace vastrel {

struct TUsbDevice::TImpl {
    TPollLink Link;
};

TUsbDevice::TUsbDevice(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TUsbDevice::~TUsbDevice() = default;

std::unique_ptr<TDevice> TUsbDevice::Open(const std::string& configured, int& error) {
    const TUsbResolution resolution = ResolveUsbPath(configured, ConfiguredUsbRoots());
    switch (resolution.Outcome) {
        case TUsbOutcome::Found:
            break;
        case TUsbOutcome::NoneMatches:
            error = ENODEV;
            return nullptr;
        case TUsbOutcome::SeveralMatch:
            error = ENOTUNIQ;
            return nullptr;
        case TUsbOutcome::BadName:
            error = EINVAL;
            return nullptr;
    }
    auto impl = std::make_unique<TImpl>();
    const int fd = open(resolution.Node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !impl->Link.Attach(fd)) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<TUsbDevice>(std::move(impl));
}

std::string TUsbDevice::Describe(const std::string& configured) {
    return ResolveUsbPath(configured, ConfiguredUsbRoots()).Text;
}

int32_t TUsbDevice::Handle() const {
    return FImpl->Link.Fd();
}

bool TUsbDevice::Setup(uint32_t /*InQueue*/, uint32_t /*OutQueue*/) {
    return true;  // the device has no queues to size
}

bool TUsbDevice::Purge(uint32_t flags) {
    if ((flags & VastrelPurgeRxclear) == 0)
        return true;
    uint8_t discard[512];
    for (;;) {
        const ssize_t n = read(FImpl->Link.Fd(), discard, sizeof discard);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        SetSystemError(errno);  // unplugged: ENODEV
        return false;
    }
}

// A hang-up without an error of its own is an unplugged printer.
TStep TUsbDevice::Write(const uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->Link.Step(false, deadline, ENODEV,
                            [&] { return write(FImpl->Link.Fd(), data, count); });
}

TStep TUsbDevice::Read(uint8_t* data, uint32_t count, TClock::time_point deadline) {
    return FImpl->Link.Step(true, deadline, ENODEV, [&]() -> ssize_t {
        const ssize_t n = read(FImpl->Link.Fd(), data, count);
        if (n != 0)
            return n;
        // A transfer that came back empty is no end of stream here: the printer has
        // nothing to say yet, and the next wait is for its next transfer.
        errno = EAGAIN;
        return -1;
    });
}

void TUsbDevice::Abort() {
    FImpl->Link.Abort();
}

bool TUsbDevice::Aborted() const {
    return FImpl->Link.Aborted();
}

}  // namespace vastrel
