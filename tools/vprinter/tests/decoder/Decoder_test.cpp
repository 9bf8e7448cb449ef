// The virtual printer's decoder, receipt model and transcript form, on byte strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/Decoder.h"
#include "decoder/ReceiptBuilder.h"
#include "decoder/TranscriptFormat.h"

namespace vprinter {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Feeds byte strings to TDecoder and compares the events that come out, mostly as transcript text.
// Describe gives each event one line of text, DecodeToText does so for a whole byte string, and
// the table of cases compares the result. The ticket test goes one step further and passes the
// events to TReceiptBuilder, which gathers them into tickets. An event comes out when its bytes
// are complete, so an unknown byte inside a line is listed before the line that surrounds it.
std::string Describe(const TEvent& event) {
    if (const auto* printed = std::get_if<TPrintedLine>(&event)) {
        return FormatLine(printed->Line);
    }
    if (std::holds_alternative<TCutEvent>(event)) {
        return CutLine;
    }
    if (std::holds_alternative<TInitEvent>(event)) {
        return InitMark;
    }
    if (std::holds_alternative<TStatusRequest>(event)) {
        return "[status?]";
    }
    // Unknown bytes are the last alternative left. std::get throws for any other, so a new kind of
    // event needs its own branch above.
    return FormatUnknown(std::get<TUnknownBytes>(event).Bytes);
}

// Text still waiting for a line feed gives no event and would be missing from the result, which is
// why each row of the table ends with a line feed or a cut.
std::vector<std::string> DecodeToText(const TBytes& bytes) {
    TDecoder decoder;
    std::vector<std::string> text;
    for (const TEvent& event : decoder.Feed(bytes)) {
        text.push_back(Describe(event));
    }
    return text;
}

const std::string Ah = "\xE5\x95\x8A";   // U+554A, GB2312 B0 A1
const std::string KA2 = "\xE9\x98\xBF";  // U+963F, GB2312 B0 A2
// U+FFFD, the replacement character, in UTF-8. One stands for a whole pair that has no character,
// not for each of its bytes.
const std::string Bad = "\xEF\xBF\xBD";

// ESC ! sets the height of single-byte text and FS ! that of double-byte text. Both are set to
// double here, so "T1 " and the two Chinese characters share one run.
TEST(VPrinterDecoder, TicketBecomesLinesRunsAndCut) {
    const TBytes ticket = {
        0x1B, 0x40,                                            // init
        0x1B, 0x72, 0x01, 0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08,  // red, double height
        'T',  '1',  ' ',  0x1C, 0x26, 0xB0, 0xA1, 0xB0, 0xA2, 0x1C, 0x2E,
        0x0A, 0x1B, 0x72, 0x00, 0x1B, 0x21, 0x00, 0x1C, 0x21, 0x00,  // black, single height
        'x',  '2',  0x0A, 0x0A, 0x0A,                                // text and two feeds
        0x1B, 0x69,                                                  // cut
        'n',  'e',  'x',  't',  0x0A};
    TDecoder decoder;
    TReceiptBuilder receipt;
    for (const TEvent& event : decoder.Feed(ticket)) {
        receipt.Apply(event);
    }
    const TLine red{{vprinter::TRun{"T1 " + Ah + KA2, TColour::Red, true}}};
    const TLine black{{vprinter::TRun{"x2", TColour::Black, false}}};
    // Three line feeds follow x2: the first ends its line and the other two leave empty lines. The
    // cut closes the first ticket, and "next" opens a second one that stays uncut.
    const std::vector<TTicket> expected = {
        TTicket{{red, black, TLine{}, TLine{}}, true},
        TTicket{{TLine{{vprinter::TRun{"next", TColour::Black, false}}}}, false},
    };
    EXPECT_EQ(receipt.Tickets(), expected);
    EXPECT_EQ(FormatLine(red), "[red][2h]T1 " + Ah + KA2);
    // Black and single height are the defaults and leave no mark in the text.
    EXPECT_EQ(FormatLine(black), "x2");
}

struct TDecodeCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* Name;
    TBytes Bytes;
    std::vector<std::string> Expected;
};

class TVPrinterDecodeCase : public testing::TestWithParam<TDecodeCase> {};

TEST_P(TVPrinterDecodeCase, Transcript) {
    EXPECT_EQ(DecodeToText(GetParam().Bytes), GetParam().Expected);
}

// The driver's own line header, so the cases read like what it sends.
TBytes Header(std::uint8_t red) {
    return {0x1B, 0x72, red, 0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08};
}
// Takes its first argument by value and extends that copy, so a temporary header can be passed
// straight in.
TBytes Cat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In double-byte mode a lead byte takes the next byte whatever it is: B0 0A gives one replacement
// character and no line end. A0 is no lead byte, so it is reported alone and the A after it still
// prints. Modes outlast a line feed, as the [2h] on the second line of LoneLeadByteWithSpace
// shows, but not an init, after which B0 is unknown again.
INSTANTIATE_TEST_SUITE_P(
    Cases, TVPrinterDecodeCase,
    testing::Values(
        TDecodeCase{"DriverLine",
                    Cat(Header(0), {'A', 0x1C, 0x26, 0xB0, 0xA1, 0x1C, 0x2E, 'B', 0x0A}),
                    {"[2h]A" + Ah + "B"}},
        TDecodeCase{"UnknownByteDoesNotStopTheLine",
                    {'A', 0x07, 'B', 0x0A, 'C', 0x0A},
                    {"[unknown 0x07]", "AB", "C"}},
        TDecodeCase{"CarriageReturnIsNoCommandHere", {'A', 0x0D, 0x0A}, {"[unknown 0x0D]", "A"}},
        TDecodeCase{"UnknownEscCommand", {0x1B, 'x', 'A', 0x0A}, {"[unknown 0x1B 0x78]", "A"}},
        TDecodeCase{"UnknownFsCommand", {0x1C, 'x', 'A', 0x0A}, {"[unknown 0x1C 0x78]", "A"}},
        TDecodeCase{"BadColour", {0x1B, 'r', 5, 'A', 0x0A}, {"[unknown 0x1B 0x72 0x05]", "A"}},
        TDecodeCase{"ColourAsDigit", {0x1B, 'r', '1', 'A', 0x0A}, {"[red]A"}},
        TDecodeCase{"LoneLeadByteWithSpace",
                    Cat(Header(0), {'A', 0x1C, 0x26, 0xB0, 0x20, 0x1C, 0x2E, 0x0A, 'B', 0x0A}),
                    {"[2h]A" + Bad, "[2h]B"}},
        TDecodeCase{"LeadByteWithAsciiTrail",
                    {0x1C, 0x26, 0xB0, 'A', 0xB0, 0xA1, 0x1C, 0x2E, 0x0A},
                    {Bad + Ah}},
        TDecodeCase{"ReservedLeadByte", {0x1C, 0x26, 0xF8, 0xA1, 0xB0, 0xA1, 0x0A}, {Bad + Ah}},
        TDecodeCase{"PairSwallowsAControlByte", {0x1C, 0x26, 0xB0, 0x0A, 'A', 0x0A}, {Bad + "A"}},
        TDecodeCase{"HighBytesOutsideDoubleByteMode",
                    {0xB0, 0xA1, 'A', 0x0A},
                    {"[unknown 0xB0]", "[unknown 0xA1]", "A"}},
        TDecodeCase{"A0IsNoLeadByte", {0x1C, 0x26, 0xA0, 'A', 0x0A}, {"[unknown 0xA0]", "A"}},
        TDecodeCase{"AsciiInDoubleByteMode", {0x1C, 0x26, 'A', 0xB0, 0xA1, 0x0A}, {"A" + Ah}},
        TDecodeCase{"HeightPerCharacterKind",
                    {0x1B, 0x21, 0x10, 'A', 0x1C, 0x26, 0xB0, 0xA1, 0x1C, 0x2E, 'B', 0x0A},
                    {"[2h]A[1h]" + Ah + "[2h]B"}},
        TDecodeCase{"ColourChangeInsideLine",
                    {0x1B, 0x72, 1, 'A', 0x1B, 0x72, 0, 'B', 0x0A},
                    {"[red]A[black]B"}},
        TDecodeCase{"InitDropsPendingTextAndModes",
                    Cat(Header(1), {'A', 0x1C, 0x26, 0x1B, 0x40, 'B', 0xB0, 0x0A}),
                    {"[init]", "[unknown 0xB0]", "B"}},
        TDecodeCase{"CutPrintsPendingText", {'A', 0x1B, 0x69, 0x1B, 0x69}, {"A", CutLine, CutLine}},
        TDecodeCase{"StatusRequestInTheMiddle", {'A', 0x1B, 0x76, 'B', 0x0A}, {"[status?]", "AB"}},
        TDecodeCase{"FeedsAreEmptyLines", {0x0A, 0x0A}, {"", ""}}),
    [](const testing::TestParamInfo<TDecodeCase>& info) { return info.param.Name; });

TEST(VPrinterDecoder, PendingLineIsKept) {
    TDecoder decoder;
    // Without a line feed there is no event yet, but the text can already be read through
    // PendingLine.
    EXPECT_TRUE(decoder.Feed(TBytes{'A', 'B'}).empty());
    EXPECT_EQ(decoder.PendingLine().Text(), "AB");
}

}  // namespace
}  // namespace vprinter
