#include "decoder/Decoder.h"

namespace vprinter {
namespace {

constexpr std::uint8_t Lf = 0x0A;
constexpr std::uint8_t EscByte = 0x1B;
constexpr std::uint8_t FsByte = 0x1C;

// Events are built in place: with sanitizers on, GCC 12 warns of uninitialised members in a
// moved temporary variant, a false alarm that -Werror would turn into a broken build.
TUnknownBytes Unknown(std::initializer_list<std::uint8_t> bytes) {
    return TUnknownBytes{bytes};
}

}  // namespace

std::vector<TEvent> TDecoder::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<TEvent> out;
    for (std::uint8_t byte : bytes) {
        Feed(byte, out);
    }
    return out;
}

void TDecoder::Feed(std::uint8_t byte, std::vector<TEvent>& out) {
    switch (FStep) {
        case TStep::Text:
            Text(byte, out);
            break;
        case TStep::Esc:
            Esc(byte, out);
            break;
        case TStep::EscArg:
            EscArg(byte, out);
            break;
        case TStep::Fs:
            Fs(byte, out);
            break;
        case TStep::FsArg:
            FsArg(byte, out);
            break;
        case TStep::Trail:
            // The second byte of a pair is taken whatever it is, as the printer does; a pair
            // that is no character still takes one character cell.
            AppendToLine(FLine, FGb.Convert(FPending, byte), FColour, FDoubleDouble);
            FStep = TStep::Text;
            break;
    }
}

void TDecoder::Text(std::uint8_t byte, std::vector<TEvent>& out) {
    if (byte == Lf) {
        out.emplace_back(TPrintedLine{std::move(FLine)});
        FLine = TLine{};
    } else if (byte == EscByte) {
        FStep = TStep::Esc;
    } else if (byte == FsByte) {
        FStep = TStep::Fs;
    } else if (FDoubleByteMode && byte >= 0xA1) {
        FPending = byte;
        FStep = TStep::Trail;
    } else if (byte >= 0x20 && byte <= 0x7E) {
        AppendToLine(FLine, std::string(1, static_cast<char>(byte)), FColour, FSingleDouble);
    } else {
        out.emplace_back(Unknown({byte}));
    }
}

void TDecoder::Esc(std::uint8_t byte, std::vector<TEvent>& out) {
    FStep = TStep::Text;
    switch (byte) {
        case '@':
            Initialise();
            out.emplace_back(std::in_place_type<TInitEvent>);
            break;
        case 'v':
            out.emplace_back(std::in_place_type<TStatusRequest>);
            break;
        case 'i':
            // What is in the line buffer is printed before the knife comes down.
            if (!FLine.Runs.empty()) {
                out.emplace_back(TPrintedLine{std::move(FLine)});
                FLine = TLine{};
            }
            out.emplace_back(std::in_place_type<TCutEvent>);
            break;
        case 'r':
        case '!':
            FPending = byte;
            FStep = TStep::EscArg;
            break;
        default:
            out.emplace_back(Unknown({EscByte, byte}));
            break;
    }
}

void TDecoder::EscArg(std::uint8_t byte, std::vector<TEvent>& out) {
    FStep = TStep::Text;
    if (FPending == '!') {
        FSingleDouble = (byte & 0x10) != 0;
        return;
    }
    // ESC r takes 0/1 or the digits '0'/'1'.
    if (byte == 0 || byte == '0') {
        FColour = TColour::Black;
    } else if (byte == 1 || byte == '1') {
        FColour = TColour::Red;
    } else {
        out.emplace_back(Unknown({EscByte, FPending, byte}));
    }
}

void TDecoder::Fs(std::uint8_t byte, std::vector<TEvent>& out) {
    FStep = TStep::Text;
    switch (byte) {
        case '!':
            FPending = byte;
            FStep = TStep::FsArg;
            break;
        case '&':
            FDoubleByteMode = true;
            break;
        case '.':
            FDoubleByteMode = false;
            break;
        default:
            out.emplace_back(Unknown({FsByte, byte}));
            break;
    }
}

void TDecoder::FsArg(std::uint8_t byte, std::vector<TEvent>&) {
    FStep = TStep::Text;
    FDoubleDouble = (byte & 0x08) != 0;
}

void TDecoder::Initialise() {
    // ESC @ clears the print buffer and every mode, like switching the printer off and on.
    FLine = TLine{};
    FColour = TColour::Black;
    FSingleDouble = false;
    FDoubleDouble = false;
    FDoubleByteMode = false;
}

}  // namespace vprinter
