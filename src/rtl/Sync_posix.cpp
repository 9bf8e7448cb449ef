#include <time.h>
#include <unistd.h>

#include "rtl/Sync.h"

namespace kestrane::rtl {

void TMutex::lock() {
    pthread_mutex_lock(&FNative);
}

void TMutex::unlock() {
    pthread_mutex_unlock(&FNative);
}

void TCondition::Wait(TMutex& mutex, uint32_t ms) {
    // The statically initialised condition keeps the realtime clock; clockwait lets the wait
    // itself run on the monotonic one, so a change of the wall clock does not stretch it.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_cond_clockwait(&FNative, &mutex.FNative, CLOCK_MONOTONIC, &until);
}

void TCondition::Wait(TMutex& mutex) {
    pthread_cond_wait(&FNative, &mutex.FNative);
}

void TCondition::NotifyAll() {
    pthread_cond_broadcast(&FNative);
}

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(gettid());
}

}  // namespace kestrane::rtl
