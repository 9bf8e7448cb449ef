// An owned file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace vprinter {

// Move-only, so one object at a time closes the descriptor; -1 means none.
class TFd {
  public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.FFd, -1));
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Closes the held descriptor before taking the new one, so fd must not be the one already
    // held. Without an argument it just closes.
    void Reset(int fd = -1) {
        if (FFd >= 0) {
            ::close(FFd);
        }
        FFd = fd;
    }

  private:
    int FFd = -1;
};

}  // namespace vprinter
