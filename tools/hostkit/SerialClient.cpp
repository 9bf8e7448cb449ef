#include "SerialClient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrane::test {

SerialClient::SerialClient(const std::string& path, bool makeRaw)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    termios tio{};
    if (makeRaw && tcgetattr(fd_, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

SerialClient::~SerialClient() {
    ::close(fd_);
}

bool SerialClient::Write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data = data.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool SerialClient::Write(std::string_view data) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

SerialClient::Result SerialClient::Read(std::uint8_t& byte, std::chrono::milliseconds timeout) {
    pollfd pfd{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return Result::kTimeout;
    }
    if (ready < 0) {
        return Result::kHangup;
    }
    const ssize_t n = ::read(fd_, &byte, 1);
    return n == 1 ? Result::kByte : Result::kHangup;
}

}  // namespace kestrane::test
