// Win32 threads started with CreateThread, so the thread procedure is ours: its very last step
// is to signal the record's "left" event, after which the thread runs no code of this module.
// WaitAllThreadsLeft waits on those events, never on a thread handle, which would deadlock
// under the loader lock (a thread cannot finish ending while DllMain runs).
#include "WindowsApi_win32.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include "rtl/Sync.h"
#include "rtl/ThreadExit_win32.h"
#include "rtl/ThreadPlatform.h"

namespace kestrane::rtl {

namespace detail {

struct TThreadRecord {
    TThread* Thread = nullptr;
    HANDLE Handle = nullptr;
    HANDLE Entered = nullptr;            // manual reset, signalled as the thread's first act
    HANDLE Left = nullptr;               // manual reset, signalled as the thread's last act
    std::atomic<bool> SelfFreed{false};  // written by the thread before it signals Left
    TThreadRecord* Next = nullptr;

    TThreadRecord() = default;
    TThreadRecord(const TThreadRecord&) = delete;
    TThreadRecord& operator=(const TThreadRecord&) = delete;
    ~TThreadRecord() {
        if (Handle != nullptr) {
            CloseHandle(Handle);
        }
        if (Left != nullptr) {
            CloseHandle(Left);
        }
        if (Entered != nullptr) {
            CloseHandle(Entered);
        }
    }
};

}  // namespace detail

namespace {

using detail::TThreadRecord;

// Bound of the wait for a new thread to begin (it takes microseconds unless the loader is busy).
constexpr DWORD StartWaitMs = 5000;

// The registry owns its records (created in StartThread, deleted when forgotten); the list is
// intrusive so that it needs no constructor or destructor of its own (see Sync.h).
TMutex GRegistryLock;
TThreadRecord* GRecords = nullptr;

DWORD WINAPI ThreadProc(LPVOID arg) {
    auto* record = static_cast<TThreadRecord*>(arg);
    // Copied first: once the thread has freed itself the registry may forget the record as
    // soon as the event is signalled.
    const HANDLE left = record->Left;
    SetEvent(record->Entered);
    record->SelfFreed.store(detail::RunThreadBody(record->Thread), std::memory_order_release);
    detail::SignalAndExitThread(left);
}

bool HasLeft(const TThreadRecord* record, DWORD ms) {
    return WaitForSingleObject(record->Left, ms) == WAIT_OBJECT_0;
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

// Caller holds GRegistryLock. A self-freeing thread that has left has no other owner.
void ForgetFinished() {
    for (TThreadRecord** p = &GRecords; *p != nullptr;) {
        TThreadRecord* record = *p;
        if (HasLeft(record, 0) && record->SelfFreed.load(std::memory_order_acquire)) {
            *p = record->Next;
            delete record;  // the registry's record, see above
        } else {
            p = &record->Next;
        }
    }
}

}  // namespace

namespace detail {

void StartThread(TThread* thread, TThreadRecord** slot) {
    std::lock_guard<TMutex> lock(GRegistryLock);
    ForgetFinished();
    PrepareThreadExit();
    auto record = std::make_unique<TThreadRecord>();
    record->Thread = thread;
    record->Left = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    record->Entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (record->Left == nullptr || record->Entered == nullptr) {
        throw std::system_error(int(GetLastError()), std::system_category(), "CreateEvent");
    }
    *slot = record.get();
    record->Handle = CreateThread(nullptr, 0, &ThreadProc, record.get(), 0, nullptr);
    if (record->Handle == nullptr) {
        *slot = nullptr;
        throw std::system_error(int(GetLastError()), std::system_category(), "CreateThread");
    }
    // A new thread first passes through the loader, which needs the loader lock. Were the
    // library unloaded before that (DllMain holds the lock), the thread could neither signal
    // nor be waited for, and would start in unmapped code later. So it is not handed out
    // before it runs our code; then the unload's wait covers it.
    WaitForSingleObject(record->Entered, StartWaitMs);
    record->Next = GRecords;
    GRecords = record.release();
}

void JoinThread(TThreadRecord* record) {
    {
        std::lock_guard<TMutex> lock(GRegistryLock);
        Unlink(record);
    }
    HasLeft(record, INFINITE);
    delete record;  // the registry's record, see above
}

}  // namespace detail

bool WaitAllThreadsLeft(uint32_t ms) {
    const uint64_t deadline = MonotonicMs() + ms;
    std::lock_guard<TMutex> lock(GRegistryLock);
    bool all = true;
    for (TThreadRecord* r = GRecords; r != nullptr; r = r->Next) {
        const uint64_t now = MonotonicMs();
        if (!HasLeft(r, now < deadline ? DWORD(deadline - now) : 0)) {
            all = false;
        }
    }
    ForgetFinished();
    return all;
}

bool PinModuleNamed(const char* name) {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module) != 0;
}

bool PinModule() {
    HMODULE self = nullptr;
    return GetModuleHandleExW(
               GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
               reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&PinModule)), &self) != 0;
}

}  // namespace kestrane::rtl
