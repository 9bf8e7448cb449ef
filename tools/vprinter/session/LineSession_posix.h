// One run of the virtual printer on POSIX: its line (the pty, a TCP port or a USB device), the
// command inputs (stdin, the control FIFO), and the event loop that moves bytes between them
// and the printer; the rest is TSession's.
//
// Stdout carries one line per event, flushed at once, for a controller to wait on:
//   PTY <slave path>     at start and after each hangup
//   TCP <address:port>   with --tcp, at start: where it listens
//   USB <node path>      with --usb, at start and after each plug: DEV/usb/lpN
//   CONNECT / DISCONNECT with --tcp: a caller was taken / the connection ended by the caller
//   OK <command>         a command was carried out / ERR <command>: <reason> it was not
//   STATUS 0xNN          an ESC v answer went out / STATUS none: ESC v while silent
//   CUT <n>              the n-th cut since start
//   STATE paperout       paperout-after ran out
//   UNPLUGGED / STALLED  unplug-after / stall-after ran out
//   POWER OFF / POWER ON powercycle: the printer went dark / is back (after its OK for
//                        powercycle MS; POWER OFF alone when powercycle-after ran out)
//   PICTURE <n> <path>   with --pictures: the n-th ticket's picture is written
//   PAGE <path>          with --pictures: the page is complete (at the end of the run)
#pragma once

#include <optional>
#include <string>

#include "line/ControlFifo.h"
#include "line/PublishedLink.h"
#include "line/Pty.h"
#include "line/TcpLine.h"
#include "line/UsbLine.h"
#include "session/LineSplitter.h"
#include "session/Session.h"
#include "session/StopSignals.h"

namespace vprinter {

class TLineSession : public TSession {
  public:
    explicit TLineSession(TOptions options);  // throws std::system_error when it cannot start

  private:
    int Loop() override;

    void Publish();
    void Hangup();
    void Drop();
    int LineFd() const;  // the pty's master, or the connection (-1: none)
    void AcceptCaller();
    void Unplug() override;
    void Plug() override;
    void Replug(int number);  // USB: appears again as lpN
    void PowerOff(TClock::time_point now, long ms);
    void PowerOn();
    bool Dark() const { return FPowerOnAt.has_value(); }
    bool ApplyLine(const TCommand& command) override;
    void CountLine(long n) override;
    void ReadMaster(TClock::time_point now);
    void ReadStdin();
    void ReadFifo();
    void SendByte(std::uint8_t byte);

    TStopSignals FSignals;
    std::optional<TPty> FPty;
    std::optional<TTcpLine> FTcp;
    std::optional<TUsbLine> FUsb;
    std::optional<TPublishedLink> FLink;
    std::optional<TControlFifo> FFifo;
    TLineSplitter FStdinLines;
    TLineSplitter FFifoLines;
    bool FStdinOpen = true;
    TClock::time_point FMasterQuietUntil{};
    std::optional<long> FPowerCycleAfter;
    std::optional<TClock::time_point> FPowerOnAt;  // while the power is off
    bool FPowerRefused = false;                    // TCP: the listener closed for the power cut
    long FLostBytes = 0;
};

}  // namespace vprinter
