#include "SerialClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrane::test {

namespace {

// tcp://127.0.0.1:PORT, connected; -1 with errno set.
int ConnectLoopback(const std::string& path) {
    const size_t colon = path.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(path.substr(colon + 1))));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

SerialClient::SerialClient(const std::string& path, bool makeRaw)
    : fd_(path.starts_with("tcp://") ? ConnectLoopback(path)
                                     : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)),
      socket_(path.starts_with("tcp://")) {
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    termios tio{};
    if (makeRaw && !socket_ && tcgetattr(fd_, &tio) == 0) {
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
        // A socket whose printer dropped it must fail the write, not raise SIGPIPE.
        const ssize_t n = socket_ ? ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL)
                                  : ::write(fd_, data.data(), data.size());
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
