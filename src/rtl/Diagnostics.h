// What the field trace needs of the platform: a thread of its own that the trace starts and
// stops itself (outside the TThread registry, whose threads the unload waits for as printer
// workers), the calendar time, the process id, and the system's last error with its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace kestrane::rtl {

struct TPlainThread;

// Starts body(arg) on a new thread and returns once that thread runs our code; nullptr when
// the system cannot make one. Not from inside the library's load or unload notification.
TPlainThread* StartPlainThread(void (*body)(void*), void* arg);

// Waits for the thread to leave our code and forgets it (true). Windows: waits at most ms
// (safe under the loader lock: never waits on the thread handle) and keeps the record when
// the time is up (false). Linux: joins it.
bool JoinPlainThread(TPlainThread* thread, uint32_t ms);

// errno / GetLastError, cleared before a call whose failure is to be explained and read right
// after it.
void ClearSystemError();
int32_t LastSystemError();
// The system's text for an error code, always terminated.
void SystemErrorText(int32_t code, char* out, size_t size);

// Local calendar time of a Unix time; false when the system cannot convert it.
bool LocalCalendar(int64_t seconds, std::tm& out);

uint32_t ProcessId();

}  // namespace kestrane::rtl
