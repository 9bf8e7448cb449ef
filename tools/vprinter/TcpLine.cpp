/*
 * Resolves HOST:PORT once, listens on the first address found and holds at most one accepted
 * connection. The constructor stores the address the kernel reports, so if port 0 was asked for, a
 * later Listen binds the port that was actually given. Setup failures throw std::system_error,
 * while a failed Accept just returns false.
 */
#include "TcpLine.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vprinter {
namespace {

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string Describe(const sockaddr_storage& addr) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    std::string text = host;
    // IPv6 text has colons of its own, so brackets set the port apart, as in [::1]:4000.
    if (addr.ss_family == AF_INET6) {
        text = "[" + text + "]";
    }
    return text + ":" + port;
}

}  // namespace

TcpLine::TcpLine(const std::string& hostPort) {
    std::string host;
    std::string port;
    if (hostPort.starts_with("[")) {
        const size_t close = hostPort.find("]:");
        if (close == std::string::npos) {
            Fail(EINVAL, "--tcp " + hostPort);
        }
        // For [::1]:4000 close is 4, so the host is the 3 characters ::1 and the port starts at 6.
        host = hostPort.substr(1, close - 1);
        port = hostPort.substr(close + 2);
    } else {
        const size_t colon = hostPort.rfind(':');
        if (colon == std::string::npos) {
            Fail(EINVAL, "--tcp " + hostPort + " (HOST:PORT)");
        }
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        Fail(EINVAL, "--tcp " + hostPort);
    }
    std::memcpy(&bound_, found->ai_addr, found->ai_addrlen);
    boundLength_ = found->ai_addrlen;
    freeaddrinfo(found);
    Listen();
    // From now on the same port, also after "refuse off".
    if (getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&bound_), &boundLength_) != 0) {
        Fail(errno, "getsockname");
    }
    address_ = Describe(bound_);
}

void TcpLine::Listen() {
    Fd fd(::socket(bound_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        Fail(errno, "socket");
    }
    const int on = 1;
    // Lets the port be bound again while earlier connections on it still linger in TIME_WAIT.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&bound_), boundLength_) != 0) {
        Fail(errno, "bind " + Describe(bound_));
    }
    if (::listen(fd.Get(), 4) != 0) {
        Fail(errno, "listen");
    }
    // Stored only once it listens, so a throw above leaves listener_ as it was.
    listener_ = std::move(fd);
}

bool TcpLine::Accept() {
    if (!listener_.Valid()) {
        return false;
    }
    Fd fd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    const int on = 1;
    // Sends short answers at once instead of holding them until earlier data is acknowledged.
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connection_ = std::move(fd);
    return true;
}

void TcpLine::Drop() {
    connection_.Reset();
}

// Closing the listener turns new callers away but leaves connection_ alone. Repeating either
// setting changes nothing, as Listen runs only when there is no listener.
void TcpLine::Refuse(bool on) {
    if (on) {
        listener_.Reset();
    } else if (!listener_.Valid()) {
        Listen();
    }
}

}  // namespace vprinter
