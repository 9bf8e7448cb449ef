/*
 * Each lock or condition is its own pointer member, overlaid with the native type, so calls pass
 * that member's address and nothing is allocated or freed.
 */
#include "WindowsApi_win32.h"

#include "rtl/Sync.h"

namespace kestrane::rtl {

// A larger native type would make the system write past the member.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {
PSRWLOCK Srw(void*& native) {
    return reinterpret_cast<PSRWLOCK>(&native);
}
PCONDITION_VARIABLE Cv(void*& native) {
    return reinterpret_cast<PCONDITION_VARIABLE>(&native);
}
}  // namespace

void TMutex::lock() {
    AcquireSRWLockExclusive(Srw(FNative));
}

void TMutex::unlock() {
    ReleaseSRWLockExclusive(Srw(FNative));
}

// Flags 0 retakes the lock exclusively, matching lock(); timeout and wake-up look alike to the
// caller.
void TCondition::Wait(TMutex& mutex, uint32_t ms) {
    // INFINITE is 0xFFFFFFFF: keep a bounded wait bounded.
    SleepConditionVariableSRW(Cv(FNative), Srw(mutex.FNative), ms == INFINITE ? ms - 1 : ms, 0);
}

void TCondition::Wait(TMutex& mutex) {
    SleepConditionVariableSRW(Cv(FNative), Srw(mutex.FNative), INFINITE, 0);
}

void TCondition::NotifyAll() {
    WakeAllConditionVariable(Cv(FNative));
}

// Advances in steps of roughly 10 to 16 ms.
uint64_t MonotonicMs() {
    return GetTickCount64();
}

uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace kestrane::rtl
