// What both platforms' network printers share in connecting: resolve the configured address
// and try each of its addresses in turn until one accepts, all within one deadline. The
// system's address list, in the system's own form (TResolved, TcpConnect.cpp).
#pragma once

#include "PortConfig.h"
#include "TDevice.h"

struct addrinfo;

namespace vastrel {

// The addresses a name resolves to, in the system's own list; freed with the object.
class TResolved {
  public:
    explicit TResolved(const TTcpAddress& address);
    ~TResolved();
    TResolved(const TResolved&) = delete;
    TResolved& operator=(const TResolved&) = delete;

    const addrinfo* First() const { return FFirst; }
    static const addrinfo* Next(const addrinfo* ai);

  private:
    addrinfo* FFirst = nullptr;
};

// The system's error codes a failed connect reports when nothing more telling is known.
struct TConnectErrors {
    int Unresolved;  // the name does not resolve
    int TimedOut;    // no address accepted before the deadline
};

// The socket of the first address that accepts, or invalid with the reason in error.
// connectOne(addrinfo, deadline) makes one attempt; lastError() reads why it failed.
template <typename Socket, typename ConnectOne, typename LastError>
Socket ConnectFirst(const TTcpAddress& address, TClock::time_point deadline, Socket invalid,
                    ConnectOne connectOne, LastError lastError, const TConnectErrors& errors,
                    int& error) {
    const TResolved found(address);
    if (found.First() == nullptr) {
        error = errors.Unresolved;
        return invalid;
    }
    error = errors.TimedOut;
    Socket connected = invalid;
    for (const addrinfo* ai = found.First(); ai != nullptr && connected == invalid;
         ai = TResolved::Next(ai)) {
        if (TClock::now() >= deadline)
            break;
        connected = connectOne(*ai, deadline);
        if (connected == invalid)
            error = lastError();
    }
    return connected;
}

}  // namespace vastrel
