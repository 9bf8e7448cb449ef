// The printer's side of the ESC/POS stream: turns received bytes into what a TM-U300A does
// with them. It is written from the printer's command set, not from the driver's encoder, so
// that the two can disagree and a test can see it.
//
// Understood: LF, ESC @, ESC v, ESC i, ESC r n, ESC ! n, FS ! n, FS &, FS ., printable ASCII,
// and GB2312 pairs (lead byte 0xA1..0xFF plus any second byte) in double-byte mode. Anything
// else is reported as Unknown and skipped; nothing stops the decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Gb2312.h"
#include "Receipt.h"

namespace vprinter {

struct PrintedLine {  // LF: the line buffer went on paper (possibly empty: a feed)
    Line line;
    bool operator==(const PrintedLine&) const = default;
};
struct CutEvent {  // ESC i
    bool operator==(const CutEvent&) const = default;
};
struct InitEvent {  // ESC @
    bool operator==(const InitEvent&) const = default;
};
struct StatusRequest {  // ESC v: the host waits for one status byte
    bool operator==(const StatusRequest&) const = default;
};
struct UnknownBytes {  // a byte or command the printer does not know, as received
    std::vector<std::uint8_t> bytes;
    bool operator==(const UnknownBytes&) const = default;
};

using Event = std::variant<PrintedLine, CutEvent, InitEvent, StatusRequest, UnknownBytes>;

class Decoder {
  public:
    // Takes one byte; appends to out what it completed (none, one, or two events).
    void Feed(std::uint8_t byte, std::vector<Event>& out);
    std::vector<Event> Feed(std::span<const std::uint8_t> bytes);

    // Text received but not yet ended by LF or ESC i.
    const Line& PendingLine() const { return line_; }

  private:
    enum class Step { kText, kEsc, kEscArg, kFs, kFsArg, kTrail };

    void Text(std::uint8_t byte, std::vector<Event>& out);
    void Esc(std::uint8_t byte, std::vector<Event>& out);
    void EscArg(std::uint8_t byte, std::vector<Event>& out);
    void Fs(std::uint8_t byte, std::vector<Event>& out);
    void FsArg(std::uint8_t byte, std::vector<Event>& out);
    void Initialise();

    Gb2312Converter gb_;
    Step step_ = Step::kText;
    std::uint8_t pending_ = 0;  // the command letter or lead byte of an unfinished sequence
    Line line_;
    Colour colour_ = Colour::kBlack;
    bool singleDouble_ = false;  // ESC ! bit 0x10
    bool doubleDouble_ = false;  // FS ! bit 0x08
    bool doubleByteMode_ = false;
};

}  // namespace vprinter
