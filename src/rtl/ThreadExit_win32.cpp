#include "rtl/ThreadExit_win32.h"

#include "WindowsApi_win32.h"

#include <atomic>

namespace kestrane::rtl::detail {

namespace {

using TSetEventFn = BOOL(WINAPI*)(HANDLE);
using TExitThreadFn = void(WINAPI*)(DWORD);

// Written once with the same values by whichever thread comes first.
std::atomic<TSetEventFn> GSetEvent{nullptr};
std::atomic<TExitThreadFn> GExitThread{nullptr};

}  // namespace

void PrepareThreadExit() {
    if (GExitThread.load(std::memory_order_acquire) != nullptr)
        return;
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    GSetEvent.store(
        reinterpret_cast<TSetEventFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetEvent"))),
        std::memory_order_relaxed);
    GExitThread.store(reinterpret_cast<TExitThreadFn>(
                          reinterpret_cast<void*>(GetProcAddress(kernel, "ExitThread"))),
                      std::memory_order_release);
}

#if defined(__x86_64__)

// x64 cannot return from SetEvent straight into ExitThread: every function must be entered
// with the stack 16-byte aligned less its return address, and one return shifts it by 8, so
// one of the two would run misaligned (and ExitThread runs the thread-detach callbacks).
// Instead both calls are queued as user APCs, which the system runs in order, with a proper
// frame each, from inside the alertable wait below: SetEvent returns into the system's APC
// dispatcher, which goes on with ExitThread; the wait never returns here.
void SignalAndExitThread(void* left) {
    const TExitThreadFn exitThread = GExitThread.load(std::memory_order_acquire);
    const TSetEventFn setEvent = GSetEvent.load(std::memory_order_relaxed);
    // An APC takes one pointer-sized argument in the first register, as both of these do;
    // SetEvent's result is ignored.
    const HANDLE self = GetCurrentThread();
    QueueUserAPC(reinterpret_cast<PAPCFUNC>(reinterpret_cast<void*>(setEvent)), self,
                 reinterpret_cast<ULONG_PTR>(left));
    QueueUserAPC(reinterpret_cast<PAPCFUNC>(reinterpret_cast<void*>(exitThread)), self, 0);
    for (;;)
        SleepEx(INFINITE, TRUE);
}

#else

// The stack is laid out as if our code had called SetEvent(left) with ExitThread as its return
// address, and ExitThread(0) beyond it (stdcall, 32-bit).
void SignalAndExitThread(void* left) {
    const TExitThreadFn exitThread = GExitThread.load(std::memory_order_acquire);
    const TSetEventFn setEvent = GSetEvent.load(std::memory_order_relaxed);
    __asm__ volatile(
        "pushl $0\n\t"  // ExitThread's exit code
        "pushl $0\n\t"  // ExitThread's return address, never used
        "pushl %0\n\t"  // SetEvent's argument
        "pushl %1\n\t"  // SetEvent's return address: ExitThread
        "jmp *%2\n\t"
        :
        : "r"(left), "r"(exitThread), "r"(setEvent)
        : "memory");
    __builtin_unreachable();
}

#endif

}  // namespace kestrane::rtl::detail
