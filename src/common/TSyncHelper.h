// The main-thread dispatcher: serves the workers' Synchronize requests inside the host's own
// event loop on the owner thread (the thread that loads the library).
//
// Windows: a hidden (message-only) window of the owner thread; the wake-up hook posts message
// 2357 to it and its window procedure runs the queued steps; every other message gets the
// default window procedure. Linux: an eventfd that is readable while steps are pending, which
// the host polls, and Dispatch (the export KestraneDispatch) that runs them.
//
// One per library, from load (before the driver's own start) to unload (after the driver's
// finalisation). Creating it makes its thread the owner and accepts requests; destroying it
// fails every request still waiting or yet to come, empties the hook, then frees the window or
// descriptor. Owner thread only, but for WakeMain.
#pragma once

#include <cstdint>

namespace kestrane {

class TSyncHelper {
  public:
    static constexpr uint32_t WakeMessage = 2357;  // 0x0935, private range above WM_USER

    TSyncHelper();  // throws std::system_error when the window or descriptor cannot be made
    ~TSyncHelper();
    TSyncHelper(const TSyncHelper&) = delete;
    TSyncHelper& operator=(const TSyncHelper&) = delete;

    // The hook's code part, object part a TSyncHelper. Runs on the requesting thread.
    static void WakeMain(void* self);

    // Each platform defines the two of these that it has: Windows the hidden window (an HWND)
    // and its message handling (2357 runs the queued steps; else the default window
    // procedure), Linux the descriptor that is readable while steps are pending and the drain
    // that runs them (the number that ran; -1, nothing run, off the owner thread).
    void* Window() const;
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    int EventFd() const;
    int Dispatch();

  private:
    // The window handle or the descriptor.
    intptr_t FNative = -1;
};

// The library's dispatcher, or nullptr before load and after unload.
TSyncHelper* SyncHelper();
// Library load and unload. CreateSyncHelper leaves none when creation fails: requests then
// fail with TSyncAborted rather than wait for a loop that cannot be woken.
void CreateSyncHelper();
void FreeSyncHelper();

}  // namespace kestrane
