// The ESC/POS encoder under random text, lengths, colours and modes, and the FIFO buffer that
// collects its output. Each text line is checked on its own: the fixed header, then a walk
// over the output beside the input that accounts for every byte (literal single bytes,
// GB2312 pairs inside FS & ... FS ., nothing else), balanced and closed double-byte runs,
// and size bounds. The whole stream of several calls must then come out of the buffer in
// any chunking, unchanged.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "common/Buffers.h"
#include "device/EscPos.h"

using namespace kestrane;
using kestrane::fuzz::Fail;

namespace {

constexpr uint8_t ESC = 0x1B, FS = 0x1C, LF = 0x0A;

void CheckLine(const uint8_t* text, uint32_t len, uint16_t red, bool ln, const uint8_t* out,
               uint32_t size) {
    const uint8_t header[] = {ESC, 'r', uint8_t(red ? 1 : 0), ESC, '!', 0x10, FS, '!', 0x08};
    if (size < sizeof header || std::memcmp(out, header, sizeof header) != 0)
        Fail("line does not start with colour and print modes");
    // Each text byte costs at least one output byte; a GB2312 pair at most 6 (opening, the
    // pair, closing), a lead byte at the very end likewise (it gets a space as partner).
    const uint32_t tail = ln ? 1 : 0;
    if (size < sizeof header + len + tail || size > sizeof header + 3 * len + 6 + tail)
        Fail("output size out of bounds");
    uint32_t pos = sizeof header, i = 0;
    bool doubleByte = false;
    int opens = 0, closes = 0;
    while (i < len) {
        const uint8_t t = text[i];
        if (t >= 0xA1) {
            if (!doubleByte) {
                if (pos + 2 > size || out[pos] != FS || out[pos + 1] != '&')
                    Fail("GB2312 pair outside FS &");
                pos += 2, ++opens, doubleByte = true;
            }
            const uint8_t second = i + 1 < len ? text[i + 1] : uint8_t(' ');
            if (pos + 2 > size || out[pos] != t || out[pos + 1] != second)
                Fail("GB2312 pair changed");
            pos += 2, i += 2;
        } else {
            if (doubleByte) {
                if (pos + 2 > size || out[pos] != FS || out[pos + 1] != '.')
                    Fail("double-byte run not closed before a single byte");
                pos += 2, ++closes, doubleByte = false;
            }
            if (pos >= size || out[pos] != t)
                Fail("single byte changed");
            ++pos, ++i;
        }
    }
    if (doubleByte) {
        if (pos + 2 > size || out[pos] != FS || out[pos + 1] != '.')
            Fail("double-byte run left open at the end of the line");
        pos += 2, ++closes;
    }
    if (opens != closes)
        Fail("FS & and FS . unbalanced");
    if (ln) {
        if (pos >= size || out[pos] != LF)
            Fail("PrintLineLn without its line feed");
        ++pos;
    }
    if (pos != size)
        Fail("bytes after the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TInput in(data, size);
    TFIFOBuffer stream;
    std::vector<uint8_t> expected;
    int calls = 0;
    while (!in.Empty() && calls++ < 64) {
        const uint8_t op = in.Byte();
        TFIFOBuffer one;
        switch (op % 5) {
            case 0:
            case 1: {
                const uint16_t red = in.Byte() & 1 ? in.Word() : 0;
                const uint16_t mode = in.Word();
                size_t n = in.Word() % 600;
                const uint8_t* text = in.Take(n);
                const bool ln = op % 5 == 1;
                ln ? EncodeTextLn(one, text, uint16_t(n), mode, red)
                   : EncodeText(one, text, uint16_t(n), mode, red);
                CheckLine(text, uint32_t(n), red, ln, one.FData, one.FSize);
                break;
            }
            case 2: {
                const uint16_t lines = in.Word() % 3000;
                EncodeFeed(one, lines);
                if (one.FSize != lines)
                    Fail("feed count");
                for (uint32_t k = 0; k < one.FSize; ++k)
                    if (one.FData[k] != LF)
                        Fail("feed is not line feeds");
                break;
            }
            case 3: {
                EncodeNewPage(one);
                const uint8_t page[] = {LF, LF, LF, LF, LF, LF, LF, LF, LF, LF, ESC, 'i'};
                if (one.FSize != sizeof page || std::memcmp(one.FData, page, sizeof page) != 0)
                    Fail("new page");
                break;
            }
            case 4: {
                uint16_t answer = 0;
                EncodeStatusRequest(one, answer);
                if (answer != 1 || one.FSize != 2 || one.FData[0] != ESC || one.FData[1] != 'v')
                    Fail("status request");
                const uint8_t b = in.Byte();
                const uint16_t s = DecodeStatus(&b);
                const uint16_t want = b == 0 ? 0 : (b & 4) ? 4 : (b & 1) ? 1 : 100;
                if (s != want)
                    Fail("status decode");
                break;
            }
        }
        expected.insert(expected.end(), one.FData, one.FData + one.FSize);
        if (one.FSize > 0)
            stream.Write(one.FData, one.FSize);
    }
    // Out of the buffer in chunks of the sizes the rest of the input gives.
    std::vector<uint8_t> got;
    while (stream.FSize > 0) {
        const uint32_t want = in.Empty() ? TMemoryBuffer::ReadAll : in.Byte() * 7u + 1;
        std::vector<uint8_t> chunk(want == TMemoryBuffer::ReadAll ? stream.FSize : want);
        const uint32_t n = stream.Read(chunk.data(), want);
        if (n == 0 || n > chunk.size())
            Fail("FIFO read count");
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    }
    if (got != expected)
        Fail("FIFO changed the stream");
    return 0;
}
