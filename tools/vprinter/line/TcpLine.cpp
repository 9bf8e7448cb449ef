/*
 * Opens the listening socket, takes callers from its queue one at a time, and can close the
 * listener while a connection goes on. The constructor stores the address the system really gave,
 * so Listen can bind the same port again when refusing ends.
 */
#include "line/TcpLine.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "line/HostPort.h"

namespace vprinter {
namespace {

[[noreturn]] void Fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Numeric forms avoid a name lookup; an IPv6 host gets brackets, as in [::1]:9100.
std::string Describe(const sockaddr_storage& addr) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    std::string text = host;
    if (addr.ss_family == AF_INET6) {
        text = "[" + text + "]";
    }
    return text + ":" + port;
}

}  // namespace

TTcpLine::TTcpLine(const std::string& hostPort) {
    std::string host;
    std::string port;
    if (std::string error; !SplitHostPort(hostPort, host, port, error)) {
        Fail(EINVAL, error);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        // getaddrinfo's own error codes are not errno values, hence EINVAL.
        Fail(EINVAL, "--tcp " + hostPort);
    }
    std::memcpy(&FBound, found->ai_addr, found->ai_addrlen);
    FBoundLength = found->ai_addrlen;
    freeaddrinfo(found);
    Listen();
    // From now on the same port, also after "refuse off".
    if (getsockname(FListener.Get(), reinterpret_cast<sockaddr*>(&FBound), &FBoundLength) != 0) {
        Fail(errno, "getsockname");
    }
    FAddress = Describe(FBound);
}

void TTcpLine::Listen() {
    TFd fd(::socket(FBound.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        Fail(errno, "socket");
    }
    const int on = 1;
    // Lets the port be bound again while connections accepted on it still exist or linger.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before listen, so every connection has it from its first window on.
    const int input = InputBufferBytes;
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &input, sizeof input);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&FBound), FBoundLength) != 0) {
        Fail(errno, "bind " + Describe(FBound));
    }
    if (::listen(fd.Get(), 4) != 0) {
        Fail(errno, "listen");
    }
    // Moved only once everything worked, so a failed Listen leaves FListener as it was.
    FListener = std::move(fd);
}

bool TTcpLine::Accept() {
    if (!FListener.Valid()) {
        return false;
    }
    TFd fd(::accept4(FListener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    const int on = 1;
    // Small answers leave at once instead of being held back to be joined.
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // This assignment closes a connection that is still open, so callers should Accept only when
    // they have none.
    FConnection = std::move(fd);
    return true;
}

void TTcpLine::Drop() {
    FConnection.Reset();
}

// Repeating either state changes nothing, and an open connection is left alone.
void TTcpLine::Refuse(bool on) {
    if (on) {
        FListener.Reset();
    } else if (!FListener.Valid()) {
        Listen();
    }
}

}  // namespace vprinter
