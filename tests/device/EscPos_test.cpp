/*
 * Encodes text, commands and feeds into printer bytes and compares them with written-out hex, with
 * a rule restated in the test, or with runs of 0x0A. Content copies out what a TFIFOBuffer holds,
 * and Text wraps the two text encoders so that a case is one call. One test goes the other way,
 * from a status byte to a code. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/EscPos.h"

using namespace kestrane;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(const TFIFOBuffer& b) {
    return Bytes(b.FData, b.FData + b.FSize);
}

// Steps three characters at a time: two digits, then one separator that is skipped unread. Pairs
// must therefore be exactly one space apart; a doubled space would shift all that follows.
Bytes Hex(const std::string& s) {
    Bytes out;
    for (size_t i = 0; i < s.size(); i += 3)
        out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// The colour comes before the mode here, but after it in the encoder calls. The size is cut to 16
// bits, so text must stay below 65536 bytes.
Bytes Text(const Bytes& text, uint16_t red, bool ln = false, uint16_t mode = 16) {
    TFIFOBuffer b;
    const bool ok = ln ? EncodeTextLn(b, text.data(), uint16_t(text.size()), mode, red)
                       : EncodeText(b, text.data(), uint16_t(text.size()), mode, red);
    EXPECT_TRUE(ok);
    return Content(b);
}

}  // namespace

// In the first case 41 goes out as it is, 1C 26 opens the double-byte run before B0 A1, and 1C 2E
// closes it before 42. A lead byte at the very end is padded with 20, and the run is still closed.
TEST(Encoder, WorkedExamples) {
    struct Case {
        Bytes Text;
        uint16_t Red;
        bool Ln;
        const char* Expected;
    } cases[] = {
        {{0x41, 0xB0, 0xA1, 0x42}, 0, false, "1B 72 00 1B 21 10 1C 21 08 41 1C 26 B0 A1 1C 2E 42"},
        {{0x41, 0xB0, 0xA1, 0x42}, 1, false, "1B 72 01 1B 21 10 1C 21 08 41 1C 26 B0 A1 1C 2E 42"},
        {{0x41, 0xB0, 0xA1, 0x42},
         0,
         true,
         "1B 72 00 1B 21 10 1C 21 08 41 1C 26 B0 A1 1C 2E 42 0A"},
        {{0xB0, 0xA1, 0xB0, 0xA2}, 0, false, "1B 72 00 1B 21 10 1C 21 08 1C 26 B0 A1 B0 A2 1C 2E"},
        {{0x41, 0xB0}, 0, false, "1B 72 00 1B 21 10 1C 21 08 41 1C 26 B0 20 1C 2E"},
        {{}, 0, false, "1B 72 00 1B 21 10 1C 21 08"},
        {{}, 0, true, "1B 72 00 1B 21 10 1C 21 08 0A"},
        // Any non-zero colour value is red; 0xA0 is a single byte; a lead byte takes any
        // second byte; a zero byte inside Len goes out.
        {{0x41}, 0x0100, false, "1B 72 01 1B 21 10 1C 21 08 41"},
        {{0xA0, 0xA1, 0x41, 0xFF, 0x00, 0x00},
         0,
         false,
         "1B 72 00 1B 21 10 1C 21 08 A0 1C 26 A1 41 FF 00 1C 2E 00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.Text, c.Red, c.Ln), Hex(c.Expected)) << c.Expected;
}

TEST(Encoder, ModeChangesNoByte) {
    const Bytes text = {0x41, 0xB0, 0xA1};
    EXPECT_EQ(Text(text, 0, true, 16), Text(text, 0, true, 8));
    EXPECT_EQ(Text(text, 0, true, 16), Text(text, 0, true, 0xFFFF));
}

TEST(Encoder, LongLineMatchesPerByteRule) {
    // A long mixed line, checked against the rule stated byte by byte.
    Bytes text;
    // Each seven bytes hold three high ones and four letters, so the third high byte pairs with a
    // letter: B0 B1, then B2 with 'd'.
    for (int i = 0; i < 3000; ++i)
        text.push_back(i % 7 < 3 ? uint8_t(0xB0 + i % 3) : uint8_t('a' + i % 26));
    Bytes expected = Hex("1B 72 00 1B 21 10 1C 21 08");
    bool dbl = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xA1) {
            if (!dbl)
                expected.insert(expected.end(), {0x1C, 0x26});
            expected.push_back(text[i]);
            expected.push_back(i + 1 < text.size() ? text[i + 1] : 0x20);
            // The second byte is used up here, whatever its value, so it is never tested as a lead
            // byte.
            ++i;
            dbl = true;
        } else {
            if (dbl)
                expected.insert(expected.end(), {0x1C, 0x2E});
            expected.push_back(text[i]);
            dbl = false;
        }
    }
    // The text ends inside a pair (byte 2998 leads, 2999 follows), so this closing step is needed.
    if (dbl)
        expected.insert(expected.end(), {0x1C, 0x2E});
    EXPECT_EQ(Text(text, 0), expected);
}

TEST(Encoder, CommandsAndFeeds) {
    TFIFOBuffer b;
    EXPECT_TRUE(EncodeInit(b));
    uint16_t answer = 0;
    EXPECT_TRUE(EncodeStatusRequest(b, answer));
    EXPECT_EQ(answer, 1);
    // Zero lines add nothing: the two 0A expected below come from the next call.
    EXPECT_TRUE(EncodeFeed(b, 0));
    EXPECT_TRUE(EncodeFeed(b, 2));
    EXPECT_EQ(Content(b), Hex("1B 40 1B 76 0A 0A"));

    TFIFOBuffer page;
    EXPECT_TRUE(EncodeNewPage(page));
    EXPECT_EQ(Content(page), Hex("0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 1B 69"));

    TFIFOBuffer many;
    EXPECT_TRUE(EncodeFeed(many, 65535));
    EXPECT_EQ(many.FSize, 65535u);
    EXPECT_EQ(Content(many), Bytes(65535, 0x0A));
}

TEST(Encoder, FeedsAroundTheBlockSize) {
    for (const uint16_t lines : {1, 2, 511, 512, 513, 1024, 1025}) {
        TFIFOBuffer b;
        // The byte already in the buffer shows that feeds are appended after it, also when the
        // count passes a multiple of 512.
        b.Write("x", 1);
        EXPECT_TRUE(EncodeFeed(b, lines));
        Bytes expected(size_t{1} + lines, 0x0A);
        expected[0] = 'x';
        EXPECT_EQ(Content(b), expected) << lines;
    }
}

// Bit 0x04 wins over the rest, so 0x05 gives 4, not 1. Without it, bit 0x01 gives 1, as in 0x81.
// Other non-zero bytes give 100, and only 0x00 gives 0.
TEST(Encoder, DecodeStatus) {
    const std::pair<uint8_t, uint16_t> cases[] = {{0x00, 0},   {0x01, 1},   {0x03, 1}, {0x04, 4},
                                                  {0x05, 4},   {0x0C, 4},   {0x0F, 4}, {0x02, 100},
                                                  {0x08, 100}, {0x80, 100}, {0xFF, 4}, {0x81, 1}};
    for (const auto& [byte, code] : cases)
        EXPECT_EQ(DecodeStatus(&byte), code) << int(byte);
}
