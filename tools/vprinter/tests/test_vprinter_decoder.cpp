// The virtual printer's decoder, receipt model and transcript form, on byte strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Decoder.h"
#include "ReceiptBuilder.h"
#include "TranscriptFormat.h"

namespace vprinter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds byte strings to a Decoder and checks the events that come out, mostly as transcript text.
// Describe turns an event into its transcript form, and DecodeToText joins that to a fresh
// Decoder, so no mode carries over between cases. The ticket test sends the events through a
// ReceiptBuilder instead and compares the receipts it built. Text becomes an event when a line
// feed or a cut ends its line; until then it stays in the decoder as the pending line.
std::string Describe(const Event& event) {
    if (const auto* printed = std::get_if<PrintedLine>(&event)) {
        return FormatLine(printed->line);
    }
    if (std::holds_alternative<CutEvent>(event)) {
        return kCutLine;
    }
    if (std::holds_alternative<InitEvent>(event)) {
        return kInitLine;
    }
    if (std::holds_alternative<StatusRequest>(event)) {
        return "[status?]";
    }
    return FormatUnknown(std::get<UnknownBytes>(event).bytes);
}

// Text still pending at the end of the input does not show up in the result, so a case that wants
// its last line needs a closing 0x0A or a cut.
std::vector<std::string> DecodeToText(const Bytes& bytes) {
    Decoder decoder;
    std::vector<std::string> text;
    for (const Event& event : decoder.Feed(bytes)) {
        text.push_back(Describe(event));
    }
    return text;
}

const std::string kAh = "\xE5\x95\x8A";  // U+554A, GB2312 B0 A1
const std::string kA2 = "\xE9\x98\xBF";  // U+963F, GB2312 B0 A2
// U+FFFD, the replacement character, expected where a double-byte pair has no character.
const std::string kBad = "\xEF\xBF\xBD";

TEST(VPrinterDecoder, TicketBecomesLinesRunsAndCut) {
    // 1B 21 sets the height of single-byte characters and 1C 21 that of double-byte ones, so both
    // are sent. 1C 26 enters double-byte mode and 1C 2E leaves it.
    const Bytes ticket = {
        0x1B, 0x40,                                            // init
        0x1B, 0x72, 0x01, 0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08,  // red, double height
        'T',  '1',  ' ',  0x1C, 0x26, 0xB0, 0xA1, 0xB0, 0xA2, 0x1C, 0x2E,
        0x0A, 0x1B, 0x72, 0x00, 0x1B, 0x21, 0x00, 0x1C, 0x21, 0x00,  // black, single height
        'x',  '2',  0x0A, 0x0A, 0x0A,                                // text and two feeds
        0x1B, 0x69,                                                  // cut
        'n',  'e',  'x',  't',  0x0A};
    Decoder decoder;
    ReceiptBuilder receipt;
    for (const Event& event : decoder.Feed(ticket)) {
        receipt.Apply(event);
    }
    // One run, since the single-byte and double-byte text share colour and height. Run is
    // qualified because inside a test body the plain name finds testing::Test's own Run.
    const Line red{{vprinter::Run{"T1 " + kAh + kA2, Colour::kRed, true}}};
    const Line black{{vprinter::Run{"x2", Colour::kBlack, false}}};
    // Of the three line feeds after "x2" the first ends that line and the others give the two
    // empty lines. The cut completes the first ticket; "next" opens a second, which stays uncut.
    const std::vector<Ticket> expected = {
        Ticket{{red, black, Line{}, Line{}}, true},
        Ticket{{Line{{vprinter::Run{"next", Colour::kBlack, false}}}}, false},
    };
    EXPECT_EQ(receipt.Tickets(), expected);
    EXPECT_EQ(FormatLine(red), "[red][2h]T1 " + kAh + kA2);
    EXPECT_EQ(FormatLine(black), "x2");
}

struct DecodeCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    Bytes bytes;
    std::vector<std::string> expected;
};

class VPrinterDecodeCase : public testing::TestWithParam<DecodeCase> {};

TEST_P(VPrinterDecodeCase, Transcript) {
    EXPECT_EQ(DecodeToText(GetParam().bytes), GetParam().expected);
}

// The driver's own line header, so the cases read like what it sends.
Bytes Header(std::uint8_t red) {
    return {0x1B, 0x72, red, 0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08};
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An unknown byte is reported at once and the line at its end, so "[unknown 0x07]" comes before
// "AB". In double-byte mode a lead byte takes the next byte whatever it is: B0 0A gives one
// replacement character and no line end, so the A after it lands on the same line. A0 is no lead
// byte, so it is reported alone and the A after it prints. Init also leaves double-byte mode,
// which makes the later B0 unknown. A second cut with nothing pending adds no empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, VPrinterDecodeCase,
    testing::Values(
        DecodeCase{"DriverLine",
                   Cat(Header(0), {'A', 0x1C, 0x26, 0xB0, 0xA1, 0x1C, 0x2E, 'B', 0x0A}),
                   {"[2h]A" + kAh + "B"}},
        DecodeCase{"UnknownByteDoesNotStopTheLine",
                   {'A', 0x07, 'B', 0x0A, 'C', 0x0A},
                   {"[unknown 0x07]", "AB", "C"}},
        DecodeCase{"CarriageReturnIsNoCommandHere", {'A', 0x0D, 0x0A}, {"[unknown 0x0D]", "A"}},
        DecodeCase{"UnknownEscCommand", {0x1B, 'x', 'A', 0x0A}, {"[unknown 0x1B 0x78]", "A"}},
        DecodeCase{"UnknownFsCommand", {0x1C, 'x', 'A', 0x0A}, {"[unknown 0x1C 0x78]", "A"}},
        DecodeCase{"BadColour", {0x1B, 'r', 5, 'A', 0x0A}, {"[unknown 0x1B 0x72 0x05]", "A"}},
        DecodeCase{"ColourAsDigit", {0x1B, 'r', '1', 'A', 0x0A}, {"[red]A"}},
        DecodeCase{"LoneLeadByteWithSpace",
                   Cat(Header(0), {'A', 0x1C, 0x26, 0xB0, 0x20, 0x1C, 0x2E, 0x0A, 'B', 0x0A}),
                   {"[2h]A" + kBad, "[2h]B"}},
        DecodeCase{"LeadByteWithAsciiTrail",
                   {0x1C, 0x26, 0xB0, 'A', 0xB0, 0xA1, 0x1C, 0x2E, 0x0A},
                   {kBad + kAh}},
        DecodeCase{"ReservedLeadByte", {0x1C, 0x26, 0xF8, 0xA1, 0xB0, 0xA1, 0x0A}, {kBad + kAh}},
        DecodeCase{"PairSwallowsAControlByte", {0x1C, 0x26, 0xB0, 0x0A, 'A', 0x0A}, {kBad + "A"}},
        DecodeCase{"HighBytesOutsideDoubleByteMode",
                   {0xB0, 0xA1, 'A', 0x0A},
                   {"[unknown 0xB0]", "[unknown 0xA1]", "A"}},
        DecodeCase{"A0IsNoLeadByte", {0x1C, 0x26, 0xA0, 'A', 0x0A}, {"[unknown 0xA0]", "A"}},
        DecodeCase{"AsciiInDoubleByteMode", {0x1C, 0x26, 'A', 0xB0, 0xA1, 0x0A}, {"A" + kAh}},
        DecodeCase{"HeightPerCharacterKind",
                   {0x1B, 0x21, 0x10, 'A', 0x1C, 0x26, 0xB0, 0xA1, 0x1C, 0x2E, 'B', 0x0A},
                   {"[2h]A[1h]" + kAh + "[2h]B"}},
        DecodeCase{"ColourChangeInsideLine",
                   {0x1B, 0x72, 1, 'A', 0x1B, 0x72, 0, 'B', 0x0A},
                   {"[red]A[black]B"}},
        DecodeCase{"InitDropsPendingTextAndModes",
                   Cat(Header(1), {'A', 0x1C, 0x26, 0x1B, 0x40, 'B', 0xB0, 0x0A}),
                   {"[init]", "[unknown 0xB0]", "B"}},
        DecodeCase{
            "CutPrintsPendingText", {'A', 0x1B, 0x69, 0x1B, 0x69}, {"A", kCutLine, kCutLine}},
        DecodeCase{"StatusRequestInTheMiddle", {'A', 0x1B, 0x76, 'B', 0x0A}, {"[status?]", "AB"}},
        DecodeCase{"FeedsAreEmptyLines", {0x0A, 0x0A}, {"", ""}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(VPrinterDecoder, PendingLineIsKept) {
    Decoder decoder;
    // Without a line feed there is no event yet, but the text can be read from the decoder.
    EXPECT_TRUE(decoder.Feed(Bytes{'A', 'B'}).empty());
    EXPECT_EQ(decoder.PendingLine().Text(), "AB");
}

}  // namespace
}  // namespace vprinter
