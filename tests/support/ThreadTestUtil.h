// Helpers for the thread and dispatcher tests: a thread whose body is a lambda, a wake-up
// hook that counts requests before handing them to the dispatcher, and bounded waits.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "common/TSyncHelper.h"
#include "rtl/Sync.h"
#include "rtl/Thread.h"

namespace kestrane::test {

class TLambdaThread : public rtl::TThread {
  public:
    using TBody = std::function<void(TLambdaThread&)>;
    explicit TLambdaThread(TBody body) : TThread(true), FBody(std::move(body)) {}
    // The body may still run: stop and wait before the derived part goes (a thread that frees
    // itself is on its own thread here, where WaitFor does nothing).
    ~TLambdaThread() override {
        Terminate();
        WaitFor();
    }

  protected:
    void Execute() override { FBody(*this); }

  private:
    TBody FBody;
};

// Chains itself in front of the dispatcher's WakeMain so a test can tell that a request has
// been queued (Synchronize calls the hook after queuing). Restores the dispatcher's hook.
class TWakeCounter {
  public:
    explicit TWakeCounter(TSyncHelper& helper) : FHelper(&helper) {
        rtl::SetWakeMainThread(this, &Wake);
    }
    ~TWakeCounter() { rtl::SetWakeMainThread(FHelper, &TSyncHelper::WakeMain); }
    TWakeCounter(const TWakeCounter&) = delete;
    TWakeCounter& operator=(const TWakeCounter&) = delete;

    int Count() const { return FCount.load(); }
    // Waits (bounded) until n requests have been queued.
    bool WaitFor(int n, int ms = 5000) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (FCount.load() < n) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

  private:
    static void Wake(void* self) {
        auto* counter = static_cast<TWakeCounter*>(self);
        TSyncHelper::WakeMain(counter->FHelper);
        counter->FCount.fetch_add(1);
    }
    TSyncHelper* FHelper;
    std::atomic<int> FCount{0};
};

inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int64_t NowMs() {
    return static_cast<int64_t>(rtl::MonotonicMs());
}

}  // namespace kestrane::test
