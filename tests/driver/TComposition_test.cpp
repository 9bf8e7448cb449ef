#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Registration.h"
#include "kestrane.h"
#include "Packed.h"
#include "TickControl.h"

using namespace kestrane;
using kestrane::test::TTickControl;

namespace {

using Bytes = std::vector<uint8_t>;

// The exports compose into the library's one driver.
const TFIFOBuffer* ComposeBuffer() {
    return Driver().Composition().Buffer();
}
void FreeComposeBuffer() {
    Driver().Composition().FreeBuffer();
}
const TPrintJob& PendingJob() {
    return Driver().Composition().PendingJob();
}

// The exports as a host reaches them: through pointers, with garbage in the upper half of
// every 16-bit argument's slot.
constexpr uint32_t Junk = 0xBEEF0000u;
auto* const BeginJobExport = &BeginJob;
auto* const PrintLineExport = &PrintLine;
auto* const PrintLineLnExport = &PrintLineLn;
auto* const FeedPaperExport = &FeedPaper;
auto* const NewPageExport = &NewPage;

Bytes Composed() {
    const TFIFOBuffer* b = ComposeBuffer();
    return b ? Bytes(b->FData, b->FData + b->FSize) : Bytes{};
}

const Bytes Header = {0x1B, 0x72, 0x00, 0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08};
const Bytes RedHeader = {0x1B, 0x72, 0x01, 0x1B, 0x21, 0x10, 0x1C, 0x21, 0x08};

}  // namespace

TEST(Composition, AppendingBeforeAnyBeginJobFails) {
    // The library as loaded, or unloaded again: no composing buffer, whatever ran before.
    FreeComposeBuffer();
    ASSERT_EQ(ComposeBuffer(), nullptr);
    EXPECT_EQ(PrintLineExport("A", Junk | 1, Junk | 16, 0), 0);
    EXPECT_EQ(PrintLineLnExport("A", 1, 16, 0), 0);
    EXPECT_EQ(FeedPaperExport(Junk | 3), 0);
    EXPECT_EQ(FeedPaperExport(Junk | 0), -1);  // nothing to append
    EXPECT_EQ(NewPageExport(), 0);
    EXPECT_EQ(CommitJob(), 0);
    EXPECT_EQ(RemoveJob(1, 1), 0);
    EXPECT_EQ(ComposeBuffer(), nullptr);
}

TEST(Composition, HeaderFromLow16BitsAndBytesInOrder) {
    TTickControl tick(1000);
    ASSERT_EQ(BeginJobExport(Junk | 3, Junk | 7, -42, Junk | 2, Junk | 2), -1);
    const TPrintJob& job = PendingJob();
    EXPECT_EQ(Val(job.PrinterNo), 3);
    EXPECT_EQ(Val(job.BackupNo), 7);
    EXPECT_EQ(Val(job.JobId), -42);
    EXPECT_EQ(Val(job.JobType), 2);
    EXPECT_EQ(Val(job.Waiting), 1);
    EXPECT_EQ(Val(job.StartTick), 1000u);
    EXPECT_EQ(Val(job.ExpireTick), 1000u + 7200000u);

    const char text[] = {'A', char(0xB0), char(0xA1)};
    EXPECT_EQ(PrintLineExport(text, Junk | 3, Junk | 8, Junk | 0),
              -1);  // red slot 0xBEEF0000: black
    EXPECT_EQ(PrintLineLnExport("B", Junk | 1, Junk | 16, Junk | 1), -1);
    EXPECT_EQ(FeedPaperExport(Junk | 2), -1);
    EXPECT_EQ(NewPageExport(), -1);

    Bytes expected = Header;
    expected.insert(expected.end(), {0x41, 0x1C, 0x26, 0xB0, 0xA1, 0x1C, 0x2E});
    expected.insert(expected.end(), RedHeader.begin(), RedHeader.end());
    expected.insert(expected.end(), {0x42, 0x0A, 0x0A, 0x0A});
    expected.insert(expected.end(), 10, 0x0A);
    expected.insert(expected.end(), {0x1B, 0x69});
    EXPECT_EQ(Composed(), expected);
}

TEST(Composition, SecondBeginJobDiscardsTheBytesAndKeepsTheStorage) {
    ASSERT_EQ(BeginJob(1, 0, 1, 1, 0), -1);
    ASSERT_EQ(PrintLine("first", 5, 16, 0), -1);
    uint8_t* storage = ComposeBuffer()->FData;
    ASSERT_EQ(BeginJob(2, 0, 9, 4, 0), -1);
    EXPECT_EQ(ComposeBuffer()->FSize, 0u);
    EXPECT_EQ(ComposeBuffer()->FData, storage);
    EXPECT_EQ(Val(PendingJob().PrinterNo), 2);
    EXPECT_EQ(Val(PendingJob().JobId), 9);
}

TEST(Composition, BadTextArguments) {
    ASSERT_EQ(BeginJob(1, 0, 1, 1, 0), -1);
    EXPECT_EQ(PrintLineExport(nullptr, Junk | 5, 16, 0), 0);
    EXPECT_EQ(PrintLineLnExport(nullptr, 1, 16, 0), 0);
    EXPECT_EQ(Composed(), Bytes{});
    // Len 0 (also with a null text, and with upper bits set) appends just the header.
    EXPECT_EQ(PrintLineExport(nullptr, Junk | 0, 16, 0), -1);
    EXPECT_EQ(Composed(), Header);
    EXPECT_EQ(PrintLineLnExport("ignored", 0x10000, 16, 0), -1);
    Bytes twice = Header;
    twice.insert(twice.end(), Header.begin(), Header.end());
    twice.push_back(0x0A);
    EXPECT_EQ(Composed(), twice);
    // A lead byte at the end of the text gets a space as its second byte.
    ASSERT_EQ(BeginJob(1, 0, 1, 1, 0), -1);
    EXPECT_EQ(PrintLine("\xB0", 1, 16, 0), -1);
    Bytes lone = Header;
    lone.insert(lone.end(), {0x1C, 0x26, 0xB0, 0x20, 0x1C, 0x2E});
    EXPECT_EQ(Composed(), lone);
}

TEST(Composition, ExpiryArithmetic) {
    struct Case {
        uint32_t Start;
        uint16_t Hours;
        uint32_t Expected;
    } cases[] = {
        {1000, 0, 0},
        {1000, 1, 0},
        {1000, 2, 1000 + 7200000},
        {5, 1193, 5 + 1193u * 3600000u},
        // Past 1193 hours the product does not fit 32 bits: the longest validity instead.
        {5, 1194, 5 + 1193u * 3600000u},
        {5, 65535, 5 + 1193u * 3600000u},
        // Crossing the wrap of the tick counter.
        {4294000000u, 2, uint32_t(4294000000ull + 7200000ull)},
        // A sum of 0 modulo 2^32 would mean never: it becomes 1.
        {uint32_t(0x100000000ull - 7200000ull), 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeExpireTick(c.Start, c.Hours), c.Expected) << c.Start << " " << c.Hours;
        TTickControl tick(c.Start);
        ASSERT_EQ(BeginJob(1, 0, 1, 1, Junk | c.Hours), -1);
        EXPECT_EQ(Val(PendingJob().StartTick), c.Start);
        EXPECT_EQ(Val(PendingJob().ExpireTick), c.Expected);
    }
}
