// The wait for owed status answers on a scripted line and a clock of its own: silence counts
// from when the printer has taken every byte, a printer still taking bytes is never silent,
// one that takes nothing while bytes wait is stalled, and a deadline bounds it all.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "device/AnswerWait.h"

using namespace kestrane;

namespace {

using TEnd = TAnswerWaitEnd;

// The printer's side as a script: how many bytes still wait on our side from a moment on, and
// when answer bytes come.
struct TScript {
    std::vector<std::pair<uint32_t, uint32_t>> Unsent{};  // (from ms, bytes); empty: always 0
    std::vector<std::pair<uint32_t, uint8_t>> Answers{};  // (at ms, byte)
    bool CanSay = true;                                   // whether the line knows its queue
    std::optional<uint32_t> FailsAt{};                    // the line fails from then on
    bool GivesUpAtOnce = false;                           // reads return at once, empty
};

class TScriptedLine : public TAnswerLine {
  public:
    explicit TScriptedLine(const TScript& script, uint32_t start)
        : FScript(script), FNow(start), FStart(start) {}

    std::optional<uint32_t> Unsent() override {
        if (!FScript.CanSay)
            return std::nullopt;
        uint32_t value = 0;
        for (const auto& [from, bytes] : FScript.Unsent)
            if (Elapsed() >= from)
                value = bytes;
        return value;
    }
    TRead ReadByte(uint8_t& byte, uint32_t ms) override {
        ++Reads;
        if (FScript.FailsAt && Elapsed() >= *FScript.FailsAt)
            return TRead::Failed;
        if (FScript.GivesUpAtOnce)
            return TRead::Timeout;
        if (FNext < FScript.Answers.size() && FScript.Answers[FNext].first <= Elapsed() + ms) {
            FNow = FStart + std::max(Elapsed(), FScript.Answers[FNext].first);
            byte = FScript.Answers[FNext++].second;
            return TRead::Byte;
        }
        FNow += ms;
        return TRead::Timeout;
    }
    uint32_t Tick() override { return FNow; }
    int Reads = 0;

  private:
    uint32_t Elapsed() const { return FNow - FStart; }
    const TScript& FScript;
    uint32_t FNow;
    const uint32_t FStart;
    size_t FNext = 0;
};

struct TWaitCase {
    const char* Name;
    int Owed;  // requests sent before the wait
    TAnswerWaitLimits Limits;
    TScript Script;
    TEnd End;
    uint32_t TookMs;
    uint32_t Bytes;
};

TAnswerWaitLimits Quiet(uint32_t ms, std::optional<uint32_t> deadline = std::nullopt) {
    TAnswerWaitLimits limits;
    limits.QuietMs = ms;
    limits.DeadlineMs = deadline;
    return limits;
}

// A 48 KB ticket on a network printer with a small input buffer: the queue shrinks by 2 KB
// every 2 s and is empty after 46 s.
TScript LongTicket(std::vector<std::pair<uint32_t, uint8_t>> answers) {
    TScript script;
    for (uint32_t t = 0; t < 46000; t += 2000)
        script.Unsent.push_back({t, 46000 - t});
    script.Unsent.push_back({46000, 0});
    script.Answers = std::move(answers);
    return script;
}

class TAnswerWait : public testing::TestWithParam<TWaitCase> {};

TEST_P(TAnswerWait, EndsAsThePrinterDoes) {
    const TWaitCase& c = GetParam();
    TAnswerLedger ledger;
    for (int i = 0; i < c.Owed; ++i)
        ledger.Sent(reinterpret_cast<const uint8_t*>("\x1bv"), 2);
    // Near the wrap of the tick counter, which the wait must not mind.
    TScriptedLine line(c.Script, 0xFFFFFFFFu - 20000u);
    const TAnswerWaitResult result = WaitForAnswers(line, ledger, c.Limits);
    EXPECT_EQ(result.End, c.End) << AnswerWaitEndWords(result.End);
    EXPECT_EQ(result.TookMs, c.TookMs);
    EXPECT_EQ(result.Bytes, c.Bytes);
    EXPECT_EQ(ledger.Answers(), c.Bytes);
    // Never a busy loop: the reads are bounded by the time waited.
    EXPECT_LE(line.Reads, int(c.TookMs / 200 + c.Bytes + 2));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TAnswerWait,
    testing::Values(
        TWaitCase{"AnsweredAtOnce", 1, Quiet(2000), {.Answers = {{5, 0x00}}}, TEnd::Balanced, 5, 1},
        TWaitCase{"NothingOwedReadsNothing", 0, Quiet(2000), {}, TEnd::Balanced, 0, 0},
        TWaitCase{"IdlePrinterSilentForItsShortWait", 1, Quiet(2000), {}, TEnd::Silent, 2000, 0},
        // Never silent while it takes bytes: the 30 s start once the queue is empty.
        TWaitCase{"LongTicketAnsweredAfterFiftySeconds", 1, Quiet(30000),
                  LongTicket({{50000, 0x00}}), TEnd::Balanced, 50000, 1},
        TWaitCase{"LongTicketSilentThirtySecondsAfterItsLastByte", 1, Quiet(30000), LongTicket({}),
                  TEnd::Silent, 76000, 0},
        TWaitCase{"TakesNothingWhileBytesWait",
                  1,
                  Quiet(30000),
                  {.Unsent = {{0, 4000}}},
                  TEnd::Stalled,
                  5000,
                  0},
        TWaitCase{"StopsTakingHalfWay",
                  1,
                  Quiet(30000),
                  {.Unsent = {{0, 8000}, {2000, 6000}, {4000, 4000}}},
                  TEnd::Stalled,
                  9000,
                  0},
        TWaitCase{"QueueUnknownQuietWaitFromTheStart",
                  1,
                  Quiet(30000),
                  {.Answers = {{29000, 0x0C}}, .CanSay = false},
                  TEnd::Balanced,
                  29000,
                  1},
        TWaitCase{"QueueUnknownLateAnswerMissesTheWait",
                  1,
                  Quiet(30000),
                  {.Answers = {{31000, 0x00}}, .CanSay = false},
                  TEnd::Silent,
                  30000,
                  0},
        // A ticket's own ESC v answered mid-ticket: the printer is at work, the wait restarts.
        TWaitCase{"EachAnswerRestartsTheQuietWait",
                  2,
                  Quiet(2000),
                  {.Answers = {{1500, 0x00}, {3000, 0x00}}},
                  TEnd::Balanced,
                  3000,
                  2},
        TWaitCase{"OneOfTwoOwedAnswersCame",
                  2,
                  Quiet(2000),
                  {.Answers = {{500, 0x00}}},
                  TEnd::Silent,
                  2500,
                  1},
        TWaitCase{"DeadlineBoundsATricklingLine", 1, Quiet(30000, 38000),
                  LongTicket({{50000, 0x00}}), TEnd::Deadline, 38000, 0},
        TWaitCase{"DeadlineInTheQuietWait", 1, Quiet(30000, 10000), {}, TEnd::Deadline, 10000, 0},
        TWaitCase{"LineFails", 1, Quiet(30000), {.FailsAt = 0}, TEnd::Failed, 0, 0},
        TWaitCase{"ReadsThatReturnAtOnceMeanTheLineIsGone",
                  1,
                  Quiet(30000),
                  {.GivesUpAtOnce = true},
                  TEnd::Failed,
                  0,
                  0}),
    [](const testing::TestParamInfo<TWaitCase>& info) { return info.param.Name; });

}  // namespace
