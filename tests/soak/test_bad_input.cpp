// Bad input through the exports of the real library: null text, every number out of range,
// the largest lengths and line counts, jobs too large for one record, calls in the wrong
// order, and callbacks that call back into the library. Each call gives its documented
// result, and the library goes on working afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Host.h"
#include "Rig.h"

using namespace kestrane::e2e;

namespace {

constexpr uint32_t Junk = THost::Junk;

// The exports the host helpers do not reach with every argument (null text, raw lengths),
// from the library the host loaded.
struct RawExports {
    explicit RawExports(THost& host)
        : PrintLine(host.Export<int32_t(const char*, uint32_t, uint32_t, uint32_t)>("PrintLine")),
          PrintLineLn(
              host.Export<int32_t(const char*, uint32_t, uint32_t, uint32_t)>("PrintLineLn")),
          FeedPaper(host.Export<int32_t(uint32_t)>("FeedPaper")),
          BeginJob(
              host.Export<int32_t(uint32_t, uint32_t, int32_t, uint32_t, uint32_t)>("BeginJob")),
          RemovePrinter(host.Export<int32_t(uint32_t)>("RemovePrinter")) {}
    decltype(&::PrintLine) PrintLine;
    decltype(&::PrintLineLn) PrintLineLn;
    decltype(&::FeedPaper) FeedPaper;
    decltype(&::BeginJob) BeginJob;
    decltype(&::RemovePrinter) RemovePrinter;
};

class BadInput : public ::testing::Test {
  protected:
    TRig FRig;
    THost FHost;
    void SetUp() override { ASSERT_TRUE(FHost.Load()); }
    void TearDown() override { FHost.Unload(); }

    bool Done(int32_t id) { return FHost.Count("ue_donedeljob", id) > 0; }
};

}  // namespace

TEST_F(BadInput, CallsBeforeAnyBeginJob) {
    RawExports raw(FHost);
    ASSERT_TRUE(raw.PrintLine && raw.PrintLineLn && raw.FeedPaper && raw.BeginJob &&
                raw.RemovePrinter);
    EXPECT_EQ(FHost.Line("x"), 0);
    EXPECT_EQ(FHost.Line("x", 0, false), 0);
    EXPECT_EQ(raw.PrintLine(nullptr, 0, 0, 0), 0);  // no buffer yet, whatever the text
    EXPECT_EQ(FHost.Feed(3), 0);
    EXPECT_EQ(FHost.Feed(0), -1);           // nothing to append
    EXPECT_EQ(raw.FeedPaper(0x10000), -1);  // low half 0
    EXPECT_EQ(FHost.Cut(), 0);
    EXPECT_EQ(FHost.Commit(), 0);
    EXPECT_EQ(FHost.RemoveJob(1, 1), 0);
    EXPECT_EQ(FHost.Remove(1), -1);  // no printer there: not an error
    EXPECT_EQ(FHost.Status(1), 99);
}

TEST_F(BadInput, NullTextAndLengthsWithGarbageAbove) {
    RawExports raw(FHost);
    ASSERT_EQ(FHost.Begin(200, 0, 1, 1, 0), -1);  // printer 200: never added, stays queued
    EXPECT_EQ(raw.PrintLine(nullptr, 5, 16, 0), 0);
    EXPECT_EQ(raw.PrintLineLn(nullptr, 1, 16, 1), 0);
    EXPECT_EQ(raw.PrintLine(nullptr, Junk | 5, 16, 0), 0);
    EXPECT_EQ(raw.PrintLine(nullptr, 0, 16, 0), -1);  // nothing to read: colour and modes only
    EXPECT_EQ(raw.PrintLine(nullptr, 0x10000, 16, 0), -1);  // the length is its low half: 0
    // Exactly the low half of the length is read (ASan builds see any byte more).
    const std::string two = "ab";
    EXPECT_EQ(raw.PrintLine(two.data(), 0xFFFF0002u, 0xFFFFFFFFu, 0xFFFF0000u), -1);
    EXPECT_EQ(FHost.Commit(), -1);
    EXPECT_EQ(FHost.RemoveJob(1, 1), -1);  // (the host puts garbage above the type)
}

TEST_F(BadInput, NumbersOutOfRange) {
    RawExports raw(FHost);
    ASSERT_TRUE(FRig.Start(1));
    for (uint32_t n : {0u, 256u, 0xFFFFu, 0x10000u, 0xFFFF0000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(FHost.RawAddPrinter()(n), 0) << n;
        EXPECT_EQ(FHost.RawStatus()(n), 99) << n;
        EXPECT_EQ(raw.RemovePrinter(n), -1) << n;
    }
    EXPECT_EQ(FHost.RawAddPrinter()(0x10001), -1);  // printer 1
    EXPECT_EQ(FHost.Status(1), 0);
    EXPECT_EQ(FHost.RawAddPrinter()(1), 0);  // taken
    // Any id, any type, any hours: a job whose validity would overflow the tick counter is
    // still valid now and prints.
    ASSERT_EQ(raw.BeginJob(1, 0xFFFF0000u, -2147483647 - 1, 0xFFFF, 0xFFFF), -1);
    ASSERT_EQ(FHost.Line("type 65535, 65535 h"), -1);
    ASSERT_EQ(FHost.Commit(), -1);
    EXPECT_TRUE(FHost.WaitFor("ue_donejone", -2147483647 - 1, 10000));
    // Printer 0 as the job's printer and 65535 as its backup: nobody prints it, it stays.
    ASSERT_EQ(raw.BeginJob(0, 0xFFFF, 77, 1, 0), -1);
    ASSERT_EQ(FHost.Line("nobody's"), -1);
    ASSERT_EQ(FHost.Commit(), -1);
    FHost.Pump(3000);
    EXPECT_FALSE(Done(77));
    EXPECT_EQ(FHost.RemoveJob(77, 1), -1);
}

TEST_F(BadInput, TheLargestJobsAndOneByteMore) {
    RawExports raw(FHost);
    // 65535 bytes fit one record exactly; one more does not. Printer 200 is never added.
    ASSERT_EQ(FHost.Begin(200, 0, 1, 1, 0), -1);
    EXPECT_EQ(raw.FeedPaper(Junk | 0xFFFF), -1);
    EXPECT_EQ(FHost.Commit(), -1);
    ASSERT_EQ(FHost.Begin(200, 0, 2, 1, 0), -1);
    EXPECT_EQ(raw.FeedPaper(0xFFFF), -1);
    EXPECT_EQ(FHost.Feed(1), -1);
    EXPECT_EQ(FHost.Commit(), 0);  // refused whole; the composition is kept
    EXPECT_EQ(FHost.Commit(), 0);
    EXPECT_EQ(FHost.RemoveJob(2, 1), 0);
    // The longest line: 65535 text bytes (9 bytes of modes and runs of pairs make it more).
    std::vector<char> text(0xFFFF, 'x');
    for (size_t i = 0; i < text.size(); i += 7)
        text[i] = char(0xB0);
    ASSERT_EQ(FHost.Begin(200, 0, 3, 1, 0), -1);
    EXPECT_EQ(raw.PrintLineLn(text.data(), 0xFFFF, 16, 1), -1);
    EXPECT_EQ(FHost.Commit(), 0);
    // A new BeginJob starts over; the library is as good as before.
    ASSERT_EQ(FHost.Begin(200, 0, 4, 1, 0), -1);
    EXPECT_EQ(FHost.Line("small"), -1);
    EXPECT_EQ(FHost.Commit(), -1);
    EXPECT_EQ(FHost.RemoveJob(1, 1), -1);
    EXPECT_EQ(FHost.RemoveJob(4, 1), -1);
    EXPECT_EQ(FHost.RemoveJob(3, 1), 0);
}

TEST_F(BadInput, CallsInTheWrongOrder) {
    ASSERT_TRUE(FRig.Start(1));
    EXPECT_EQ(FHost.Add(1), -1);
    EXPECT_EQ(FHost.Add(1), 0);
    ASSERT_EQ(FHost.Begin(1, 0, 5, 1, 0), -1);
    EXPECT_EQ(FHost.Commit(), -1);  // an empty job: done without a byte sent
    EXPECT_EQ(FHost.Commit(), -1);  // the same header again
    EXPECT_TRUE(FHost.WaitFor("ue_donedeljob", 5, 10000, 2));
    EXPECT_EQ(FHost.RemoveJob(5, 1), 0);
    // Events off: a job still prints, its events are lost, not queued.
    EXPECT_EQ(FHost.Callback(0, nullptr), -1);
    ASSERT_EQ(FHost.Begin(1, 0, 6, 1, 0), -1);
    ASSERT_EQ(FHost.Line("while nobody listens"), -1);
    ASSERT_EQ(FHost.Commit(), -1);
    ASSERT_TRUE(FRig.WaitFor(1, "STATUS", std::chrono::seconds(10)));
    FHost.Pump(3000);
    EXPECT_FALSE(Done(6));
    EXPECT_EQ(FHost.RemoveJob(6, 1), 0);  // printed and gone
    EXPECT_EQ(FHost.Remove(1), -1);
    EXPECT_EQ(FHost.Remove(1), -1);
    EXPECT_EQ(FHost.Status(1), 99);
    ASSERT_EQ(FHost.Begin(1, 0, 7, 1, 0), -1);  // for a printer that is gone: it waits
    ASSERT_EQ(FHost.Commit(), -1);
    EXPECT_EQ(FHost.RemoveJob(7, 1), -1);
}

namespace {

// The callback of the re-entrance test: whatever the test wants to do inside an event.
std::function<void(const std::string&, int32_t)> GInside;
std::vector<std::pair<std::string, int32_t>> GSeen;

int32_t KESTRANE_CALL Inside(int32_t, int32_t value, const char* name) {
    GSeen.emplace_back(name, value);
    if (GInside)
        GInside(name, value);
    return 0;
}
int32_t KESTRANE_CALL Second(int32_t context, int32_t value, const char* name) {
    GSeen.emplace_back(std::string("second:") + name, value + context * 0);
    return 0;
}

size_t Seen(const std::string& name, int32_t value) {
    size_t n = 0;
    for (const auto& [e, v] : GSeen)
        n += e == name && v == value;
    return n;
}

}  // namespace

TEST_F(BadInput, CallbacksThatCallBackIntoTheLibrary) {
    ASSERT_TRUE(FRig.Start(1));
    ASSERT_TRUE(FRig.Start(2));
    GSeen.clear();
    std::vector<std::string> wrong;
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            wrong.push_back(what);
    };
    GInside = [&](const std::string& name, int32_t value) {
        if (name == "ue_statuschanged") {
            const uint16_t s = FHost.Status(uint16_t(value));
            expect(s == 0 || s == 1 || s == 4 || s == 99 || s == 100, "status from an event");
        }
        if (name == "ue_getjob" && value == 1) {
            expect(FHost.RemoveJob(100, 1) == 0 || Seen("ue_donedeljob", 100) > 0,
                   "job 100 is held while it prints");
            expect(FHost.RemoveJob(101, 1) == 0, "job 101 is held while it prints");
        }
        if (name == "ue_donedeljob" && value == 100) {
            expect(FHost.RemoveJob(100, 1) == 0, "a finished job cannot be removed");
            expect(FHost.Add(2) == -1, "AddPrinter from a done event");
            expect(FHost.Begin(1, 2, 101, 1, 0) == -1, "BeginJob from an event");
            expect(FHost.Line("committed from an event") == -1, "PrintLineLn from an event");
            expect(FHost.Commit() == -1, "CommitJob from an event");
            expect(FHost.Remove(1) == -1, "RemovePrinter of the printing printer");
            expect(FHost.Status(1) == 99, "a removed printer reads offline");
        }
        if (name == "ue_donedeljob" && value == 101) {
            // The callback replaces itself from inside.
            expect(FHost.Callback(5, &Second) == -1, "InitCallbackEx from an event");
        }
    };
    ASSERT_EQ(FHost.Callback(3, &Inside), -1);
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_EQ(FHost.Begin(1, 2, 100, 1, 0), -1);
    ASSERT_EQ(FHost.Line("first"), -1);
    ASSERT_EQ(FHost.Commit(), -1);
    // 101 was committed inside 100's done event, for printer 1, which the same event removed:
    // its backup, printer 2 (added in that event too), prints it.
    ASSERT_TRUE(FHost.PumpUntil([] { return Seen("ue_donedeljob", 101) > 0; }, 20000));
    EXPECT_EQ(Seen("ue_donedeljob", 100), 1u);
    EXPECT_EQ(Seen("ue_getjob", 1), 2u);  // the backup reports the job's own printer
    // Afterwards the second callback hears the events.
    ASSERT_EQ(FHost.Begin(2, 0, 102, 1, 0), -1);
    ASSERT_EQ(FHost.Line("after"), -1);
    ASSERT_EQ(FHost.Commit(), -1);
    EXPECT_TRUE(FHost.PumpUntil([] { return Seen("second:ue_donedeljob", 102) > 0; }, 10000));
    GInside = nullptr;
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;
    bool printed100 = false, printed101 = false;
    for (const std::string& l : FRig.Transcript(1))
        printed100 = printed100 || l.find("first") != std::string::npos;
    for (const std::string& l : FRig.Transcript(2))
        printed101 = printed101 || l.find("committed from an event") != std::string::npos;
    EXPECT_TRUE(printed100);
    EXPECT_TRUE(printed101);
}
