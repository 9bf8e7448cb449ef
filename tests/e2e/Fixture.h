// What every end-to-end suite starts from: virtual printers (the rig), the real library loaded
// as a host loads it, the tickets a host sends, and the process environment the library reads
// when it is loaded. Suites differ only in the tickets they send and the printers they start.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "Rig.h"

namespace kestrane::e2e {

using TClock = std::chrono::steady_clock;

inline int64_t MsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// The process environment the library reads when it is loaded.
inline void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void ClearVariable(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of a text that contain part.
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos)
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The trace file the library opens at load (KESTRANE_TRACE), for one load: a fresh file in
// the temporary folder, named after the suite, removed afterwards.
class TTraceFile {
  public:
    explicit TTraceFile(const std::string& suite)
        : FPath(std::filesystem::temp_directory_path() /
                ("kestrane-" + suite + "-trace-" +
                 std::to_string(TClock::now().time_since_epoch().count()) + ".txt")) {
        SetVariable("KESTRANE_TRACE", FPath.string());
    }
    ~TTraceFile() {
        ClearVariable("KESTRANE_TRACE");
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    TTraceFile(const TTraceFile&) = delete;
    TTraceFile& operator=(const TTraceFile&) = delete;
    std::string Text() const { return ReadFile(FPath); }
    // The lines holding part, once there are any: the trace's own thread writes them a moment
    // after the call that traced them returned (empty when none came in time).
    std::vector<std::string> LinesWithin(const std::string& part,
                                         std::chrono::milliseconds timeout) const {
        const auto end = TClock::now() + timeout;
        std::vector<std::string> lines = LinesWith(Text(), part);
        while (lines.empty() && TClock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = LinesWith(Text(), part);
        }
        return lines;
    }

  private:
    std::filesystem::path FPath;
};

// A line of a ticket, black unless Red is 1.
struct TLine {
    std::string Text;
    uint16_t Red = 0;
};

// A ticket as a host composes it: BeginJob, its lines, feeds, the cut and CommitJob.
struct TTicket {
    uint16_t Printer;
    int32_t Id;
    std::vector<TLine> Lines;
    uint16_t Type = 1;
    uint16_t Backup = 0;
    uint16_t Feeds = 0;
};

// Sends the ticket; the result is CommitJob's.
inline int32_t Send(THost& host, const TTicket& t) {
    EXPECT_EQ(host.Begin(t.Printer, t.Backup, t.Id, t.Type, 0), -1);
    for (const TLine& line : t.Lines) {
        EXPECT_EQ(host.Line(line.Text, line.Red), -1);
    }
    if (t.Feeds != 0) {
        EXPECT_EQ(host.Feed(t.Feeds), -1);
    }
    EXPECT_EQ(host.Cut(), -1);
    return host.Commit();
}

// The ticket most cases send: "order <id>" on one line, then the cut.
inline TTicket Order(uint16_t printer, int32_t id, uint16_t red = 0, uint16_t backup = 0) {
    return {.Printer = printer,
            .Id = id,
            .Lines = {{"order " + std::to_string(id), red}},
            .Backup = backup};
}

// count lines "<head><k>" (k from 0), each padded with pad dots: with many lines more than a
// line's buffers hold, so that a printer that stops reading blocks the send.
inline std::vector<TLine> NumberedLines(const std::string& head, int count, size_t pad = 0) {
    std::vector<TLine> lines;
    for (int k = 0; k < count; ++k)
        lines.push_back({head + std::to_string(k) + std::string(pad, '.')});
    return lines;
}

// A ticket of lines "ticket <id> line <k>", each padded with pad dots.
inline TTicket LongTicketOf(uint16_t printer, uint16_t backup, int32_t id, int lines, size_t pad) {
    return {.Printer = printer,
            .Id = id,
            .Lines = NumberedLines("ticket " + std::to_string(id) + " line ", lines, pad),
            .Backup = backup};
}

// The library loaded before every case and unloaded after it, with the rig's printers.
// TBase is ::testing::Test, or ::testing::TestWithParam<> for a table of cases.
template <class TBase = ::testing::Test>
class TEndToEnd : public TBase {
  protected:
    TRig FRig;
    THost FHost;
    void SetUp() override { ASSERT_TRUE(FHost.Load()); }
    void TearDown() override { FHost.Unload(); }

    // Waits for printer n's event line while serving the library's steps.
    bool PrinterSays(int n, const std::string& prefix, int ms) {
        return FHost.PumpUntil(
            [&] { return FRig.WaitFor(n, prefix, std::chrono::milliseconds(10)); }, ms);
    }
    // How many printed lines of printer n contain text.
    size_t Printed(int n, const std::string& text) {
        size_t count = 0;
        for (const std::string& line : FRig.Transcript(n))
            count += line.find(text) != std::string::npos;
        return count;
    }
};

}  // namespace kestrane::e2e
