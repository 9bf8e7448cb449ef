#include "device/TAnswerLedger.h"

namespace kestrane {

namespace {

constexpr uint8_t Nul = 0x00;
constexpr uint8_t Eot = 0x04;
constexpr uint8_t Enq = 0x05;
constexpr uint8_t Dle = 0x10;
constexpr uint8_t Dc4 = 0x14;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Fs = 0x1C;
constexpr uint8_t Gs = 0x1D;
constexpr uint8_t LeadFirst = 0xA1;
constexpr uint8_t LeadLast = 0xFE;

// The longest tab-stop list ESC D takes before its NUL; a bar code's data is shorter still.
constexpr uint32_t TabStopsMax = 33;
constexpr uint32_t BarCodeMax = 255;

// Header collections that are not a command byte of their own.
constexpr uint8_t BarCodeLength = 0x01;  // GS k m (m 65..73): the length byte comes next

bool OneArgument(uint8_t prefix, uint8_t byte) {
    switch (prefix) {
        case Esc:
            switch (byte) {
                case '!':
                case '-':
                case '3':
                case '=':
                case '?':
                case 'E':
                case 'G':
                case 'J':
                case 'K':
                case 'M':
                case 'R':
                case 'T':
                case 'U':
                case 'V':
                case 'a':
                case 'd':
                case 'e':
                case 'r':
                case 't':
                case '{':
                case ' ':
                case '%':
                    return true;
                default:
                    return false;
            }
        case Fs:
            return byte == '!' || byte == '-' || byte == 'W' || byte == 'C';
        case Gs:
            switch (byte) {
                case '!':
                case 'B':
                case 'H':
                case 'b':
                case 'f':
                case 'h':
                case 'w':
                case '/':
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

bool TwoArguments(uint8_t prefix, uint8_t byte) {
    switch (prefix) {
        case Esc:
            // ESC c takes a sub-command and its value (sensor and panel-button settings).
            return byte == '$' || byte == '\\' || byte == 'c' || byte == 'f';
        case Fs:
            return byte == 'S' || byte == 'p';
        case Gs:
            return byte == 'L' || byte == 'W' || byte == 'P' || byte == '$' || byte == '\\';
        default:
            return false;
    }
}

}  // namespace

void TAnswerLedger::Reset() {
    *this = TAnswerLedger{};
}

uint32_t TAnswerLedger::Sent(const uint8_t* data, size_t count) {
    const uint32_t before = FRequests;
    for (size_t i = 0; i < count; ++i)
        Step(data[i]);
    return FRequests - before;
}

void TAnswerLedger::ExpectNext() {
    FWanted = FRequests + 1;
    FWantedByte.reset();
}

TAnswerLedger::TArrival TAnswerLedger::Received(uint8_t byte) {
    if (Owed() == 0) {
        // More answers than requests: some earlier byte was matched to the wrong request.
        FTrusted = false;
        return TArrival::Unexpected;
    }
    ++FAnswers;
    FLatestByte = byte;
    if (FWanted != 0 && FAnswers == FWanted) {
        FWantedByte = byte;
        return TArrival::Wanted;
    }
    return FWanted != 0 && FAnswers > FWanted ? TArrival::Later : TArrival::Earlier;
}

void TAnswerLedger::Resync() {
    FRequests = FAnswers;
    FWanted = 0;
    FWantedByte.reset();
}

std::optional<uint8_t> TAnswerLedger::Answer() const {
    if (!FTrusted || Owed() != 0)
        return std::nullopt;
    return FWantedByte;
}

std::optional<uint8_t> TAnswerLedger::Latest() const {
    if (!FTrusted || Owed() != 0 || FAnswers == 0)
        return std::nullopt;
    return FLatestByte;
}

void TAnswerLedger::Skip(uint32_t count) {
    FSkip = count;
    FStep = count == 0 ? TStep::Text : TStep::Skip;
}

void TAnswerLedger::Collect(uint8_t command, uint8_t need) {
    FCommand = command;
    FNeed = need;
    FHave = 0;
    FStep = TStep::Header;
}

void TAnswerLedger::Step(uint8_t byte) {
    switch (FStep) {
        case TStep::Text:
            if (byte == Esc || byte == Fs || byte == Gs) {
                FPrefix = byte;
                FStep = TStep::Prefix;
            } else if (byte == Dle) {
                FStep = TStep::Dle;
            } else if (FDoubleByte && byte >= LeadFirst && byte <= LeadLast) {
                FStep = TStep::Trail;
            }
            break;
        case TStep::Prefix:
            FStep = TStep::Text;
            Command(FPrefix, byte);
            break;
        case TStep::Dle:
            FStep = TStep::Text;
            if (byte == Eot) {
                Request();  // real-time status: one byte
                Skip(1);
            } else if (byte == Enq) {
                Skip(1);
            } else if (byte == Dc4) {
                Skip(3);
            } else {
                Step(byte);  // a lone DLE is nothing; the byte is read as it stands
            }
            break;
        case TStep::Trail:
            FStep = TStep::Text;  // taken whatever it is, an ESC too
            break;
        case TStep::Skip:
            if (--FSkip == 0)
                FStep = TStep::Text;
            break;
        case TStep::Header:
            FHeader[FHave++] = byte;
            if (FHave == FNeed) {
                FStep = TStep::Text;
                HeaderDone();
            }
            break;
        case TStep::UntilNul:
            if (byte == Nul || --FNulLeft == 0)
                FStep = TStep::Text;
            break;
    }
}

void TAnswerLedger::Command(uint8_t prefix, uint8_t byte) {
    if (prefix == Esc) {
        switch (byte) {
            case 'v':
                Request();
                return;
            case 'u':  // peripheral status: one byte
                Request();
                Skip(1);
                return;
            case '@':
                FDoubleByte = false;
                return;
            case 'p':  // drawer kick: pin, on time, off time
                Skip(3);
                return;
            case 'W':
                Skip(8);
                return;
            case '*':
            case '&':
                Collect(byte, 3);
                return;
            case 'D':
                FNulLeft = TabStopsMax;
                FStep = TStep::UntilNul;
                return;
            default:
                break;
        }
    } else if (prefix == Fs) {
        switch (byte) {
            case '&':
                FDoubleByte = true;
                return;
            case '.':
                FDoubleByte = false;
                return;
            case '2':  // a user character, whose size depends on the font
            case 'q':  // bit images kept in the printer
                FTrusted = false;
                return;
            default:
                break;
        }
    } else {
        switch (byte) {
            case 'r':  // printer status: one byte
                Request();
                Skip(1);
                return;
            case 'I':
            case 'a':
            case 'V':
            case 'k':
                Collect(byte, 1);
                return;
            case 'v':
                Collect(byte, 6);
                return;
            case '(':
                Collect(byte, 3);
                return;
            case '*':
                Collect(byte, 2);
                return;
            default:
                break;
        }
    }
    if (OneArgument(prefix, byte))
        Skip(1);
    else if (TwoArguments(prefix, byte))
        Skip(2);
    // Anything else is a command of its own two bytes, or one the printer skips.
}

void TAnswerLedger::HeaderDone() {
    const uint8_t* h = FHeader;
    if (FPrefix == Esc) {
        if (FCommand == '*') {
            // m nL nH: 8-dot images take one byte a column, 24-dot ones three.
            const uint32_t columns = h[1] + 256u * h[2];
            if (h[0] == 0 || h[0] == 1)
                Skip(columns);
            else if (h[0] == 32 || h[0] == 33)
                Skip(3 * columns);
            else
                FTrusted = false;
        } else {
            // ESC & y c1 c2: each character's width comes before its own data.
            FTrusted = false;
        }
        return;
    }
    switch (FCommand) {
        case 'I':  // the ID requests with a one-byte answer; the others answer a text
            if (h[0] == 1 || h[0] == 2 || h[0] == 3 || h[0] == 49 || h[0] == 50 || h[0] == 51)
                Request();
            else
                FTrusted = false;
            break;
        case 'a':  // automatic status back sends bytes nobody asked for
            if (h[0] != 0)
                FTrusted = false;
            break;
        case 'V':  // cut; the feed-and-cut forms take the feed as one more byte
            if (h[0] == 65 || h[0] == 66)
                Skip(1);
            break;
        case 'k':  // bar code: NUL-ended data, or a length byte and the data
            if (h[0] <= 6) {
                FNulLeft = BarCodeMax;
                FStep = TStep::UntilNul;
            } else if (h[0] >= 65 && h[0] <= 73) {
                Collect(BarCodeLength, 1);
            } else {
                FTrusted = false;
            }
            break;
        case BarCodeLength:
            Skip(h[0]);
            break;
        case 'v':  // raster image: '0' m xL xH yL yH, then (xL + 256 xH) * (yL + 256 yH) bytes
            if (h[0] == '0')
                Skip((h[2] + 256u * h[3]) * (h[4] + 256u * h[5]));
            else
                FTrusted = false;
            break;
        case '(':  // fn pL pH, then pL + 256 pH bytes
            Skip(h[1] + 256u * h[2]);
            break;
        case '*':  // downloaded image: x y, then x * y * 8 bytes
            Skip(h[0] * h[1] * 8u);
            break;
        default:
            break;
    }
}

}  // namespace kestrane
