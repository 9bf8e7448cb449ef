// What every run of the virtual printer has, whatever its line and its platform: the printer,
// its transcript and raw file, its pictures, the command lines and what they do to the counts
// that run out after N bytes. The line, the command inputs and the loop that waits on them are
// the platform's: TLineSession (pty, TCP or USB) and TNetworkSession (Windows, TCP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "decoder/Printer.h"
#include "pictures/Pictures.h"
#include "session/AppendFile.h"
#include "session/Options.h"

namespace vprinter {

class TSession : private TReporter {
  public:
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;
    ~TSession() override = default;

    // Until quit, a stop request or the end of the commands; then the page of the pictures.
    int Run();

  protected:
    // While pacing, bytes are taken in small bites so the printer never runs far ahead of the
    // line time it shows the writer.
    static constexpr size_t PacedBite = 32;
    static constexpr size_t Bite = 4096;

    // Opens the transcript, the raw file and the pictures and applies the start commands that
    // are the printer's; throws std::system_error when it cannot.
    explicit TSession(TOptions options);

    void Transcript(const std::string& line) override;
    void Announce(const std::string& line) override;

    // The start commands about the line, once the line has announced itself, so that a
    // controller learns where the printer is before it hears that a count ran out at start
    // ("--unplug-after 0").
    void ApplyStartLine();
    // One command line from any input: OK or ERR, then quit, the line's or the printer's.
    void Execute(const std::string& line);
    // Commands about the line rather than the printer; false for the others. The platform
    // handles its own and leaves the rest to ApplyCount.
    virtual bool ApplyLine(const TCommand& command) = 0;
    // plug, unplug-after, stall and stall-after, the same on every line; false for the others.
    bool ApplyCount(const TCommand& command);
    virtual void Plug() = 0;
    virtual void Unplug() = 0;
    // After n bytes came off the line: runs out the -after counts.
    virtual void CountLine(long n);
    // How much to read off the line at once: a bite, and exactly up to a count that runs out,
    // so that what follows stays on the line.
    size_t BiteSize(bool paced) const;
    // What came off the line: to the raw file and the printer, then counted.
    void Received(const std::uint8_t* bytes, size_t n, TClock::time_point now);

    virtual int Loop() = 0;

    TOptions FOptions;
    TAppendFile FTranscript;
    TAppendFile FRaw;
    TPrinter FPrinter;
    std::optional<TPictures> FPictures;
    bool FQuit = false;
    std::optional<long> FUnplugAfter;
    std::optional<long> FStallAfter;
    bool FStalled = false;

  private:
    void Cut(const TTicket& ticket) override;
};

}  // namespace vprinter
