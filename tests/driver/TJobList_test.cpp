#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EventLog.h"
#include "Packed.h"
#include "TickControl.h"
#include "FakeSerial.h"
#include "driver/HostCallback.h"
#include "driver/Registration.h"
#include "driver/TPrn.h"
#include "kestrane.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

// The exports act on the library's one driver; these cases look into it.
TJobList& JobList() {
    return Driver().Jobs();
}
bool PrinterUnavailable(uint16_t n) {
    return Driver().Printers().PrinterUnavailable(n);
}
bool JobsMayBeWaiting() {
    return Driver().Jobs().AnyWaiting();
}
const TFIFOBuffer* ComposeBuffer() {
    return Driver().Composition().Buffer();
}

constexpr uint32_t Junk = 0x5A5A0000u;
auto* const CommitJobExport = &CommitJob;
auto* const RemoveJobExport = &RemoveJob;
auto* const TransmitPrinterStatusExport = &TransmitPrinterStatus;
auto* const InitCallbackExExport = &InitCallbackEx;

using Names = std::vector<std::pair<std::string, int32_t>>;

class JobListTest : public ::testing::Test {
  protected:
    TTickControl FTick{1000};

    void SetUp() override {
        Events().clear();
        ASSERT_EQ(InitCallbackExExport(7, &RecordEvent), -1);
    }
    void TearDown() override {
        InitCallbackEx(0, nullptr);
        JobList().Clear();
        for (uint16_t n = 1; n <= MaxPrinterNo; ++n)
            Driver().Printers().Set(n, nullptr);
    }

    // A registered printer with a given status (what the list reads of a worker).
    TPrn& Printer(uint16_t n, uint16_t status) {
        FPrinters.push_back(
            std::make_unique<TPrn>(Driver().Jobs(), Driver().Events(), n,
                                   std::make_shared<TPrinterPort>(TFakeSerial::Get().Api(), n)));
        TPrn& p = *FPrinters.back();
        p.FStatus = status;
        Driver().Printers().Set(n, &p);
        return p;
    }

    // Commits one job through the exports as a host does; returns CommitJob's result.
    int32_t Commit(uint16_t printer, uint16_t backup, int32_t id, uint16_t type = 1,
                   uint16_t hours = 0, const std::string& text = "x") {
        EXPECT_EQ(BeginJob(Junk | printer, Junk | backup, id, Junk | type, Junk | hours), -1);
        if (!text.empty()) {
            EXPECT_EQ(PrintLine(text.data(), uint32_t(text.size()), 16, 0), -1);
        }
        return CommitJobExport();
    }

    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < JobList().Count(); ++i)
            ids.push_back(JobList().At(i)->JobId);
        return ids;
    }

  private:
    std::vector<std::unique_ptr<TPrn>> FPrinters;
};

}  // namespace

TEST_F(JobListTest, OwnJobsFirstThenBackupOfUnavailablePrinters) {
    Printer(1, StatusPaperOut);
    Printer(2, StatusReady);
    Printer(3, StatusNearEnd);
    ASSERT_EQ(Commit(1, 2, 10), -1);  // printer 1 unavailable: printer 2 may take it
    ASSERT_EQ(Commit(2, 0, 20), -1);
    ASSERT_EQ(Commit(3, 2, 30), -1);  // printer 3 can print (near end): not for the backup
    ASSERT_EQ(Commit(7, 2, 70), -1);  // printer 7 never added: goes to its backup
    ASSERT_EQ(Commit(0, 0, 99), -1);  // no printer, no backup: nobody takes it

    std::vector<int32_t> taken;
    while (TPrintJob* job = JobList().NextJob(2))
        taken.push_back(job->JobId);
    EXPECT_EQ(taken, (std::vector<int32_t>{20, 10, 70}));
    EXPECT_EQ(Val(JobList().NextJob(3)->JobId), 30);
    EXPECT_EQ(JobList().NextJob(1), nullptr);  // its job is taken by its backup
    EXPECT_EQ(EventNames(), Names{});          // taking sends nothing; the worker reports it
}

TEST_F(JobListTest, BackupFollowsTheOwnPrintersStatus) {
    TPrn& own = Printer(1, StatusReady);
    Printer(2, StatusReady);
    ASSERT_EQ(Commit(1, 2, 10), -1);
    const uint16_t unavailable[] = {StatusPaperOut, StatusOffline, StatusOther, 2};
    const uint16_t available[] = {StatusReady, StatusNearEnd};
    for (uint16_t s : available) {
        own.FStatus = s;
        EXPECT_TRUE(JobList().NextJob(2) == nullptr) << s;
        EXPECT_FALSE(PrinterUnavailable(1));
    }
    for (uint16_t s : unavailable) {
        own.FStatus = s;
        EXPECT_TRUE(PrinterUnavailable(1)) << s;
        TPrintJob* job = JobList().NextJob(2);
        ASSERT_NE(job, nullptr) << s;
        EXPECT_TRUE(JobList().Requeue(job));
    }
    EXPECT_TRUE(PrinterUnavailable(0));
    EXPECT_TRUE(PrinterUnavailable(256 & 0xFFFF));
    EXPECT_TRUE(PrinterUnavailable(9));
}

TEST_F(JobListTest, TakenJobsAreNotHandedOutOrRemovedUntilRequeued) {
    Printer(1, StatusReady);
    ASSERT_EQ(Commit(1, 0, 10, 2), -1);
    ASSERT_EQ(Commit(1, 0, 11, 2), -1);
    TPrintJob* first = JobList().NextJob(1);
    ASSERT_EQ(Val(first->JobId), 10);
    EXPECT_EQ(Val(first->Waiting), 0);
    EXPECT_EQ(RemoveJobExport(10, Junk | 2), 0);  // taken: goes on printing
    EXPECT_EQ(Val(JobList().NextJob(1)->JobId), 11);
    EXPECT_EQ(JobList().NextJob(1), nullptr);
    EXPECT_TRUE(JobList().Requeue(first));
    EXPECT_EQ(JobList().NextJob(1), first);  // first in list order again
    EXPECT_TRUE(JobList().Requeue(first));
    EXPECT_EQ(RemoveJobExport(10, Junk | 2), -1);
    EXPECT_EQ(RemoveJobExport(10, 2), 0);  // gone
    EXPECT_EQ(RemoveJobExport(11, 3), 0);  // pair not queued
    EXPECT_EQ(Ids(), (std::vector<int32_t>{11}));
}

TEST_F(JobListTest, RemoveStopsAtTheFirstRecordWithThePair) {
    Printer(1, StatusReady);
    ASSERT_EQ(Commit(1, 0, 5), -1);
    ASSERT_EQ(CommitJobExport(), -1);  // same header again: same pair
    ASSERT_EQ(Val(JobList().NextJob(1)->JobId), 5);
    EXPECT_EQ(RemoveJob(5, 1), 0);  // the first is taken; the waiting second stays
    EXPECT_EQ(JobList().Count(), 2u);
    EXPECT_TRUE(JobList().Remove(5, 1, true));  // forced: the first record goes
    EXPECT_EQ(JobList().Count(), 1u);
    EXPECT_EQ(Val(JobList().At(0)->Waiting), 1);
}

TEST_F(JobListTest, FinishAndRequeueActOnTheVeryRecordHeld) {
    // Two printers each hold one of two jobs that carry the same pair.
    Printer(1, StatusReady);
    Printer(2, StatusReady);
    ASSERT_EQ(Commit(1, 0, 42, 3, 0, "one"), -1);
    ASSERT_EQ(Commit(2, 0, 42, 3, 0, "two"), -1);
    TPrintJob* held1 = JobList().NextJob(1);
    TPrintJob* held2 = JobList().NextJob(2);
    ASSERT_NE(held1, held2);
    EXPECT_TRUE(JobList().Finish(held2));
    ASSERT_EQ(JobList().Count(), 1u);
    EXPECT_EQ(JobList().At(0), held1);
    EXPECT_EQ(Val(held1->PrinterNo), 1);  // still valid (ASan would see a freed record)
    EXPECT_EQ(Val(held1->Waiting), 0);
    EXPECT_TRUE(JobList().Requeue(held1));
    EXPECT_EQ(Val(held1->Waiting), 1);
    EXPECT_FALSE(JobList().Finish(held2));  // no longer in the list
}

TEST(JobExpiry, Boundaries) {
    struct Case {
        uint32_t Start, Expire, Now;
        bool Expired;
    } cases[] = {
        {1000, 7201000, 7201000, false},
        {1000, 7201000, 7201001, true},
        {1000, 0, 0xFFFFFFFFu, false},  // never
        {4294000000u, 6232704, 4294500000u, false},
        {4294000000u, 6232704, 5000000, false},
        {4294000000u, 6232704, 6232705, true},
        {4294000000u, 6232704, 4294000000u, false},
        {4294000000u, 6232704, 4293999999u, true},
    };
    for (const Case& c : cases) {
        TPrintJob job{};
        job.StartTick = c.Start;
        job.ExpireTick = c.Expire;
        EXPECT_EQ(JobExpired(job, c.Now), c.Expired) << c.Start << " " << c.Expire << " " << c.Now;
    }
}

TEST_F(JobListTest, ExpiredJobsAreDroppedLastFirstWithTheAskersNumber) {
    Printer(1, StatusReady);
    Printer(4, StatusReady);
    ASSERT_EQ(Commit(1, 0, 1, 1, 2), -1);  // expires at 1000 + 2 h
    ASSERT_EQ(Commit(1, 0, 2, 1, 0), -1);  // never
    ASSERT_EQ(Commit(9, 0, 3, 1, 3), -1);  // expires at 1000 + 3 h
    FTick.Set(1000 + 3 * MsPerHour);       // only job 1 is past its time
    EXPECT_EQ(JobList().NextJob(4), nullptr);
    EXPECT_EQ(EventNames(), (Names{{"ue_getjob", 4}, {"ue_donejob", 4}}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3}));
    Events().clear();
    FTick.Set(1000 + 3 * MsPerHour + 1);
    ASSERT_EQ(Commit(1, 0, 4, 1, 2), -1);  // begun now: not expired
    FTick.Set(1000 + 3 * MsPerHour + 1 + 2 * MsPerHour + 1);
    EXPECT_EQ(Val(JobList().NextJob(1)->JobId), 2);
    EXPECT_EQ(EventNames(),
              (Names{{"ue_getjob", 1}, {"ue_donejob", 1}, {"ue_getjob", 1}, {"ue_donejob", 1}}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2}));
    EXPECT_EQ(Events().front().Context, 7);
}

TEST_F(JobListTest, ExpiryLeavesTakenJobsToTheirWorker) {
    Printer(1, StatusReady);
    Printer(2, StatusReady);
    ASSERT_EQ(Commit(1, 0, 1, 1, 2), -1);
    TPrintJob* held = JobList().NextJob(1);
    ASSERT_NE(held, nullptr);
    FTick.Advance(3 * MsPerHour);
    EXPECT_EQ(JobList().NextJob(2), nullptr);
    EXPECT_EQ(EventNames(), Names{});
    EXPECT_EQ(Val(held->JobId), 1);  // the worker still reads it
    // Given back after a failed attempt, it is waiting again, and then it expires.
    EXPECT_TRUE(JobList().Requeue(held));
    EXPECT_EQ(JobList().NextJob(2), nullptr);
    EXPECT_EQ(EventNames(), (Names{{"ue_getjob", 2}, {"ue_donejob", 2}}));
    EXPECT_EQ(JobList().Count(), 0u);
}

namespace {

// A host that calls back into the library from inside the expiry pass.
int32_t KESTRANE_CALL ReenteringHost(int32_t context, int32_t value, const char* name) {
    RecordEvent(context, value, name);
    if (std::string(name) == "ue_getjob" && Events().size() == 1) {
        EXPECT_EQ(RemoveJob(1, 1), -1);  // an expired job the pass has not reached yet
        EXPECT_EQ(RemoveJob(4, 1), -1);  // a live one
        EXPECT_EQ(BeginJob(5, 0, 50, 1, 0), -1);
        EXPECT_EQ(CommitJob(), -1);
        EXPECT_EQ(TransmitPrinterStatus(5), 0);
    }
    return 0;
}

}  // namespace

TEST_F(JobListTest, HostMayReenterTheLibraryFromTheExpiryPass) {
    Printer(5, StatusReady);
    for (int32_t id = 1; id <= 3; ++id)
        ASSERT_EQ(Commit(1, 0, id, 1, 2), -1);
    ASSERT_EQ(Commit(1, 0, 4, 1, 0), -1);
    ASSERT_EQ(Commit(1, 0, 6, 1, 2), -1);
    InitCallbackEx(0, &ReenteringHost);
    FTick.Advance(3 * MsPerHour);
    // Job 6 drops first; the host then removes 1 and 4 and commits 50; 3 and 2 drop after.
    EXPECT_EQ(Val(JobList().NextJob(5)->JobId), 50);
    EXPECT_EQ(Events().size(), 6u);
    EXPECT_EQ(JobList().Count(), 1u);
}

TEST_F(JobListTest, CommitMovesTheComposition) {
    ASSERT_EQ(BeginJob(3, 4, 8, 5, 0), -1);
    ASSERT_EQ(CommitJobExport(), -1);  // nothing composed: no data
    ASSERT_EQ(PrintLine("ab", 2, 16, 0), -1);
    ASSERT_EQ(CommitJobExport(), -1);  // same header, only the bytes since the last commit
    ASSERT_EQ(JobList().Count(), 2u);
    const TPrintJob* empty = JobList().At(0);
    const TPrintJob* line = JobList().At(1);
    EXPECT_EQ(Val(empty->DataLen), 0);
    EXPECT_EQ(Val(empty->Data), nullptr);
    EXPECT_EQ(Val(line->DataLen), 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line->Data) + 9, 2), "ab");
    for (const TPrintJob* j : {empty, line}) {
        EXPECT_EQ(Val(j->PrinterNo), 3);
        EXPECT_EQ(Val(j->BackupNo), 4);
        EXPECT_EQ(Val(j->JobId), 8);
        EXPECT_EQ(Val(j->JobType), 5);
        EXPECT_EQ(Val(j->Waiting), 1);
        EXPECT_EQ(Val(j->StartTick), 1000u);
    }
    EXPECT_EQ(ComposeBuffer()->FSize, 0u);
}

TEST_F(JobListTest, OversizeJobIsRefusedWhole) {
    ASSERT_EQ(BeginJob(1, 0, 1, 1, 0), -1);
    ASSERT_EQ(FeedPaper(65535), -1);
    ASSERT_EQ(CommitJobExport(), -1);  // exactly the most a record can carry
    ASSERT_EQ(JobList().Count(), 1u);
    EXPECT_EQ(Val(JobList().At(0)->DataLen), 65535);
    ASSERT_EQ(FeedPaper(65535), -1);
    ASSERT_EQ(FeedPaper(1), -1);
    EXPECT_EQ(CommitJobExport(), 0);
    EXPECT_EQ(JobList().Count(), 1u);
    EXPECT_EQ(ComposeBuffer()->FSize, 65536u);  // nothing lost, nothing half-queued
}

TEST_F(JobListTest, StatusAndCallbackRegistration) {
    Printer(3, StatusPaperOut);
    EXPECT_EQ(TransmitPrinterStatusExport(Junk | 3), StatusPaperOut);
    EXPECT_EQ(TransmitPrinterStatusExport(65539), StatusPaperOut);
    for (uint32_t n : {0u, 4u, 255u, 256u})
        EXPECT_EQ(TransmitPrinterStatusExport(n), StatusOffline) << n;

    Printer(1, StatusReady);
    ASSERT_EQ(Commit(1, 0, 1, 1, 2), -1);
    ASSERT_EQ(Commit(1, 0, 2, 1, 2), -1);
    FTick.Advance(3 * MsPerHour);
    EXPECT_EQ(InitCallbackExExport(1, nullptr), -1);
    EXPECT_EQ(JobList().NextJob(1), nullptr);  // dropped, and the events are lost
    EXPECT_EQ(JobList().Count(), 0u);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(InitCallbackExExport(99, &RecordEvent), -1);  // not replayed; new context from now on
    ASSERT_EQ(Commit(1, 0, 3, 1, 2), -1);
    FTick.Advance(3 * MsPerHour);
    EXPECT_EQ(JobList().NextJob(1), nullptr);
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0], (TEvent{99, 1, "ue_getjob"}));
    EXPECT_EQ(Events()[1], (TEvent{99, 1, "ue_donejob"}));
}

TEST(DoneEvents, OneNamePerJobType) {
    const char* names[] = {"ue_donejone",       "ue_donedeljob",     "ue_donetckjob",
                           "ue_doneposjob",     "ue_donecstjob",     "ue_donedelcopyjob",
                           "ue_donetckcopyjob", "ue_doneposcopyjob", "ue_donecstcopyjob",
                           "ue_donejone"};
    for (uint16_t type = 0; type <= 9; ++type)
        EXPECT_STREQ(DoneEventName(type), names[type]);
    EXPECT_STREQ(DoneEventName(0xFFFF), "ue_donejone");
}

TEST_F(JobListTest, KnowsWhetherAnyJobWaits) {
    Printer(1, StatusReady);
    EXPECT_FALSE(JobsMayBeWaiting());
    ASSERT_EQ(Commit(1, 0, 1, 1, 2), -1);
    EXPECT_TRUE(JobsMayBeWaiting());
    TPrintJob* held = JobList().NextJob(1);
    EXPECT_FALSE(JobsMayBeWaiting());
    EXPECT_TRUE(JobList().Requeue(held));
    EXPECT_TRUE(JobList().Requeue(held));  // already waiting: counted once
    held = JobList().NextJob(1);
    EXPECT_TRUE(JobList().Finish(held));
    EXPECT_FALSE(JobsMayBeWaiting());
    ASSERT_EQ(Commit(1, 0, 2, 1, 2), -1);
    ASSERT_EQ(Commit(1, 0, 3, 1, 0), -1);
    EXPECT_EQ(RemoveJob(3, 1), -1);
    EXPECT_TRUE(JobsMayBeWaiting());
    FTick.Advance(3 * MsPerHour);
    EXPECT_EQ(JobList().NextJob(1), nullptr);  // job 2 expired
    EXPECT_FALSE(JobsMayBeWaiting());
    JobList().Clear();
    EXPECT_FALSE(JobsMayBeWaiting());
}
