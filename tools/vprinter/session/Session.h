// One run of the virtual printer: the pty, the command inputs, the output files, and the
// event loop that moves bytes between them and the Printer.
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

#include "session/AppendFile.h"
#include "line/ControlFifo.h"
#include "session/LineSplitter.h"
#include "session/Options.h"
#include "pictures/Pictures.h"
#include "decoder/Printer.h"
#include "line/PublishedLink.h"
#include "line/Pty.h"
#include "session/StopSignals.h"
#include "line/TcpLine.h"
#include "line/UsbLine.h"

namespace vprinter {

class TSession : private TReporter {
  public:
    explicit TSession(TOptions options);  // throws std::system_error when it cannot start
    int Run();                            // until quit, a signal, or the end of stdin

  private:
    void Transcript(const std::string& line) override;
    void Announce(const std::string& line) override;
    void Cut(const TTicket& ticket) override;

    int Loop();

    void Publish();
    void Hangup();
    void Drop();
    int LineFd() const;  // the pty's master, or the connection (-1: none)
    void AcceptCaller();
    void Unplug();
    void Plug();
    void Replug(int number);  // USB: appears again as lpN
    void PowerOff(TClock::time_point now, long ms);
    void PowerOn();
    bool Dark() const { return FPowerOnAt.has_value(); }
    // Commands about the line rather than the printer; false for the others.
    bool ApplyLine(const TCommand& command);
    // After n bytes came off the line: runs out the -after counts.
    void CountLine(long n);
    void ReadMaster(TClock::time_point now);
    void ReadStdin();
    void ReadFifo();
    void Execute(const std::string& line);
    void SendByte(std::uint8_t byte);

    TOptions FOptions;
    TStopSignals FSignals;
    TAppendFile FTranscript;
    TAppendFile FRaw;
    TPrinter FPrinter;
    std::optional<TPty> FPty;
    std::optional<TTcpLine> FTcp;
    std::optional<TUsbLine> FUsb;
    std::optional<TPublishedLink> FLink;
    std::optional<TControlFifo> FFifo;
    std::optional<TPictures> FPictures;
    TLineSplitter FStdinLines;
    TLineSplitter FFifoLines;
    bool FStdinOpen = true;
    bool FQuit = false;
    TClock::time_point FMasterQuietUntil{};
    std::optional<long> FUnplugAfter;
    std::optional<long> FStallAfter;
    bool FStalled = false;
    std::optional<long> FPowerCycleAfter;
    std::optional<TClock::time_point> FPowerOnAt;  // while the power is off
    bool FPowerRefused = false;                    // TCP: the listener closed for the power cut
    long FLostBytes = 0;
};

}  // namespace vprinter
