// One run of the virtual printer: the pty, the command inputs, the output files, and the
// event loop that moves bytes between them and the Printer.
//
// Stdout carries one line per event, flushed at once, for a controller to wait on:
//   PTY <slave path>     at start and after each hangup
//   TCP <address:port>   with --tcp, at start: where it listens
//   CONNECT / DISCONNECT with --tcp: a caller was taken / the connection ended by the caller
//   OK <command>         a command was carried out / ERR <command>: <reason> it was not
//   STATUS 0xNN          an ESC v answer went out / STATUS none: ESC v while silent
//   CUT <n>              the n-th cut since start
//   STATE paperout       paperout-after ran out
//   UNPLUGGED / STALLED  unplug-after / stall-after ran out
//   PICTURE <n> <path>   with --pictures: the n-th ticket's picture is written
//   PAGE <path>          with --pictures: the page is complete (at the end of the run)
#pragma once

#include <optional>
#include <string>

#include "AppendFile.h"
#include "ControlFifo.h"
#include "LineSplitter.h"
#include "Options.h"
#include "Pictures.h"
#include "Printer.h"
#include "PublishedLink.h"
#include "Pty.h"
#include "StopSignals.h"
#include "TcpLine.h"

namespace vprinter {

class Session : private Reporter {
  public:
    explicit Session(Options options);  // throws std::system_error when it cannot start
    int Run();                          // until quit, a signal, or the end of stdin

  private:
    void Transcript(const std::string& line) override;
    void Announce(const std::string& line) override;
    void Cut(const Ticket& ticket) override;

    int Loop();
    void FinishPictures();
    void AddPicture(const Ticket& ticket);

    void Publish();
    void Hangup();
    void Drop();
    int LineFd() const;  // the pty's master, or the connection (-1: none)
    void AcceptCaller();
    void Unplug();
    void Plug();
    // Commands about the line rather than the printer; false for the others.
    bool ApplyLine(const Command& command);
    // After n bytes came off the line: runs out the -after counts.
    void CountLine(long n);
    void ReadMaster(Clock::time_point now);
    void ReadStdin();
    void ReadFifo();
    void Execute(const std::string& line);
    void SendByte(std::uint8_t byte);

    Options options_;
    StopSignals signals_;
    AppendFile transcript_;
    AppendFile raw_;
    Printer printer_;
    std::optional<Pty> pty_;
    std::optional<TcpLine> tcp_;
    std::optional<PublishedLink> link_;
    std::optional<ControlFifo> fifo_;
    std::optional<Pictures> pictures_;
    LineSplitter stdinLines_;
    LineSplitter fifoLines_;
    bool stdinOpen_ = true;
    bool quit_ = false;
    Clock::time_point masterQuietUntil_{};
    std::optional<long> unplugAfter_;
    std::optional<long> stallAfter_;
    bool stalled_ = false;
};

}  // namespace vprinter
