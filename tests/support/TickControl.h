// A controllable tick source for tests: install on construction, restore on destruction.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtl/Tick.h"

namespace kestrane::test {

// The tick is one static value shared by all instances, because the installed Read function has no
// object to work from. Each instance restores the source it displaced, so nested ones must end in
// reverse order.
class TTickControl {
  public:
    explicit TTickControl(uint32_t start) : FPrevious(rtl::SetTickSource(&Read)) { Now() = start; }
    ~TTickControl() { rtl::SetTickSource(FPrevious); }
    TTickControl(const TTickControl&) = delete;
    TTickControl& operator=(const TTickControl&) = delete;

    void Set(uint32_t tick) { Now() = tick; }
    // Unsigned addition wraps: 0xFFFFFFF0 advanced by 0x20 becomes 0x10.
    void Advance(uint32_t ms) { Now() += ms; }
    uint32_t Get() const { return Now(); }

  private:
    static std::atomic<uint32_t>& Now() {
        static std::atomic<uint32_t> GNow{0};
        return GNow;
    }
    static uint32_t Read() { return Now().load(); }
    rtl::TTickSource FPrevious;
};

}  // namespace kestrane::test
