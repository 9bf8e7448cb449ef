// The last step of every thread this library starts on Windows. The unload may unmap our code
// the moment such a thread signals that it has left, so the signal must be its last use of our
// code: SetEvent returns straight into ExitThread, never back into this module.
#pragma once

namespace kestrane::rtl::detail {

// Finds kernel32's own SetEvent and ExitThread (not this module's import stubs). Call before
// starting a thread that ends with SignalAndExitThread; safe from any thread, any number of
// times.
void PrepareThreadExit();

// Signals the manual-reset event `left` and ends the calling thread with exit code 0.
[[noreturn]] void SignalAndExitThread(void* left);

}  // namespace kestrane::rtl::detail
