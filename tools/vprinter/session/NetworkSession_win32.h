// Windows: one run of the virtual printer as a network printer, the only line it has there
// (Windows has no pseudo-terminals). The printer, transcript, raw file and pictures are
// TSession's, as on POSIX; here a Winsock listener that takes one connection at a time; commands
// come on standard input (unless --daemon), and Ctrl+C or Ctrl+Break ends the run as "quit" does,
// with the picture page written. Standard output carries the same event lines as on POSIX
// (TCP, CONNECT, DISCONNECT, OK/ERR, STATUS, CUT, PICTURE, PAGE ...).
#pragma once

#include "WindowsApi_win32.h"
#include <ws2tcpip.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "session/Session.h"

namespace vprinter {

class TNetworkSession : public TSession {
  public:
    explicit TNetworkSession(TOptions options);  // throws std::system_error when it cannot start
    ~TNetworkSession() override;

  private:
    int Loop() override;
    void Listen();
    void Accept();
    void Drop();
    void Refuse(bool on);
    void Unplug() override;
    void Plug() override;
    bool ApplyLine(const TCommand& command) override;
    void ReadConnection(TClock::time_point now);
    void SendByte(std::uint8_t byte);
    void TakeCommands();

    sockaddr_storage FBound{};
    int FBoundLength = 0;
    std::string FAddress;
    SOCKET FListener = INVALID_SOCKET;
    SOCKET FConnection = INVALID_SOCKET;

    // Lines from the stdin reader thread (a console or pipe read cannot be waited on together
    // with sockets). The thread may sit in a read when the run ends, so it owns its share.
    struct TInbox {
        std::mutex Lock;
        std::deque<std::string> Lines;
        bool Ended = false;
    };
    std::shared_ptr<TInbox> FInbox;
};

}  // namespace vprinter
