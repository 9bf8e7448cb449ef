#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "common/TSyncHelper.h"
#include "rtl/Thread.h"

namespace kestrane {

TSyncHelper::TSyncHelper() {
    FNative = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FNative < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    rtl::SetWakeMainThread(this, &TSyncHelper::WakeMain);
    rtl::AttachOwnerThread();
}

TSyncHelper::~TSyncHelper() {
    // Released first so that no worker waits on a loop that will never be woken again.
    rtl::ReleaseAllSynchronize();
    rtl::ClearWakeMainThread();
    close(EventFd());
}

void TSyncHelper::WakeMain(void* self) {
    // One count per request; the counter cannot overflow in practice, so the result is not
    // looked at (a full counter is readable anyway).
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(static_cast<TSyncHelper*>(self)->EventFd(), &one, 8);
}

int TSyncHelper::EventFd() const {
    return static_cast<int>(FNative);
}

int TSyncHelper::Dispatch() {
    if (!rtl::IsOwnerThread()) {
        return -1;
    }
    // Readiness is cleared before the queue is taken: a request queued after the read writes
    // the descriptor again, and one queued before it is in the queue taken below, so no
    // request is left without a readable descriptor. (A request that slips in between is
    // served now and leaves the descriptor readable for a drain that finds nothing.)
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(EventFd(), &count, sizeof count);
    return rtl::RunSynchronizeQueue(0);
}

}  // namespace kestrane
