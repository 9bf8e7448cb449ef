// Our thread class and owner-thread dispatch: the little of an application framework's thread
// support that the printer workers need.
//
// The owner thread is the thread that created the dispatcher (library load, see
// common/TSyncHelper.h). A worker hands a step to it with Synchronize and blocks until the step
// has run there; the owner thread's event loop runs queued steps with CheckSynchronize when the
// wake-up hook tells it to. Until a dispatcher exists, and again after it is gone, requests
// from other threads fail at once with TSyncAborted: nobody would serve them.
//
// Unload support: ReleaseAllSynchronize fails every waiting and every later request, Terminate
// ends every WaitForStop at once, and WaitAllThreadsLeft waits, bounded, until every thread
// started here has left the library's code (PinModule for the case that one has not).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace kestrane::rtl {

// Thrown by Synchronize when the request was not served and never will be (unload).
class TSyncAborted : public std::exception {
  public:
    const char* what() const noexcept override { return "Synchronize aborted"; }
};

class TThread;
namespace detail {
struct TThreadRecord;
bool RunThreadBody(TThread* thread);
}  // namespace detail

class TThread {
  public:
    // Only suspended creation exists: a base constructor cannot start a virtual Execute of an
    // object that is still being built. false throws std::invalid_argument.
    explicit TThread(bool createSuspended);
    // A thread that does not free itself is asked to stop and waited for here; the derived
    // part is already gone by then, so its owner calls Terminate and WaitFor first.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread; later calls do nothing. Throws std::system_error when the
    // system cannot create the thread.
    void Resume();
    // Sets Terminated and ends a WaitForStop under way at once. Any thread.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // Read after Execute returns: the object then deletes itself on its own thread.
    bool FreeOnTerminate = false;

    // Blocks until Execute has returned. Not for a thread that frees itself, nor from inside it.
    void WaitFor();

    // Runs method on the owner thread and blocks until it has run to its end; what it threw is
    // thrown again here. On the owner thread it runs at once, nothing queued or posted. Throws
    // TSyncAborted when the request is released by ReleaseAllSynchronize, or comes after it.
    void Synchronize(const std::function<void()>& method);

    // Waits up to ms real milliseconds; returns early on Terminate() or WakeTimedWaits().
    // Returns Terminated().
    bool WaitForStop(uint32_t ms);

    // Ends the thread's WaitForWake under way, or its next one, at once. Any thread.
    void Wake();
    // WaitForStop that also ends on Wake(); true when a wake ended it or was pending (the wake
    // is used up then). ClearWake drops a pending one.
    bool WaitForWake(uint32_t ms);
    void ClearWake() { FWakeRequested.store(false, std::memory_order_release); }

  protected:
    virtual void Execute() = 0;

  private:
    friend bool detail::RunThreadBody(TThread* thread);
    void WaitTimed(uint32_t ms, bool wakeable);
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FWakeRequested{false};
    bool FStarted = false;
    bool FFreeing = false;  // set on the thread itself just before it deletes the object
    detail::TThreadRecord* FRecord = nullptr;
};

// Ends every WaitForStop under way once (they return Terminated()).
void WakeTimedWaits();

// Owner thread: runs the steps queued so far, one at a time, each to its end, and releases
// their workers. timeout > 0: when nothing is queued, waits up to that long for a first step.
// True when a step ran. Elsewhere it runs nothing and returns false.
bool CheckSynchronize(uint32_t timeout = 0);
// The same, returning how many steps ran (-1 when not called on the owner thread).
int RunSynchronizeQueue(uint32_t timeout = 0);

bool IsOwnerThread();

// The process-wide wake-up slot, called by Synchronize on the requesting thread after it has
// queued its step. Object part and code part, like a bound method.
struct TWakeHook {
    void* Object = nullptr;
    void (*Code)(void* object) = nullptr;
};
// Overwrites the slot: object part first, then code part.
void SetWakeMainThread(void* object, void (*code)(void*));
// Empties the slot: code part first, then object part. After it returns no call through the
// old value is still under way.
void ClearWakeMainThread();
TWakeHook WakeMainThread();

// Dispatcher lifetime. AttachOwnerThread makes the calling thread the owner and accepts
// requests (dispatcher created); ReleaseAllSynchronize fails every pending and later request
// from other threads with TSyncAborted (unload, dispatcher destroyed). Owner thread.
void AttachOwnerThread();
void ReleaseAllSynchronize();

// Waits up to ms in all until the thread of every TThread started so far has left library code
// (true), or the time is up (false). Threads that freed themselves and have ended are forgotten
// here; on Linux they are joined. Never waits for a thread handle, so it is safe under the
// Windows loader lock.
bool WaitAllThreadsLeft(uint32_t ms);

// Keeps this library mapped for as long as a thread that could not be got out of its code in
// time is still inside it. Windows: pins the module for the rest of the process. Linux: an
// unloading shared object cannot be kept, so the unload waits there until every thread
// started here has left (the places they block are released by then).
bool PinModule();
// The same for a library of the process by its file name (one whose code our threads call).
bool PinModuleNamed(const char* name);

}  // namespace kestrane::rtl
