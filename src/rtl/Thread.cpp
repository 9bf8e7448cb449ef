#include "rtl/Thread.h"

#include <mutex>
#include <stdexcept>

#include "rtl/Sync.h"
#include "rtl/ThreadPlatform.h"

namespace kestrane::rtl {

namespace {

// One request of a worker, on the worker's own stack while it waits; the queue links them.
struct TSyncRequest {
    const std::function<void()>* Method = nullptr;
    std::exception_ptr Failure;
    bool Done = false;     // the worker may go on
    bool Aborted = false;  // released without having run
    TSyncRequest* Next = nullptr;
    // Signalled under GLock when Done is set. One per request, so that serving a request
    // wakes its worker alone: printers that started together ask together, and one shared
    // condition woke every waiting worker for every request served. Needs no destructor (see
    // Sync.h); it cannot be signalled after Done, and the worker leaves only once it holds
    // GLock again, so nobody touches it after its frame is gone.
    TCondition Served;
};

// Everything below is constant-initialised and has no destructor (see Sync.h). One lock for
// the queue, the wake-up slot and the timed waits: all of it is short and rarely contended.
TMutex GLock;
TCondition GQueued;     // a request was queued (for CheckSynchronize with a timeout)
TCondition GTimedWake;  // Terminate or WakeTimedWaits
TSyncRequest* GHead = nullptr;
TSyncRequest* GTail = nullptr;
bool GReleased = true;  // no dispatcher yet: nobody would serve a request
uint64_t GWakeGeneration = 0;
std::atomic<uint32_t> GOwner{0};
std::atomic<void*> GHookObject{nullptr};
std::atomic<void (*)(void*)> GHookCode{nullptr};

// Caller holds GLock.
void AbortQueued(TSyncRequest* list) {
    for (TSyncRequest* r = list; r != nullptr;) {
        TSyncRequest* next = r->Next;
        r->Aborted = true;
        r->Done = true;
        r->Served.NotifyAll();
        r = next;
    }
}

}  // namespace

namespace detail {

// The thread's whole life in library code but the platform's last step. Returns whether the
// object deleted itself.
bool RunThreadBody(TThread* thread) {
    try {
        thread->Execute();
    } catch (...) {
        // Nothing above this frame could take it: the thread's own code is the place to
        // handle failures, and an exception must not unwind into the system's thread start.
    }
    if (!thread->FreeOnTerminate) {
        return false;
    }
    thread->FFreeing = true;
    delete thread;
    return true;
}

}  // namespace detail

TThread::TThread(bool createSuspended) {
    if (!createSuspended) {
        throw std::invalid_argument("TThread must be created suspended");
    }
}

TThread::~TThread() {
    // FFreeing first: on its own thread the object must not look at what Resume wrote.
    if (!FFreeing && FRecord != nullptr) {
        Terminate();
        detail::JoinThread(FRecord);
        FRecord = nullptr;
    }
}

void TThread::Resume() {
    if (FStarted) {
        return;
    }
    FStarted = true;
    try {
        detail::StartThread(this, &FRecord);
    } catch (...) {
        FStarted = false;
        throw;
    }
    // Nothing more here: a thread that frees itself may already be gone.
}

void TThread::WaitFor() {
    if (!FFreeing && FRecord != nullptr) {
        detail::JoinThread(FRecord);
        FRecord = nullptr;
    }
}

void TThread::Terminate() {
    FTerminated.store(true, std::memory_order_release);
    // Taking the lock orders the flag against a waiter's check-then-wait: it either sees the
    // flag or is already waiting when the notification comes.
    std::lock_guard<TMutex> lock(GLock);
    GTimedWake.NotifyAll();
}

void TThread::WaitTimed(uint32_t ms, bool wakeable) {
    std::lock_guard<TMutex> lock(GLock);
    const uint64_t generation = GWakeGeneration;
    const uint64_t deadline = MonotonicMs() + ms;
    while (!Terminated() && generation == GWakeGeneration &&
           !(wakeable && FWakeRequested.load(std::memory_order_acquire))) {
        const uint64_t now = MonotonicMs();
        if (now >= deadline) {
            break;
        }
        GTimedWake.Wait(GLock, static_cast<uint32_t>(deadline - now));
    }
}

bool TThread::WaitForStop(uint32_t ms) {
    WaitTimed(ms, false);
    return Terminated();
}

void TThread::Wake() {
    FWakeRequested.store(true, std::memory_order_release);
    // Under the lock for the same reason as Terminate.
    std::lock_guard<TMutex> lock(GLock);
    GTimedWake.NotifyAll();
}

bool TThread::WaitForWake(uint32_t ms) {
    WaitTimed(ms, true);
    return FWakeRequested.exchange(false, std::memory_order_acq_rel);
}

void WakeTimedWaits() {
    std::lock_guard<TMutex> lock(GLock);
    ++GWakeGeneration;
    GTimedWake.NotifyAll();
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (IsOwnerThread()) {
        method();
        return;
    }
    TSyncRequest request;
    request.Method = &method;
    {
        std::lock_guard<TMutex> lock(GLock);
        if (GReleased) {
            throw TSyncAborted();
        }
        (GTail != nullptr ? GTail->Next : GHead) = &request;
        GTail = &request;
        GQueued.NotifyAll();
        // Called under the lock so that ClearWakeMainThread cannot return while a call through
        // the old slot is still running (the dispatcher's descriptor or window would be gone).
        void (*code)(void*) = GHookCode.load(std::memory_order_acquire);
        if (code != nullptr) {
            code(GHookObject.load(std::memory_order_acquire));
        }
        while (!request.Done) {
            request.Served.Wait(GLock);
        }
    }
    if (request.Aborted) {
        throw TSyncAborted();
    }
    if (request.Failure) {
        std::rethrow_exception(request.Failure);
    }
}

int RunSynchronizeQueue(uint32_t timeout) {
    if (!IsOwnerThread()) {
        return -1;
    }
    std::unique_lock<TMutex> lock(GLock);
    if (GHead == nullptr && timeout > 0) {
        const uint64_t deadline = MonotonicMs() + timeout;
        for (uint64_t now = MonotonicMs(); GHead == nullptr && now < deadline;
             now = MonotonicMs()) {
            GQueued.Wait(GLock, static_cast<uint32_t>(deadline - now));
        }
    }
    // Only what is queued now: a worker that asks again at once waits for the next wake-up
    // instead of holding the owner thread here. Taking the list off the queue also lets a step
    // run a nested loop that serves later requests.
    TSyncRequest* list = GHead;
    GHead = GTail = nullptr;
    int ran = 0;
    while (list != nullptr) {
        TSyncRequest* request = list;
        list = request->Next;
        if (GReleased) {
            // Released by a step of this very drain: the rest share the fate of the queue.
            request->Next = nullptr;
            AbortQueued(request);
        } else {
            lock.unlock();
            try {
                (*request->Method)();
            } catch (...) {
                request->Failure = std::current_exception();
            }
            lock.lock();
            ++ran;
        }
        request->Done = true;
        request->Served.NotifyAll();
    }
    return ran;
}

bool CheckSynchronize(uint32_t timeout) {
    return RunSynchronizeQueue(timeout) > 0;
}

bool IsOwnerThread() {
    const uint32_t owner = GOwner.load(std::memory_order_acquire);
    return owner != 0 && owner == CurrentThreadId();
}

void SetWakeMainThread(void* object, void (*code)(void*)) {
    std::lock_guard<TMutex> lock(GLock);
    GHookObject.store(object, std::memory_order_release);
    GHookCode.store(code, std::memory_order_release);
}

void ClearWakeMainThread() {
    std::lock_guard<TMutex> lock(GLock);
    GHookCode.store(nullptr, std::memory_order_release);
    GHookObject.store(nullptr, std::memory_order_release);
}

TWakeHook WakeMainThread() {
    std::lock_guard<TMutex> lock(GLock);
    return TWakeHook{GHookObject.load(std::memory_order_acquire),
                     GHookCode.load(std::memory_order_acquire)};
}

void AttachOwnerThread() {
    std::lock_guard<TMutex> lock(GLock);
    GOwner.store(CurrentThreadId(), std::memory_order_release);
    GReleased = false;
}

void ReleaseAllSynchronize() {
    std::lock_guard<TMutex> lock(GLock);
    GReleased = true;
    AbortQueued(GHead);
    GHead = GTail = nullptr;
}

}  // namespace kestrane::rtl
