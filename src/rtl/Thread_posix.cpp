// pthreads. A finished thread is only gone once joined, so the registry joins every thread:
// the owner of a thread that does not free itself does it in WaitFor or the destructor, and
// self-freeing threads are reaped when the next thread starts and by WaitAllThreadsLeft. Inside
// dlclose that join is what proves a worker has left the library's code.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include "rtl/Sync.h"
#include "rtl/ThreadPlatform.h"

namespace kestrane::rtl {

namespace detail {

struct TThreadRecord {
    TThread* Thread = nullptr;
    pthread_t Handle{};
    std::atomic<bool> SelfFreed{false};  // written by the thread before it ends
    bool Joined = false;                 // under GRegistryLock
    TThreadRecord* Next = nullptr;
};

}  // namespace detail

namespace {

using detail::TThreadRecord;

// The registry owns its records (created in StartThread, deleted in Forget); the list is
// intrusive so that it needs no constructor or destructor of its own (see Sync.h).
TMutex GRegistryLock;
TThreadRecord* GRecords = nullptr;

void* ThreadProc(void* arg) {
    auto* record = static_cast<TThreadRecord*>(arg);
    record->SelfFreed.store(detail::RunThreadBody(record->Thread), std::memory_order_release);
    return nullptr;
}

// Caller holds GRegistryLock.
void Unlink(TThreadRecord* record) {
    for (TThreadRecord** p = &GRecords; *p != nullptr; p = &(*p)->Next) {
        if (*p == record) {
            *p = record->Next;
            return;
        }
    }
}

// Caller holds GRegistryLock. Records of self-freeing threads that have been joined have no
// other owner left.
void ForgetFinished() {
    for (TThreadRecord** p = &GRecords; *p != nullptr;) {
        TThreadRecord* record = *p;
        if (record->Joined && record->SelfFreed.load(std::memory_order_acquire)) {
            *p = record->Next;
            delete record;  // the registry's record, see above
        } else {
            p = &record->Next;
        }
    }
}

// Caller holds GRegistryLock.
void Reap() {
    for (TThreadRecord* r = GRecords; r != nullptr; r = r->Next) {
        if (!r->Joined && pthread_tryjoin_np(r->Handle, nullptr) == 0) {
            r->Joined = true;
        }
    }
    ForgetFinished();
}

}  // namespace

namespace detail {

void StartThread(TThread* thread, TThreadRecord** slot) {
    std::lock_guard<TMutex> lock(GRegistryLock);
    Reap();
    auto record = std::make_unique<TThreadRecord>();
    record->Thread = thread;
    *slot = record.get();
    const int error = pthread_create(&record->Handle, nullptr, &ThreadProc, record.get());
    if (error != 0) {
        *slot = nullptr;
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    record->Next = GRecords;
    GRecords = record.release();
}

void JoinThread(TThreadRecord* record) {
    bool joined = false;
    {
        std::lock_guard<TMutex> lock(GRegistryLock);
        Unlink(record);
        joined = record->Joined;
    }
    if (!joined) {
        pthread_join(record->Handle, nullptr);
    }
    delete record;  // the registry's record, see above
}

}  // namespace detail

bool WaitAllThreadsLeft(uint32_t ms) {
    const uint64_t deadline = MonotonicMs() + ms;
    std::lock_guard<TMutex> lock(GRegistryLock);
    bool all = true;
    for (TThreadRecord* r = GRecords; r != nullptr; r = r->Next) {
        if (r->Joined) {
            continue;
        }
        const uint64_t now = MonotonicMs();
        const uint64_t left = now < deadline ? deadline - now : 0;
        // The timed join takes an absolute realtime instant.
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += static_cast<time_t>(left / 1000);
        until.tv_nsec += static_cast<long>(left % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        const int error = left > 0 ? pthread_timedjoin_np(r->Handle, nullptr, &until)
                                   : pthread_tryjoin_np(r->Handle, nullptr);
        if (error == 0) {
            r->Joined = true;
        } else {
            all = false;
        }
    }
    ForgetFinished();
    return all;
}

bool PinModuleNamed(const char*) {
    return false;
}

bool PinModule() {
    // dlclose has decided to unmap by the time the unload runs; nothing can revoke that. What
    // keeps the code under a late worker is not returning from the unload before it has
    // left: every place it blocks has been released, so it gets out once its serial call
    // returns. Rounds, so that a finishing thread can take the registry in between.
    while (!WaitAllThreadsLeft(500)) {
    }
    return true;
}

}  // namespace kestrane::rtl
