// The trace's own rules, on the trace alone: the size cap with its rotation, and that every
// line is either written or counted as dropped.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/Trace.h"

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

fs::path FreshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() /
                         ("kestrane-trace-" + name + "-" +
                          std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                          std::to_string(std::rand()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool EndsWithNewline(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !all.empty() && all.back() == '\n';
}

// The number after "payload " in a line, or -1.
long Payload(const std::string& line) {
    const auto at = line.find("payload ");
    return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + 8, nullptr, 10);
}

// Switches the trace on into dir/trace.log, with or without ticket text; the file.
fs::path StartIn(const fs::path& dir, bool text) {
    const fs::path file = dir / "trace.log";
    trace::TSettings settings;
    settings.Path = file.string();
    settings.Text = text;
    trace::Start(settings);
    return file;
}

}  // namespace

TEST(Trace, OffWritesNothingAndCostsNothing) {
    EXPECT_FALSE(trace::On());
    KTRACE("not written %d", 1);  // no state: nothing happens
    EXPECT_TRUE(trace::Stop(true));
}

// Off, and said so once: a missing folder, and a folder the trace may not write to.
TEST(Trace, UnwritablePathLeavesItOffAndSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "the report goes to the debugger's output there";
#else
    const fs::path dir = FreshDir("unwritable");
    const fs::path readOnly = dir / "read-only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    struct {
        fs::path Path;
        const char* Error;
    } const cases[] = {
        {dir / "missing" / "trace.log", "(No such file or directory)"},
        {readOnly / "trace.log", "(Permission denied)"},
    };
    for (const auto& c : cases) {
        // Root writes into a read-only folder all the same: nothing to report then.
        const bool refused = !std::ofstream(c.Path).is_open();
        fs::remove(c.Path);
        trace::TSettings settings;
        settings.Path = c.Path.string();
        ::testing::internal::CaptureStderr();
        trace::Start(settings);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (!refused) {
            EXPECT_TRUE(trace::On());
            EXPECT_EQ(said, "");
            EXPECT_TRUE(trace::Stop(true));
            continue;
        }
        EXPECT_FALSE(trace::On());
        EXPECT_EQ(said, "kestrane: trace file " + c.Path.string() +
                            " cannot be opened; the trace stays off: system error " +
                            std::to_string(c.Error[1] == 'N' ? ENOENT : EACCES) + " " + c.Error +
                            "\n");
        EXPECT_TRUE(trace::Stop(true));
    }
    fs::permissions(readOnly, fs::perms::owner_all);
    fs::remove_all(dir);
#endif
}

TEST(Trace, RotatesAtTheCapIntoDotOne) {
    const fs::path dir = FreshDir("rotate");
    const fs::path file = dir / "trace.log";
    trace::TSettings settings;
    settings.Path = file.string();
    settings.MaxBytes = 4096;
    settings.QueueLines = 4096;
    trace::Start(settings);
    ASSERT_TRUE(trace::On());
    constexpr int Count = 600;  // about 45 KB of lines: many rotations
    for (int i = 0; i < Count; ++i)
        KTRACE("payload %d of a line long enough to fill the file soon", i);
    ASSERT_TRUE(trace::Stop(true));
    EXPECT_FALSE(trace::On());

    const fs::path older = dir / "trace.log.1";
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(fs::exists(older));
    EXPECT_FALSE(fs::exists(dir / "trace.log.2"));
    EXPECT_LE(fs::file_size(file), 4096u);
    EXPECT_LE(fs::file_size(older), 4096u);
    EXPECT_GT(fs::file_size(older), 3500u);  // it was full when it moved
    EXPECT_TRUE(EndsWithNewline(older));     // lines are never split across the two

    // The newest lines are in the file, the ones before them in file.1, in order, with
    // nothing missing in between; the file ends with the trace's last word.
    std::vector<long> numbers;
    for (const auto& path : {older, file})
        for (const auto& line : Lines(path))
            if (const long n = Payload(line); n >= 0)
                numbers.push_back(n);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), Count - 1);
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    const auto last = Lines(file);
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last.back().find("trace off"), std::string::npos) << last.back();
    // Each file, the moved one too, begins with the line that says what wrote it. The time and
    // the thread in front of it differ (a thread's tag is as long as its number).
    const auto header = [](const fs::path& path) {
        const auto lines = Lines(path);
        if (lines.empty())
            return std::string();
        const auto at = lines.front().find("trace on: Kestrane ");
        return at == std::string::npos ? lines.front() : lines.front().substr(at);
    };
    EXPECT_EQ(header(file).rfind("trace on: Kestrane ", 0), 0u) << header(file);
    EXPECT_EQ(header(older), header(file));
    fs::remove_all(dir);
}

TEST(Trace, EveryLineIsWrittenOrCountedAsDropped) {
    const fs::path dir = FreshDir("drop");
    const fs::path file = dir / "trace.log";
    trace::TSettings settings;
    settings.Path = file.string();
    settings.QueueLines = 16;  // small, so that writers outrun the disk
    trace::Start(settings);
    ASSERT_TRUE(trace::On());
    constexpr int Threads = 4, PerThread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
                KTRACE("payload %d", t * PerThread + i);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(trace::Stop(true));

    long written = 0, dropped = 0;
    for (const auto& line : Lines(file)) {
        // Timestamp, thread, then the text.
        ASSERT_GE(line.size(), 24u) << line;
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[10], ' ');
        EXPECT_EQ(line[19], '.');
        if (Payload(line) >= 0)
            ++written;
        if (const auto at = line.find("trace: ");
            at != std::string::npos && line.find("lines dropped") != std::string::npos)
            dropped += std::strtol(line.c_str() + at + 7, nullptr, 10);
    }
    EXPECT_EQ(written + dropped, long(Threads) * PerThread);
    EXPECT_GT(written, 0);
    fs::remove_all(dir);
}

TEST(Trace, TicketTextOnlyWhenAskedFor) {
    for (const bool text : {false, true}) {
        const fs::path dir = FreshDir("text");
        const fs::path file = StartIn(dir, text);
        ASSERT_TRUE(trace::On());
        const char line[] = "Table 7 \"quiet\"\n\xB9\xAC";
        KTRACE_TEXT(line, sizeof line - 1, "PrintLine(len %u)", unsigned(sizeof line - 1));
        ASSERT_TRUE(trace::Stop(true));
        const auto lines = Lines(file);
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        EXPECT_NE(all.find("PrintLine(len 18)"), std::string::npos) << all;
        if (text) {
            EXPECT_NE(all.find("PrintLine(len 18) \"Table 7 \\x22quiet\\x22\\x0A\u5BAB\""),
                      std::string::npos)
                << all;
        } else {
            EXPECT_EQ(all.find("Table"), std::string::npos) << all;
        }
        fs::remove_all(dir);
    }
}

// Ticket text reads in a UTF-8 terminal: GB2312 characters become UTF-8, every byte that is
// neither a character nor printable ASCII is escaped, and a character is never split.
TEST(Trace, TicketTextIsUtf8FromGb2312) {
    struct {
        std::string Bytes;
        std::string Written;
    } const cases[] = {
        {"\xB9\xAC\xB1\xA3\xBC\xA6\xB6\xA1", "\u5BAB\u4FDD\u9E21\u4E01"},  // the dish
        {"A\xA3\xA1", "A\uFF01"},                                          // full-width "!"
        {"\xB9", "\\xB9"},                    // a lead byte without its second half
        {"\xB9 x", "\\xB9 x"},                // a lead byte before ASCII
        {"\x80\xFF\x7F", "\\x80\\xFF\\x7F"},  // no character of the code page
        {"\xA1\xB9\xAC", "\u300D\\xAC"},      // pairs are taken from the start
        {"a\\b\tc", "a\\x5Cb\\x09c"},
    };
    const fs::path dir = FreshDir("utf8");
    const fs::path file = StartIn(dir, true);
    ASSERT_TRUE(trace::On());
    int n = 0;
    for (const auto& c : cases)
        KTRACE_TEXT(c.Bytes.data(), uint32_t(c.Bytes.size()), "case %d", n++);
    ASSERT_TRUE(trace::Stop(true));
    const auto lines = Lines(file);
    n = 0;
    for (const auto& c : cases) {
        const std::string expected = "case " + std::to_string(n++) + " \"" + c.Written + "\"";
        bool found = false;
        for (const auto& line : lines)
            found = found || line.ends_with(expected);
        EXPECT_TRUE(found) << expected;
    }
    fs::remove_all(dir);
}
