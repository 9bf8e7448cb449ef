#include "trace/Trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "rtl/Diagnostics.h"
#include "rtl/LibraryGlobal.h"
#include "rtl/Sync.h"
#include "rtl/Thread.h"

#ifndef KESTRANE_VERSION_TEXT
#define KESTRANE_VERSION_TEXT "unknown"
#endif

namespace kestrane::trace {

namespace detail {
std::atomic<bool> GOn{false};
}

namespace {

constexpr size_t MaxText = 480;         // of one line, without time and thread
constexpr uint64_t MinMaxBytes = 1024;  // a smaller cap would rotate at every line
constexpr uint32_t MinQueueLines = 16;
constexpr uint32_t WriterStopWaitMs = 3000;

struct TEntry {
    uint64_t TimeUs = 0;  // Unix time
    uint32_t Thread = 0;
    bool Owner = false;
    uint16_t Len = 0;
    char Text[MaxText];
};

struct TState {
    std::string Path;
    std::string OlderPath;
    bool Text = false;
    uint64_t MaxBytes = 0;
    // The first line of every file, so that a rotated one says what wrote it too.
    char Header[MaxText] = {};
    bool ReopenReported = false;
    // The file: used by the writer thread only, and by Start and Stop while there is none.
    FILE* File = nullptr;
    uint64_t Size = 0;
    // The queue, under GLock.
    std::unique_ptr<TEntry[]> Ring;
    uint32_t Capacity = 0;
    uint32_t Head = 0;
    uint32_t Count = 0;
    uint64_t Dropped = 0;
    bool StopRequested = false;
    bool NoStart = false;
    bool WriterTried = false;
    rtl::TPlainThread* Writer = nullptr;
};

// Constant-initialised and without destructors (rtl/Sync.h, rtl/LibraryGlobal.h); the state
// exists from Start to Stop.
rtl::TMutex GLock;
rtl::TCondition GWake;
constinit rtl::TLibraryGlobal<TState> GState;
std::atomic<bool> GText{false};

uint64_t NowUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

void Stamp(TEntry& entry) {
    entry.TimeUs = NowUs();
    entry.Thread = rtl::CurrentThreadId();
    entry.Owner = rtl::IsOwnerThread();
}

void WriteBytes(TState& s, const char* bytes, size_t n);
void WriteNote(TState& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tells the system, once per cause, what the trace cannot write; a trace that stops without a
// word looks like a library that did nothing.
void ReportUnwritable(const std::string& path, const char* what, int32_t error) {
    char text[MaxText + 160];
    std::snprintf(text, sizeof text, "kestrane: trace file %s %s: %s", path.c_str(), what,
                  SystemErrorNote(error).Text);
    rtl::ReportToSystem(text);
}

void Rotate(TState& s) {
    std::fclose(s.File);
    s.File = nullptr;
    std::remove(s.OlderPath.c_str());
    // Were the file not movable (held open elsewhere), starting it afresh still keeps the cap.
    (void)std::rename(s.Path.c_str(), s.OlderPath.c_str());
    rtl::ClearSystemError();
    s.File = std::fopen(s.Path.c_str(), "wb");
    s.Size = 0;
    if (s.File == nullptr) {
        if (!s.ReopenReported)
            ReportUnwritable(s.Path, "cannot be begun afresh; the trace ends here",
                             rtl::LastSystemError());
        s.ReopenReported = true;
        return;
    }
    WriteNote(s, "%s", s.Header);
}

void WriteBytes(TState& s, const char* bytes, size_t n) {
    if (s.File == nullptr)
        return;
    if (s.Size > 0 && s.Size + n > s.MaxBytes) {
        Rotate(s);
        if (s.File == nullptr)
            return;
    }
    s.Size += std::fwrite(bytes, 1, n, s.File);
}

void WriteEntry(TState& s, const TEntry& e) {
    std::tm tm{};
    const int64_t seconds = int64_t(e.TimeUs / 1000000u);
    if (!rtl::LocalCalendar(seconds, tm))
        tm = std::tm{};
    char thread[16];
    if (e.Owner)
        std::snprintf(thread, sizeof thread, "main");
    else
        std::snprintf(thread, sizeof thread, "t%lu", static_cast<unsigned long>(e.Thread));
    char line[MaxText + 64];
    const int head =
        std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03u [%s] ",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, unsigned(e.TimeUs / 1000u % 1000u), thread);
    size_t n = head > 0 ? size_t(head) : 0;
    std::memcpy(line + n, e.Text, e.Len);
    n += e.Len;
    line[n++] = '\n';
    WriteBytes(s, line, n);
}

void WriteNote(TState& s, const char* format, ...) {
    TEntry e;
    Stamp(e);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(e.Text, MaxText, format, args);
    va_end(args);
    e.Len = uint16_t(n < 0 ? 0 : (size_t(n) < MaxText ? size_t(n) : MaxText - 1));
    WriteEntry(s, e);
}

// Writes queued lines until the queue is empty; with wait, waits for more until Stop asks
// the writer to end. Flushes whenever the queue runs empty, so a technician sees the file
// current within moments.
void WriteQueued(TState& s, bool wait) {
    TEntry e;
    for (;;) {
        uint64_t dropped = 0;
        bool got = false;
        bool empty = false;
        {
            std::unique_lock<rtl::TMutex> lock(GLock);
            while (wait && s.Count == 0 && !s.StopRequested)
                GWake.Wait(GLock);
            dropped = s.Dropped;
            s.Dropped = 0;
            if (s.Count > 0) {
                e = s.Ring[s.Head];
                s.Head = (s.Head + 1) % s.Capacity;
                --s.Count;
                got = true;
            }
            empty = s.Count == 0;
        }
        if (dropped > 0)
            WriteNote(s, "trace: %llu lines dropped (queue full)",
                      static_cast<unsigned long long>(dropped));
        if (got)
            WriteEntry(s, e);
        if (empty) {
            if (s.File != nullptr)
                std::fflush(s.File);
            if (!wait || !got) {
                // Without waiting: done. Waiting: nothing came, so the stop was asked for.
                if (!wait)
                    return;
                std::lock_guard<rtl::TMutex> lock(GLock);
                if (s.StopRequested && s.Count == 0)
                    return;
            }
        }
    }
}

void WriterBody(void* state) {
    WriteQueued(*static_cast<TState*>(state), true);
}

void Push(TEntry& e) {
    std::lock_guard<rtl::TMutex> lock(GLock);
    TState* s = GState.Find();
    if (s == nullptr)
        return;
    if (s->Count == s->Capacity || (s->StopRequested && s->File == nullptr)) {
        ++s->Dropped;
        return;
    }
    s->Ring[(s->Head + s->Count) % s->Capacity] = e;
    ++s->Count;
    // Started with the first line, from an export or a worker, never from the load or unload
    // notification (a thread cannot begin while the loader lock is held).
    if (s->Writer == nullptr && !s->NoStart && !s->WriterTried) {
        s->WriterTried = true;
        s->Writer = rtl::StartPlainThread(&WriterBody, s);
    }
    GWake.NotifyAll();
}

uint16_t Clip(int n) {
    if (n < 0)
        return 0;
    return uint16_t(size_t(n) < MaxText ? size_t(n) : MaxText - 1);
}

uint64_t ParseBytes(const char* text, uint64_t fallback) {
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    uint64_t n = std::strtoull(text, &end, 10);
    if (end == text)
        return fallback;
    if (*end == 'k' || *end == 'K')
        n <<= 10;
    else if (*end == 'm' || *end == 'M')
        n <<= 20;
    else if (*end == 'g' || *end == 'G')
        n <<= 30;
    return n;
}

}  // namespace

TSettings SettingsFromEnvironment() {
    TSettings settings;
    if (const char* path = std::getenv("KESTRANE_TRACE"); path != nullptr)
        settings.Path = path;
    const char* text = std::getenv("KESTRANE_TRACE_TEXT");
    settings.Text = text != nullptr && std::strcmp(text, "1") == 0;
    settings.MaxBytes = ParseBytes(std::getenv("KESTRANE_TRACE_MAX"), settings.MaxBytes);
    return settings;
}

void Start(const TSettings& settings) {
    if (settings.Path.empty() || GState.Find() != nullptr)
        return;
    try {
        auto s = std::make_unique<TState>();
        s->Path = settings.Path;
        s->OlderPath = settings.Path + ".1";
        s->Text = settings.Text;
        s->MaxBytes = settings.MaxBytes < MinMaxBytes ? MinMaxBytes : settings.MaxBytes;
        s->Capacity = settings.QueueLines < MinQueueLines ? MinQueueLines : settings.QueueLines;
        s->Ring = std::make_unique<TEntry[]>(s->Capacity);
        rtl::ClearSystemError();
        s->File = std::fopen(s->Path.c_str(), "ab");
        if (s->File == nullptr) {
            // Nowhere to write: the trace stays off, and says so where someone may look.
            ReportUnwritable(s->Path, "cannot be opened; the trace stays off",
                             rtl::LastSystemError());
            return;
        }
        if (std::fseek(s->File, 0, SEEK_END) == 0) {
            const long size = std::ftell(s->File);
            s->Size = size > 0 ? uint64_t(size) : 0;
        }
        std::snprintf(s->Header, sizeof s->Header,
                      "trace on: Kestrane %s, process %lu, ticket text %s, cap %llu bytes",
                      KESTRANE_VERSION_TEXT, static_cast<unsigned long>(rtl::ProcessId()),
                      s->Text ? "on" : "off", static_cast<unsigned long long>(s->MaxBytes));
        WriteNote(*s, "%s", s->Header);
        std::fflush(s->File);
        GText = s->Text;
        {
            std::lock_guard<rtl::TMutex> lock(GLock);
            GState.Reset(s.release());
        }
        detail::GOn = true;
    } catch (...) {
        // No memory: the trace stays off.
    }
}

void UnloadBegins() {
    if (!On())
        return;
    Line("library unload");
    std::lock_guard<rtl::TMutex> lock(GLock);
    if (TState* s = GState.Find(); s != nullptr)
        s->NoStart = true;
}

bool Stop(bool workersGone) {
    TState* s = nullptr;
    rtl::TPlainThread* writer = nullptr;
    {
        std::lock_guard<rtl::TMutex> lock(GLock);
        s = GState.Find();
        if (s == nullptr)
            return true;
        s->NoStart = true;
        s->StopRequested = true;
        writer = s->Writer;
        s->Writer = nullptr;
        GWake.NotifyAll();
    }
    if (writer != nullptr && !rtl::JoinPlainThread(writer, WriterStopWaitMs)) {
        detail::GOn = false;
        return false;
    }
    // No writer any more: what is left (lines of the unload, or all of them when no writer
    // could be started) is written here.
    WriteQueued(*s, false);
    uint64_t dropped = 0;
    {
        std::lock_guard<rtl::TMutex> lock(GLock);
        dropped = s->Dropped;
        s->Dropped = 0;
    }
    if (dropped > 0)
        WriteNote(*s, "trace: %llu lines dropped (queue full)",
                  static_cast<unsigned long long>(dropped));
    WriteNote(*s, "trace off");
    detail::GOn = false;
    {
        std::lock_guard<rtl::TMutex> lock(GLock);
        if (s->File != nullptr)
            std::fclose(s->File);
        s->File = nullptr;
        if (workersGone)
            GState.Free();
    }
    return true;
}

bool TextOn() {
    return GText.load(std::memory_order_relaxed);
}

TErrorNote SystemErrorNote(int32_t code) {
    TErrorNote note{};
    if (code == 0) {
        std::snprintf(note.Text, sizeof note.Text, "no system error");
        return note;
    }
    char text[128];
    rtl::SystemErrorText(code, text, sizeof text);
    std::snprintf(note.Text, sizeof note.Text, "system error %ld (%s)", static_cast<long>(code),
                  text);
    return note;
}

void Line(const char* format, ...) {
    TEntry e;
    va_list args;
    va_start(args, format);
    e.Len = Clip(std::vsnprintf(e.Text, MaxText, format, args));
    va_end(args);
    Stamp(e);
    Push(e);
}

void LineWithText(const char* text, uint32_t len, const char* format, ...) {
    TEntry e;
    va_list args;
    va_start(args, format);
    size_t n = Clip(std::vsnprintf(e.Text, MaxText, format, args));
    va_end(args);
    if (TextOn() && text != nullptr) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        constexpr size_t Room = MaxText - 8;  // for the quotes and "..."
        const auto put = [&](char c) { e.Text[n++] = c; };
        put(' ');
        put('"');
        uint32_t i = 0;
        for (; i < len && n + 4 < Room; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // The host's text is GB2312: a character of it is written as UTF-8, so that a
            // terminal shows it; anything else outside printable ASCII is escaped.
            char utf8[4];
            const size_t chars = i + 1 < len ? rtl::Gb2312CharToUtf8(
                                                   c, static_cast<unsigned char>(text[i + 1]), utf8)
                                             : 0;
            if (chars > 0) {
                for (size_t k = 0; k < chars; ++k)
                    put(utf8[k]);
                ++i;
            } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
                put('\\');
                put('x');
                put(Hex[c >> 4]);
                put(Hex[c & 15]);
            } else {
                put(static_cast<char>(c));
            }
        }
        if (i < len) {
            put('.');
            put('.');
            put('.');
        }
        put('"');
    }
    e.Len = uint16_t(n);
    Stamp(e);
    Push(e);
}

}  // namespace kestrane::trace
