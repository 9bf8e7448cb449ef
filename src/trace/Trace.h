// The field trace: a text file a technician switches on to see what the library did, without
// a debugger. Off unless KESTRANE_TRACE names a file; off it creates nothing, allocates nothing
// and starts no thread, and every trace site costs one atomic load.
//
//   KESTRANE_TRACE=/path/file     switches it on; lines are appended to the file
//   KESTRANE_TRACE_TEXT=1         also records the text of ticket lines (left out otherwise)
//   KESTRANE_TRACE_MAX=BYTES      size cap (K or M suffix allowed; default 8M): at the cap the
//                                 file becomes file.1 (replacing it) and a new file is begun,
//                                 with the same first line
//
// A file that cannot be opened leaves the trace off and is reported once, on standard error
// (Linux) or to the debugger's output (Windows).
//
// Any thread may write a line. Lines are formatted on the caller's thread into a bounded
// queue and written by a thread of the trace's own, so no caller waits for the disk; when the
// queue is full the line is dropped and counted, and the count is written later.
//
// Lifetime: Start at library load (owner thread), UnloadBegins first thing in the unload,
// Stop last, which frees everything; nothing here has a thread_local.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrane::trace {

struct TSettings {
    std::string Path;   // empty: off
    bool Text = false;  // ticket text in the trace
    uint64_t MaxBytes = 8u << 20;
    uint32_t QueueLines = 1024;
};

// The settings the environment asks for (Path empty when the trace is off).
TSettings SettingsFromEnvironment();

// Switches the trace on with these settings when they name a file that can be opened (else
// reports it, see above). Once.
void Start(const TSettings& settings);
// The unload has begun: no writer thread is started from here on (the unload may run under
// the system's loader lock); lines still queue and are written by Stop at the latest.
void UnloadBegins();
// Writes what is queued, stops and joins the writer thread, closes the file. workersGone:
// no thread of ours can write a line any more, so the memory is freed as well; otherwise it
// stays (the module stays mapped) and later lines are dropped. False when the writer did not
// leave in time (Windows): the module must then stay mapped.
bool Stop(bool workersGone);

namespace detail {
extern std::atomic<bool> GOn;
}
inline bool On() {
    return detail::GOn.load(std::memory_order_relaxed);
}
// Whether ticket text may be written.
bool TextOn();

// "system error 2 (No such file or directory)", or "no system error" for 0.
struct TErrorNote {
    char Text[160];
};
TErrorNote SystemErrorNote(int32_t code);

// One line, printf style, without the line end. Long lines are cut.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the ticket text appended when TextOn(), quoted: GB2312 characters as UTF-8,
// every other byte outside printable ASCII, quotes and backslashes as \xNN; without it,
// nothing of the text is written.
void LineWithText(const char* text, uint32_t len, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kestrane::trace

// The trace sites: nothing is evaluated while the trace is off.
#define KTRACE(...)                               \
    do {                                          \
        if (::kestrane::trace::On())              \
            ::kestrane::trace::Line(__VA_ARGS__); \
    } while (0)
#define KTRACE_TEXT(text, len, ...)                                  \
    do {                                                             \
        if (::kestrane::trace::On())                                 \
            ::kestrane::trace::LineWithText(text, len, __VA_ARGS__); \
    } while (0)
