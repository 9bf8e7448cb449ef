// The network printer's end of the line: a listening socket on the address of --tcp and at
// most one connection at a time, as a kitchen printer has it. While a connection is open,
// further callers wait in the listen queue; "refuse on" closes the listening socket, so new
// callers are refused, and "refuse off" listens again on the same port. Port 0 binds an
// ephemeral port; Address() tells which.
//
// The socket holds only a few kilobytes the printer has not read, as a real printer's input
// buffer does: one that prints slower than the network delivers closes its TCP window, and
// the sender sees its bytes wait unacknowledged instead of vanishing into a kernel buffer.
#pragma once

#include <sys/socket.h>

#include <string>

#include "line/Fd.h"

namespace vprinter {

class TTcpLine {
  public:
    // SO_RCVBUF; Linux doubles it for its bookkeeping and reports 4096.
    static constexpr int InputBufferBytes = 2048;

    // HOST:PORT, or [V6]:PORT; throws std::system_error when it cannot listen there.
    explicit TTcpLine(const std::string& hostPort);

    const std::string& Address() const { return FAddress; }  // e.g. 127.0.0.1:40123
    int Listener() const { return FListener.Get(); }         // -1 while refusing
    int Connection() const { return FConnection.Get(); }     // -1 when nobody is connected
    bool Refusing() const { return !FListener.Valid(); }

    // Takes the next caller from the listen queue; false when there was none.
    bool Accept();
    void Drop();
    void Refuse(bool on);

  private:
    void Listen();

    sockaddr_storage FBound{};
    socklen_t FBoundLength = 0;
    std::string FAddress;
    TFd FListener;
    TFd FConnection;
};

}  // namespace vprinter
