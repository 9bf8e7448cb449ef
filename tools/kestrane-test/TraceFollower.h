// Follows the library's field trace while a test runs: every line the library appends to the
// file is handed over as it comes, on a thread of its own, so that the terminal can speak while
// the main thread is blocked in AddPrinter. Starts at the file's current end; a file that
// shrinks (rotated) is read again from its start.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kestrane::cli {

class TTraceFollower {
  public:
    // onLine gets each whole line without its end and without the time and thread in front.
    TTraceFollower(std::string path, std::function<void(const std::string&)> onLine);
    // Reads what is left, then stops.
    ~TTraceFollower();
    TTraceFollower(const TTraceFollower&) = delete;
    TTraceFollower& operator=(const TTraceFollower&) = delete;

    // Reads what the file holds now, on the calling thread's behalf (the follower thread hands
    // the lines over before this returns).
    void CatchUp();

  private:
    void ReadNew();

    std::string FPath;
    std::function<void(const std::string&)> FOnLine;
    long long FOffset = 0;
    std::string FPartial;
    std::atomic<bool> FStop{false};
    std::atomic<unsigned> FRounds{0};
    std::thread FThread;
};

}  // namespace kestrane::cli
