// The lock, the condition and the clock that the thread layer is built on, on the platform's
// own primitives (Win32 SRW lock and condition variable, pthreads). Both are constant-initialised
// and need no destructor: library globals must work before any constructor of the library has
// run (the load entry may run first) and must not be torn down under a thread during unload.
// On Windows they are usable from threads the C runtime never started and under the loader lock.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace kestrane::rtl {

class TCondition;

// Not recursive. lock()/unlock() so that std::lock_guard and std::unique_lock take it.
class TMutex {
  public:
    constexpr TMutex() = default;
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    void lock();
    void unlock();

  private:
    friend class TCondition;
#if defined(_WIN32)
    void* FNative = nullptr;  // an SRWLOCK: one pointer, zero when unlocked
#else
    pthread_mutex_t FNative = PTHREAD_MUTEX_INITIALIZER;
#endif
};

class TCondition {
  public:
    constexpr TCondition() = default;
    TCondition(const TCondition&) = delete;
    TCondition& operator=(const TCondition&) = delete;

    // Called with mutex locked; returns with it locked. Spurious wake-ups happen: callers loop
    // on their own predicate. Waits are measured on a monotonic clock.
    void Wait(TMutex& mutex, uint32_t ms);
    void Wait(TMutex& mutex);
    void NotifyAll();

  private:
#if defined(_WIN32)
    void* FNative = nullptr;  // a CONDITION_VARIABLE: one pointer, zero when initialised
#else
    pthread_cond_t FNative = PTHREAD_COND_INITIALIZER;
#endif
};

// Real milliseconds of a monotonic clock (not the tick source seam: waits are real time).
uint64_t MonotonicMs();

// The system's id of the calling thread.
uint32_t CurrentThreadId();

}  // namespace kestrane::rtl
