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
        // close may overwrite errno, and the constructor builds its exception from the value
        // connect left.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

TSerialClient::TSerialClient(const std::string& path, bool makeRaw)
    : FFd(path.starts_with("tcp://") ? ConnectLoopback(path)
                                     : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)),
      FSocket(path.starts_with("tcp://")) {
    if (FFd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    termios tio{};
    if (makeRaw && !FSocket && tcgetattr(FFd, &tio) == 0) {
        cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines and CREAD turns the receiver on; cfmakeraw sets
        // neither.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(FFd, TCSANOW, &tio);
    }
}

TSerialClient::~TSerialClient() {
    ::close(FFd);
}

bool TSerialClient::Write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        // A socket whose printer dropped it must fail the write, not raise SIGPIPE.
        const ssize_t n = FSocket ? ::send(FFd, data.data(), data.size(), MSG_NOSIGNAL)
                                  : ::write(FFd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A write may take only part: 3 of 10 bytes leaves the last 7 for the next round.
        data = data.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool TSerialClient::Write(std::string_view data) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

TSerialClient::TResult TSerialClient::Read(std::uint8_t& byte, std::chrono::milliseconds timeout) {
    pollfd pfd{FFd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return TResult::Timeout;
    }
    if (ready < 0) {
        return TResult::Hangup;
    }
    // poll also wakes for a hang-up or an error; read then gives 0 or -1 instead of a byte, which
    // tells a lost line from a silent one.
    const ssize_t n = ::read(FFd, &byte, 1);
    return n == 1 ? TResult::Byte : TResult::Hangup;
}

}  // namespace kestrane::test
