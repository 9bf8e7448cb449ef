#include "Decoder.h"

namespace vprinter {
namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kFs = 0x1C;

// Events are built in place: with sanitizers on, GCC 12 warns of uninitialised members in a
// moved temporary variant, a false alarm that -Werror would turn into a broken build.
UnknownBytes Unknown(std::initializer_list<std::uint8_t> bytes) {
    return UnknownBytes{bytes};
}

}  // namespace

std::vector<Event> Decoder::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<Event> out;
    for (std::uint8_t byte : bytes) {
        Feed(byte, out);
    }
    return out;
}

void Decoder::Feed(std::uint8_t byte, std::vector<Event>& out) {
    switch (step_) {
        case Step::kText:
            Text(byte, out);
            break;
        case Step::kEsc:
            Esc(byte, out);
            break;
        case Step::kEscArg:
            EscArg(byte, out);
            break;
        case Step::kFs:
            Fs(byte, out);
            break;
        case Step::kFsArg:
            FsArg(byte, out);
            break;
        case Step::kTrail:
            // The second byte of a pair is taken whatever it is, as the printer does; a pair
            // that is no character still takes one character cell.
            AppendToLine(line_, gb_.Convert(pending_, byte), colour_, doubleDouble_);
            step_ = Step::kText;
            break;
    }
}

void Decoder::Text(std::uint8_t byte, std::vector<Event>& out) {
    if (byte == kLf) {
        out.emplace_back(PrintedLine{std::move(line_)});
        line_ = Line{};
    } else if (byte == kEsc) {
        step_ = Step::kEsc;
    } else if (byte == kFs) {
        step_ = Step::kFs;
    } else if (doubleByteMode_ && byte >= 0xA1) {
        pending_ = byte;
        step_ = Step::kTrail;
    } else if (byte >= 0x20 && byte <= 0x7E) {
        AppendToLine(line_, std::string(1, static_cast<char>(byte)), colour_, singleDouble_);
    } else {
        out.emplace_back(Unknown({byte}));
    }
}

void Decoder::Esc(std::uint8_t byte, std::vector<Event>& out) {
    step_ = Step::kText;
    switch (byte) {
        case '@':
            Initialise();
            out.emplace_back(std::in_place_type<InitEvent>);
            break;
        case 'v':
            out.emplace_back(std::in_place_type<StatusRequest>);
            break;
        case 'i':
            // What is in the line buffer is printed before the knife comes down.
            if (!line_.runs.empty()) {
                out.emplace_back(PrintedLine{std::move(line_)});
                line_ = Line{};
            }
            out.emplace_back(std::in_place_type<CutEvent>);
            break;
        case 'r':
        case '!':
            pending_ = byte;
            step_ = Step::kEscArg;
            break;
        default:
            out.emplace_back(Unknown({kEsc, byte}));
            break;
    }
}

void Decoder::EscArg(std::uint8_t byte, std::vector<Event>& out) {
    step_ = Step::kText;
    if (pending_ == '!') {
        singleDouble_ = (byte & 0x10) != 0;
        return;
    }
    // ESC r takes 0/1 or the digits '0'/'1'.
    if (byte == 0 || byte == '0') {
        colour_ = Colour::kBlack;
    } else if (byte == 1 || byte == '1') {
        colour_ = Colour::kRed;
    } else {
        out.emplace_back(Unknown({kEsc, pending_, byte}));
    }
}

void Decoder::Fs(std::uint8_t byte, std::vector<Event>& out) {
    step_ = Step::kText;
    switch (byte) {
        case '!':
            pending_ = byte;
            step_ = Step::kFsArg;
            break;
        case '&':
            doubleByteMode_ = true;
            break;
        case '.':
            doubleByteMode_ = false;
            break;
        default:
            out.emplace_back(Unknown({kFs, byte}));
            break;
    }
}

void Decoder::FsArg(std::uint8_t byte, std::vector<Event>&) {
    step_ = Step::kText;
    doubleDouble_ = (byte & 0x08) != 0;
}

void Decoder::Initialise() {
    // ESC @ clears the print buffer and every mode, like switching the printer off and on.
    line_ = Line{};
    colour_ = Colour::kBlack;
    singleDouble_ = false;
    doubleDouble_ = false;
    doubleByteMode_ = false;
}

}  // namespace vprinter
