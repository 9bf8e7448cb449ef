// The two exports of the Linux build that let the host's own event loop serve the workers'
// owner-thread steps.
#include "common/TSyncHelper.h"
#include "driver/Guard.h"
#include "kestrane.h"
#include "trace/Trace.h"

using namespace kestrane;

extern "C" {

int32_t KestraneDispatchFd(void) {
    const TSyncHelper* helper = SyncHelper();
    return helper != nullptr ? helper->EventFd() : -1;
}

int32_t KestraneDispatch(void) {
    // Steps keep their own failures; nothing else may reach the host.
    const int32_t ran = Guarded(
        [] {
            TSyncHelper* helper = SyncHelper();
            return helper != nullptr ? helper->Dispatch() : -1;
        },
        -1);
    if (ran < 0)
        KTRACE("KestraneDispatch() -> -1: not on the owner thread (or no dispatcher)");
    return ran;
}

}  // extern "C"
