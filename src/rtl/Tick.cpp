#include "rtl/Tick.h"

#include <atomic>

namespace kestrane::rtl {

namespace {
std::atomic<TTickSource> g_source{nullptr};
}

uint32_t TickCount() {
    const TTickSource source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? source() : SystemTickCount();
}

TTickSource SetTickSource(TTickSource source) {
    return g_source.exchange(source, std::memory_order_acq_rel);
}

}  // namespace kestrane::rtl
