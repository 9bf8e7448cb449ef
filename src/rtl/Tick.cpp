/*
 * Reads ticks through one replaceable atomic function pointer; while it is null, the system's
 * counter answers.
 */
#include "rtl/Tick.h"

#include <atomic>

namespace kestrane::rtl {

namespace {
std::atomic<TTickSource> GSource{nullptr};
}

uint32_t TickCount() {
    // Loaded once, so the null test and the call use the same pointer.
    const TTickSource source = GSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : SystemTickCount();
}

TTickSource SetTickSource(TTickSource source) {
    return GSource.exchange(source, std::memory_order_acq_rel);
}

}  // namespace kestrane::rtl
