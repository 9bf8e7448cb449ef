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

#include "decoder/Gb2312.h"
#include "decoder/Receipt.h"

namespace vprinter {

struct TPrintedLine {  // LF: the line buffer went on paper (possibly empty: a feed)
    TLine Line;
    bool operator==(const TPrintedLine&) const = default;
};
struct TCutEvent {  // ESC i
    bool operator==(const TCutEvent&) const = default;
};
struct TInitEvent {  // ESC @
    bool operator==(const TInitEvent&) const = default;
};
struct TStatusRequest {  // ESC v: the host waits for one status byte
    bool operator==(const TStatusRequest&) const = default;
};
struct TUnknownBytes {  // a byte or command the printer does not know, as received
    std::vector<std::uint8_t> Bytes;
    bool operator==(const TUnknownBytes&) const = default;
};

using TEvent = std::variant<TPrintedLine, TCutEvent, TInitEvent, TStatusRequest, TUnknownBytes>;

class TDecoder {
  public:
    // Takes one byte; appends to out what it completed (none, one, or two events).
    void Feed(std::uint8_t byte, std::vector<TEvent>& out);
    std::vector<TEvent> Feed(std::span<const std::uint8_t> bytes);

    // As at power on: no command half received, the line buffer empty, every mode off.
    void Reset() {
        FStep = TStep::Text;
        Initialise();
    }

    // Text received but not yet ended by LF or ESC i.
    const TLine& PendingLine() const { return FLine; }

  private:
    enum class TStep { Text, Esc, EscArg, Fs, FsArg, Trail };

    void Text(std::uint8_t byte, std::vector<TEvent>& out);
    void Esc(std::uint8_t byte, std::vector<TEvent>& out);
    void EscArg(std::uint8_t byte, std::vector<TEvent>& out);
    void Fs(std::uint8_t byte, std::vector<TEvent>& out);
    void FsArg(std::uint8_t byte, std::vector<TEvent>& out);
    void Initialise();

    TGb2312Converter FGb;
    TStep FStep = TStep::Text;
    std::uint8_t FPending = 0;  // the command letter or lead byte of an unfinished sequence
    TLine FLine;
    TColour FColour = TColour::Black;
    bool FSingleDouble = false;  // ESC ! bit 0x10
    bool FDoubleDouble = false;  // FS ! bit 0x08
    bool FDoubleByteMode = false;
};

}  // namespace vprinter
