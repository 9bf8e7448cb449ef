#include "TraceFollower.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

namespace kestrane::cli {

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(50);

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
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
    FOffset = size > 0 ? size : 0;
    FThread = std::thread([this] {
        while (!FStop.load()) {
            ReadNew();
            ++FRounds;
            std::this_thread::sleep_for(PollInterval);
        }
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
    while (FRounds.load() < seen + 2 && !FStop.load())
        std::this_thread::sleep_for(PollInterval / 5);
}

void TTraceFollower::ReadNew() {
    const long long size = FileSize(FPath);
    if (size < 0)
        return;
    if (size < FOffset) {
        FOffset = 0;
        FPartial.clear();
    }
    if (size == FOffset)
        return;
    FILE* file = std::fopen(FPath.c_str(), "rb");
    if (file == nullptr)
        return;
    if (fseeko(file, static_cast<off_t>(FOffset), SEEK_SET) == 0) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            FOffset += static_cast<long long>(n);
            FPartial.append(chunk, n);
        }
    }
    std::fclose(file);
    size_t start = 0;
    for (size_t end; (end = FPartial.find('\n', start)) != std::string::npos; start = end + 1)
        FOnLine(WithoutStamp(FPartial.substr(start, end - start)));
    FPartial.erase(0, start);
}

}  // namespace kestrane::cli
