// The count of owed status answers: which byte confirms a ticket, and which commands in the
// bytes sent hold a status request as the printer reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/EscPos.h"
#include "device/TAnswerLedger.h"

using namespace kestrane;
using namespace std::string_literals;

namespace {

using TArrival = TAnswerLedger::TArrival;

const std::string Request = "\x1bv";
const std::string Ticket = "\x1br\x00\x1b!\x10\x1c!\x08Table 7\n\n\n\x1bi"s;

// One step of a conversation between the worker and the printer.
struct TSend {
    std::string Bytes;
    uint32_t Requests;  // how many the ledger must find in them
};
struct TExpect {};  // the next request's answer is the one wanted
struct TReceive {
    uint8_t Byte;
    TArrival Arrival;
};
struct TReset {};
struct TResync {};
using TOp = std::variant<TSend, TExpect, TReceive, TReset, TResync>;

struct TConversation {
    const char* Name;
    std::vector<TOp> Ops;
    std::optional<uint8_t> Answer;
    std::optional<uint8_t> Latest;
    uint32_t Owed;
    bool Trusted;
};

class TLedgerConversation : public testing::TestWithParam<TConversation> {};

TEST_P(TLedgerConversation, MatchesAnswersToTheirRequests) {
    TAnswerLedger ledger;
    int step = 0;
    for (const TOp& op : GetParam().Ops) {
        SCOPED_TRACE("step " + std::to_string(++step));
        if (const auto* send = std::get_if<TSend>(&op)) {
            EXPECT_EQ(ledger.Sent(reinterpret_cast<const uint8_t*>(send->Bytes.data()),
                                  send->Bytes.size()),
                      send->Requests);
        } else if (std::holds_alternative<TExpect>(op)) {
            ledger.ExpectNext();
        } else if (const auto* receive = std::get_if<TReceive>(&op)) {
            EXPECT_EQ(ledger.Received(receive->Byte), receive->Arrival);
        } else if (std::holds_alternative<TReset>(op)) {
            ledger.Reset();
        } else {
            ledger.Resync();
        }
    }
    EXPECT_EQ(ledger.Answer(), GetParam().Answer);
    EXPECT_EQ(ledger.Latest(), GetParam().Latest);
    EXPECT_EQ(ledger.Owed(), GetParam().Owed);
    EXPECT_EQ(ledger.Trusted(), GetParam().Trusted);
    EXPECT_EQ(ledger.MayPurge(), GetParam().Owed == 0);
}

// Status bytes: ready, paper out.
constexpr uint8_t Ready = 0x00;
constexpr uint8_t Out = 0x0C;

INSTANTIATE_TEST_SUITE_P(
    Sequences, TLedgerConversation,
    testing::Values(
        TConversation{"PollAnswered",
                      {TExpect{}, TSend{Request, 1}, TReceive{Ready, TArrival::Wanted}},
                      Ready,
                      Ready,
                      0,
                      true},
        // An idle poll answered only after the ticket went out: its answer is consumed, and
        // the ticket's own answer (paper out) decides.
        TConversation{"LateAnswerToAnEarlierPollIsConsumed",
                      {TSend{Request, 1}, TSend{Ticket, 0}, TExpect{}, TSend{Request, 1},
                       TReceive{Ready, TArrival::Earlier}, TReceive{Out, TArrival::Wanted}},
                      Out,
                      Out,
                      0,
                      true},
        TConversation{"EscVInsideTheTicketTextIsAnsweredMidTicket",
                      {TSend{"order note \x1bv keep\n"s + Ticket, 1}, TExpect{}, TSend{Request, 1},
                       TReceive{Ready, TArrival::Earlier}, TReceive{Out, TArrival::Wanted}},
                      Out,
                      Out,
                      0,
                      true},
        TConversation{"MidTicketAnswerAloneConfirmsNothing",
                      {TSend{"note \x1bv\n"s + Ticket, 1}, TExpect{}, TSend{Request, 1},
                       TReceive{Ready, TArrival::Earlier}},
                      std::nullopt,
                      std::nullopt,
                      1,
                      true},
        // A power cycle lost the ticket's request: the retry's answer arrives in its place,
        // but one answer stays owed, so it confirms nothing.
        TConversation{"LostRequestLeavesTheCountOwedAndTheTicketUnconfirmed",
                      {TSend{Ticket, 0}, TExpect{}, TSend{Request, 1}, TSend{Request, 1},
                       TReceive{Ready, TArrival::Wanted}},
                      std::nullopt,
                      std::nullopt,
                      1,
                      true},
        // The ticket's own answer came late, during the retry: once the retry is answered too,
        // the late one is the ticket's, and the retry's is the state now.
        TConversation{"LateOwnAnswerConfirmsOnceEveryRequestIsAnswered",
                      {TSend{Ticket, 0}, TExpect{}, TSend{Request, 1}, TSend{Request, 1},
                       TReceive{Out, TArrival::Wanted}, TReceive{Ready, TArrival::Later}},
                      Out,
                      Ready,
                      0,
                      true},
        TConversation{"ByteNobodyAskedForEndsTheTrust",
                      {TReceive{Ready, TArrival::Unexpected}, TExpect{}, TSend{Request, 1},
                       TReceive{Ready, TArrival::Wanted}},
                      std::nullopt,
                      std::nullopt,
                      0,
                      false},
        TConversation{"ResetForgetsWhatWasOwedAndTrustsAgain",
                      {TSend{Request + Request, 2}, TReceive{Ready, TArrival::Earlier},
                       TReceive{Ready, TArrival::Earlier}, TReceive{Ready, TArrival::Unexpected},
                       TReset{}, TExpect{}, TSend{Request, 1}, TReceive{Out, TArrival::Wanted}},
                      Out,
                      Out,
                      0,
                      true},
        // After a power cycle the retry is answered but one answer stays owed: the lost
        // request is forgotten, the ticket stays unconfirmed, the printer's state is known.
        TConversation{"ResyncForgetsTheLostRequestButConfirmsNothing",
                      {TSend{Ticket, 0}, TExpect{}, TSend{Request, 1}, TSend{Request, 1},
                       TReceive{Ready, TArrival::Wanted}, TResync{}},
                      std::nullopt,
                      Ready,
                      0,
                      true},
        TConversation{
            "AfterAResyncTheNextTicketIsMatchedAgain",
            {TSend{Request + Request, 2}, TReceive{Ready, TArrival::Earlier}, TResync{},
             TSend{Ticket, 0}, TExpect{}, TSend{Request, 1}, TReceive{Out, TArrival::Wanted}},
            Out,
            Out,
            0,
            true},
        TConversation{"AnswerBeforeAnyExpectIsEarlier",
                      {TSend{Request, 1}, TReceive{Ready, TArrival::Earlier}},
                      std::nullopt,
                      Ready,
                      0,
                      true},
        // The ticket ends in a command that takes our request's ESC as its argument: the next
        // request that does count stands in, as it too comes after the ticket.
        TConversation{"RequestSwallowedByTheTicketsLastCommandWaitsForTheNext",
                      {TSend{Ticket + "\x1b!", 0}, TExpect{}, TSend{Request, 0}, TSend{Request, 1},
                       TReceive{Out, TArrival::Wanted}},
                      Out,
                      Out,
                      0,
                      true},
        TConversation{"AutomaticStatusBackCannotBeCounted",
                      {TSend{"\x1d"
                             "a\x0f"s +
                                 Ticket,
                             0},
                       TExpect{}, TSend{Request, 1}, TReceive{Ready, TArrival::Wanted}},
                      std::nullopt,
                      std::nullopt,
                      0,
                      false}),
    [](const testing::TestParamInfo<TConversation>& info) { return info.param.Name; });

// What the printer's parser counts as a request in a stream of bytes (sent in the chunks given).
struct TScan {
    const char* Name;
    std::vector<std::string> Chunks;
    uint32_t Requests;
    bool Trusted;
};

class TLedgerScan : public testing::TestWithParam<TScan> {};

TEST_P(TLedgerScan, CountsRequestsAsThePrinterReadsThem) {
    TAnswerLedger ledger;
    uint32_t found = 0;
    for (const std::string& chunk : GetParam().Chunks)
        found += ledger.Sent(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    EXPECT_EQ(found, GetParam().Requests);
    EXPECT_EQ(ledger.Requests(), GetParam().Requests);
    EXPECT_EQ(ledger.Trusted(), GetParam().Trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TLedgerScan,
    testing::Values(TScan{"Plain", {"\x1bv"}, 1, true},
                    TScan{"SplitAcrossSends", {"ab\x1b", "v"}, 1, true},
                    TScan{"TwoInText", {"a\x1bv b\x1bv\n"}, 2, true},
                    TScan{"EscAsArgumentOfEscBang", {"\x1b!\x1bv"}, 0, true},
                    TScan{"EscAsArgumentOfColour", {"\x1br", "\x1bv"}, 0, true},
                    TScan{"DrawerKickTakesThreeBytes", {"\x1bp\x00\x1bv\x1bv"s}, 1, true},
                    TScan{"LeadByteTakesTheEscInDoubleByteMode", {"\x1c&\xb0\x1bv\x1c."}, 0, true},
                    TScan{"HighByteOutsideDoubleByteModeIsNoLead", {"\xb0\x1bv"}, 1, true},
                    TScan{"0xFFIsNoLead", {"\x1c&\xff\x1bv\x1c."}, 1, true},
                    TScan{"InitLeavesDoubleByteMode", {"\x1c&\x1b@\xb0\x1bv"}, 1, true},
                    TScan{"DoubleByteModeEndsWithFsDot", {"\x1c&\x1c.\xb0\x1bv"}, 1, true},
                    TScan{"FeedAndCutTakesItsFeedByte", {"\x1dV\x41\x1b", "\x1bv"}, 1, true},
                    TScan{"PlainCutTakesNoFeedByte", {"\x1dV\x01\x1bv"}, 1, true},
                    TScan{"BitImageData", {"\x1b*\x00\x02\x00\x1bv\x1bv"s}, 1, true},
                    TScan{"BitImage24DotData", {"\x1b*\x21\x01\x00\x1bv\x00\x1bv"s}, 1, true},
                    TScan{"RasterImageData", {"\x1dv0\x00\x01\x00\x02\x00\x1bv\x1bv"s}, 1, true},
                    TScan{"ExtendedCommandData", {"\x1d(A\x02\x00\x1bv\x1bv"s}, 1, true},
                    TScan{"TabStopsEndAtNul",
                          {"\x1b"
                           "D\x08\x1bv\x00\x1bv"s},
                          1,
                          true},
                    TScan{"BarCodeEndsAtNul",
                          {"\x1dk\x04"
                           "AB\x1bv\x00\x1bv"s},
                          1,
                          true},
                    TScan{"BarCodeWithLength", {"\x1dk\x49\x02\x1bv\x1bv"s}, 1, true},
                    TScan{"PeripheralStatusAsks", {"\x1bu\x00"s}, 1, true},
                    TScan{"PrinterStatusAsks", {"\x1dr\x01"}, 1, true},
                    TScan{"RealTimeStatusAsks", {"\x10\x04\x01"}, 1, true},
                    TScan{"LoneDleIsNothing", {"\x10\x1bv"}, 1, true},
                    TScan{"OneByteIdAsks", {"\x1dI\x01"}, 1, true},
                    TScan{"TextIdCannotBeCounted", {"\x1dI\x41"}, 0, false},
                    TScan{"AutomaticStatusBackOffIsHarmless",
                          {"\x1d"
                           "a\x00\x1bv"s},
                          1,
                          true},
                    TScan{"UserCharacterCannotBeFollowed",
                          {"\x1c"
                           "2\xa1\xa1"},
                          0,
                          false},
                    TScan{"UnknownCommandIsTwoBytes", {"\x1bZ\x1bv"}, 1, true}),
    [](const testing::TestParamInfo<TScan>& info) { return info.param.Name; });

// The encoder and the ledger read a host's text the same way: an ESC v in single-byte text
// reaches the printer as a request, one behind a lead byte is that character's second byte.
TEST(LedgerScan, AgreesWithTheEncoderOnHostText) {
    struct TCase {
        std::string Text;
        uint32_t Requests;
    };
    for (const TCase& c : {TCase{"order note \x1bv", 1}, TCase{"\xb0\x1bv", 0},
                           TCase{"\xb0\xa1 kitchen \x1bv\xb0\xa1", 1}, TCase{"\x1bv\x1bv", 2}}) {
        SCOPED_TRACE(c.Text);
        TFIFOBuffer buffer;
        EncodeTextLn(buffer, reinterpret_cast<const uint8_t*>(c.Text.data()),
                     static_cast<uint16_t>(c.Text.size()), 0, 1);
        EncodeNewPage(buffer);
        TAnswerLedger ledger;
        EXPECT_EQ(ledger.Sent(buffer.FData, buffer.FSize), c.Requests);
        // And the request after it is one of its own, not an argument.
        EXPECT_EQ(ledger.Sent(reinterpret_cast<const uint8_t*>(Request.data()), 2), 1u);
    }
}

}  // namespace
