/*
 * Samples the thread count every 10 ms until it settles or falls far enough. A timeout is not
 * reported: the last sample comes back either way, so callers compare it themselves.
 */
#include "ProcessCounts.h"

#include <thread>

namespace kestrane::e2e {

using TClock = std::chrono::steady_clock;
constexpr auto Poll = std::chrono::milliseconds(10);

size_t SteadyThreadCount(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const auto end = TClock::now() + timeout;
    size_t count = ThreadCount();
    auto since = TClock::now();
    while (TClock::now() - since < quiet && TClock::now() < end) {
        std::this_thread::sleep_for(Poll);
        const size_t now = ThreadCount();
        if (now != count) {
            count = now;
            // A change restarts the quiet period: one seen after 290 of 300 ms means another 300,
            // timeout permitting.
            since = TClock::now();
        }
    }
    return count;
}

size_t ThreadCountDownTo(size_t expected, std::chrono::milliseconds timeout) {
    const auto end = TClock::now() + timeout;
    size_t count = ThreadCount();
    while (count > expected && TClock::now() < end) {
        std::this_thread::sleep_for(Poll);
        count = ThreadCount();
    }
    return count;
}

}  // namespace kestrane::e2e
