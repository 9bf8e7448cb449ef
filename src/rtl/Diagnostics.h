// What the field trace needs of the platform: a thread of its own that the trace starts and
// stops itself (outside the TThread registry, whose threads the unload waits for as printer
// workers), the calendar time, the process id, the system's last error with its text, the
// printer's code page for ticket text, and a last resort to say that the trace cannot be written.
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

// One GB2312 character (two bytes, each 0xA1 to 0xFE) as UTF-8 into out (room for 4 bytes):
// its length, 0 when the pair is no character of the code page.
size_t Gb2312CharToUtf8(unsigned char lead, unsigned char trail, char* out);

// A problem the library cannot write anywhere else (its own trace file will not open): standard
// error on Linux, the debugger's output on Windows.
void ReportToSystem(const char* text);

// Local calendar time of a Unix time; false when the system cannot convert it.
bool LocalCalendar(int64_t seconds, std::tm& out);

uint32_t ProcessId();

}  // namespace kestrane::rtl
