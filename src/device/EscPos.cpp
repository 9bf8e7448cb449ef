#include "device/EscPos.h"

#include <cstring>

namespace kestrane {

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t FS = 0x1C;
constexpr uint8_t LeadByteMin = 0xA1;  // first byte of a GB2312 pair

// Collects encoded bytes and hands them to the buffer in chunks, so that a long line costs a
// few Write calls instead of one per byte. What was flushed before a failed Write stays.
class TChunkWriter {
  public:
    explicit TChunkWriter(TFIFOBuffer& buffer) : FTarget(buffer) {}
    void Put(uint8_t b) {
        if (FUsed == sizeof FChunk)
            Flush();
        FChunk[FUsed++] = b;
    }
    void Put(uint8_t a, uint8_t b) {
        Put(a);
        Put(b);
    }
    void Flush() {
        FTarget.Write(FChunk, FUsed);
        FUsed = 0;
    }

  private:
    TFIFOBuffer& FTarget;
    uint8_t FChunk[256];
    uint32_t FUsed = 0;
};

}  // namespace

bool EncodeInit(TFIFOBuffer& buffer) {
    const uint8_t bytes[] = {ESC, '@'};
    buffer.Write(bytes, sizeof bytes);
    return true;
}

bool EncodeStatusRequest(TFIFOBuffer& buffer, uint16_t& answerLen) {
    const uint8_t bytes[] = {ESC, 'v'};
    buffer.Write(bytes, sizeof bytes);
    answerLen = 1;
    return true;
}

bool EncodeFeed(TFIFOBuffer& buffer, uint16_t lines) {
    // Only as many line feeds as one Write can take: every PrintLineLn ends in a feed of one,
    // and filling the whole block each time cost more than encoding the line.
    uint8_t feeds[512];
    std::memset(feeds, LF, lines < sizeof feeds ? lines : sizeof feeds);
    uint32_t left = lines;
    while (left > 0) {
        const uint32_t n = left < sizeof feeds ? left : sizeof feeds;
        buffer.Write(feeds, n);
        left -= n;
    }
    return true;
}

bool EncodeNewPage(TFIFOBuffer& buffer) {
    const bool fed = EncodeFeed(buffer, 10);
    const uint8_t cut[] = {ESC, 'i'};
    buffer.Write(cut, sizeof cut);
    return fed;
}

bool EncodeText(TFIFOBuffer& buffer, const uint8_t* text, uint16_t len, uint16_t /*Mode*/,
                uint16_t red) {
    TChunkWriter out(buffer);
    out.Put(ESC, 'r');
    out.Put(red == 0 ? 0x00 : 0x01);
    out.Put(ESC, '!');
    out.Put(0x10);  // single-byte characters double height
    out.Put(FS, '!');
    out.Put(0x08);  // double-byte characters double height
    bool doubleByte = false;
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t t = text[i];
        if (t >= LeadByteMin) {
            if (!doubleByte)
                out.Put(FS, '&');
            if (i == uint32_t{len} - 1u) {
                out.Put(t, ' ');  // a lead byte that ends the text gets a space as its pair
            } else {
                out.Put(t, text[i + 1]);
                ++i;
            }
            doubleByte = true;
        } else {
            if (doubleByte)
                out.Put(FS, '.');
            out.Put(t);
            doubleByte = false;
        }
    }
    if (doubleByte)
        out.Put(FS, '.');
    out.Flush();
    return true;
}

bool EncodeTextLn(TFIFOBuffer& buffer, const uint8_t* text, uint16_t len, uint16_t mode,
                  uint16_t red) {
    return EncodeText(buffer, text, len, mode, red) && EncodeFeed(buffer, 1);
}

uint16_t DecodeStatus(const uint8_t* answer) {
    const uint8_t b = *answer;
    if (b == 0)
        return StatusReady;
    if (b & 0x04)
        return StatusPaperOut;
    if (b & 0x01)
        return StatusNearEnd;
    return StatusOther;
}

const char* StatusWords(uint16_t status) {
    switch (status) {
        case StatusReady:
            return "ready";
        case StatusNearEnd:
            return "paper near end";
        case StatusPaperOut:
            return "paper out";
        case StatusOffline:
            return "offline / no answer";
        case StatusOther:
            return "other trouble";
        default:
            return "unknown";
    }
}

}  // namespace kestrane
