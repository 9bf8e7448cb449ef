// The virtual printer's ESC/POS decoder on arbitrary bytes: it never stops, and what it makes
// of a stream does not depend on how the stream is cut into reads (one byte at a time, all at
// once, or in the chunks the input asks for). And on what our encoder sends for a line of
// printable text and GB2312 pairs, it prints exactly that one line, double height, in the
// line's colour, with nothing it does not understand.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "decoder/Decoder.h"
#include "FuzzInput.h"
#include "decoder/TranscriptFormat.h"
#include "common/Buffers.h"
#include "device/EscPos.h"

using namespace vprinter;
using kestrane::fuzz::Fail;

namespace {

std::string Describe(const std::vector<TEvent>& events) {
    std::string out;
    for (const TEvent& e : events) {
        if (const auto* p = std::get_if<TPrintedLine>(&e))
            out += FormatLine(p->Line);
        else if (std::holds_alternative<TCutEvent>(e))
            out += CutLine;
        else if (std::holds_alternative<TInitEvent>(e))
            out += InitMark;
        else if (std::holds_alternative<TStatusRequest>(e))
            out += "[status?]";
        else
            out += FormatUnknown(std::get<TUnknownBytes>(e).Bytes);
        out += '\n';
    }
    return out;
}

void StreamIsCutFree(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> all(data, size);
    TDecoder whole;
    const std::vector<TEvent> once = whole.Feed(all);
    TDecoder single;
    std::vector<TEvent> bytewise;
    for (uint8_t b : all)
        single.Feed(b, bytewise);
    if (bytewise != once || !(single.PendingLine() == whole.PendingLine()))
        Fail("decoding byte by byte differs from decoding at once");
    // Chunks whose lengths come from the stream itself.
    TDecoder chunked;
    std::vector<TEvent> pieces;
    for (size_t pos = 0; pos < size;) {
        const size_t n = 1 + data[pos] % 17;
        const size_t take = n < size - pos ? n : size - pos;
        for (const TEvent& e : chunked.Feed(all.subspan(pos, take)))
            pieces.push_back(e);
        pos += take;
    }
    if (pieces != once)
        Fail("decoding in chunks differs from decoding at once");
    (void)Describe(once);  // every event has a transcript form
}

void EncodedLinePrintsAsOneLine(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const bool red = data[0] & 1;
    // Printable ASCII and GB2312 pairs (a lead byte and any partner), nothing else.
    std::vector<uint8_t> text;
    bool ascii = true;
    for (size_t i = 1; i < size && text.size() < 400; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            text.push_back(uint8_t(0x20 + b % 95));
        } else if (i + 1 < size) {
            text.push_back(uint8_t(0xA1 + b % 0x5F));
            text.push_back(data[++i]);
            ascii = false;
        }
    }
    kestrane::TFIFOBuffer buffer;
    kestrane::EncodeTextLn(buffer, text.data(), uint16_t(text.size()), 16, red ? 1 : 0);
    TDecoder decoder;
    const std::vector<TEvent> events =
        decoder.Feed(std::span<const uint8_t>(buffer.FData, buffer.FSize));
    if (events.size() != 1 || !std::holds_alternative<TPrintedLine>(events[0]))
        Fail("an encoded line did not print as exactly one line");
    const TLine& line = std::get<TPrintedLine>(events[0]).Line;
    for (const TRun& run : line.Runs)
        if (!run.DoubleHeight || (run.Colour == TColour::Red) != red)
            Fail("an encoded line printed with other attributes");
    if (ascii && line.Text() != std::string(text.begin(), text.end()))
        Fail("an encoded ASCII line printed other text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StreamIsCutFree(data, size);
    EncodedLinePrintsAsOneLine(data, size);
    return 0;
}
