/*
 * Polls a growing text file from a thread of its own and passes each finished line to a callback.
 * FOffset marks how far the file was read and FPartial holds a line whose end has not come yet;
 * after construction only the follower thread touches either. The callback runs on that thread, so
 * state it shares with others needs its own guard. FRounds and FStop are the link to the other
 * threads.
 */
#include "TraceFollower.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kestrane::cli {

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(50);

long long FileSize(const std::string& path) {
    // The error_code form does not throw; -1 keeps a missing file apart from an empty one.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

// "2026-12-22 09:42:32.123 [main] COM1 opened" -> "COM1 opened".
std::string WithoutStamp(const std::string& line) {
    const size_t at = line.find("] ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

}  // namespace

TTraceFollower::TTraceFollower(std::string path, std::function<void(const std::string&)> onLine)
    : FPath(std::move(path)), FOnLine(std::move(onLine)) {
    const long long size = FileSize(FPath);
    // A file that does not exist yet starts at 0, so its first lines are not lost.
    FOffset = size > 0 ? size : 0;
    FThread = std::thread([this] {
        while (!FStop.load()) {
            ReadNew();
            // Counted after the read, so a higher count means a finished read.
            ++FRounds;
            std::this_thread::sleep_for(PollInterval);
        }
        // One more read after the stop, for lines written during the last sleep.
        ReadNew();
    });
}

TTraceFollower::~TTraceFollower() {
    FStop = true;
    FThread.join();
}

void TTraceFollower::CatchUp() {
    // Two whole rounds: the first may have begun before the caller's moment.
    const unsigned seen = FRounds.load();
    // With 7 seen, round 8 may have looked at the file too early, but round 9 began after the
    // call. Calling this from onLine would wait on its own thread.
    while (FRounds.load() < seen + 2 && !FStop.load())
        std::this_thread::sleep_for(PollInterval / 5);
}

void TTraceFollower::ReadNew() {
    const long long size = FileSize(FPath);
    if (size < 0)
        return;
    // The half line kept from the old content must not be joined to the new.
    if (size < FOffset) {
        FOffset = 0;
        FPartial.clear();
    }
    if (size == FOffset)
        return;
    std::ifstream file(FPath, std::ios::binary);
    if (!file || !file.seekg(static_cast<std::streamoff>(FOffset)))
        return;
    char chunk[4096];
    // The last, short block makes read fail yet leaves a count, so gcount decides. FOffset grows
    // by the bytes really read, which may exceed the size measured above.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        const auto n = static_cast<size_t>(file.gcount());
        FOffset += static_cast<long long>(n);
        FPartial.append(chunk, n);
    }
    size_t start = 0;
    // "ab\ncd" hands over "ab" and leaves "cd" for the next read.
    for (size_t end; (end = FPartial.find('\n', start)) != std::string::npos; start = end + 1)
        FOnLine(WithoutStamp(FPartial.substr(start, end - start)));
    FPartial.erase(0, start);
}

}  // namespace kestrane::cli
