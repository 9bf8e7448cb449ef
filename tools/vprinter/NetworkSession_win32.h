// Windows: one run of the virtual printer as a network printer, the only line it has there
// (Windows has no pseudo-terminals). The same printer, transcript, raw file and pictures as
// TSession, on a Winsock listener that takes one connection at a time; commands come on
// standard input (unless --daemon), and Ctrl+C or Ctrl+Break ends the run as "quit" does,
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

#include "AppendFile.h"
#include "Options.h"
#include "Pictures.h"
#include "Printer.h"

namespace vprinter {

class TNetworkSession : private TReporter {
  public:
    explicit TNetworkSession(TOptions options);  // throws std::system_error when it cannot start
    ~TNetworkSession() override;
    TNetworkSession(const TNetworkSession&) = delete;
    TNetworkSession& operator=(const TNetworkSession&) = delete;
    int Run();  // until quit, Ctrl+C, or the end of stdin

  private:
    void Transcript(const std::string& line) override;
    void Announce(const std::string& line) override;
    void Cut(const TTicket& ticket) override;

    int Loop();
    void Listen();
    void Accept();
    void Drop();
    void Refuse(bool on);
    void Unplug();
    void Plug();
    bool ApplyLine(const TCommand& command);
    void CountLine(long n);
    void ReadConnection(TClock::time_point now);
    void SendByte(std::uint8_t byte);
    void Execute(const std::string& line);
    void TakeCommands();

    TOptions FOptions;
    TAppendFile FTranscript;
    TAppendFile FRaw;
    TPrinter FPrinter;
    std::optional<TPictures> FPictures;
    sockaddr_storage FBound{};
    int FBoundLength = 0;
    std::string FAddress;
    SOCKET FListener = INVALID_SOCKET;
    SOCKET FConnection = INVALID_SOCKET;
    bool FQuit = false;
    std::optional<long> FUnplugAfter;
    std::optional<long> FStallAfter;
    bool FStalled = false;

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
