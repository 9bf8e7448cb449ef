// The printer worker against the scripted serial library, with the tick counter under the
// test's control, so the 2.5 s, 5 s and 10 s rules run without waiting for them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "EventLog.h"
#include "FakeSerial.h"
#include "Packed.h"
#include "TickControl.h"
#include "driver/TDriver.h"
#include "driver/TPrn.h"
#include "kestrane.h"
#include "rtl/Thread.h"
#include "trace/Trace.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

using Names = std::vector<std::pair<std::string, int32_t>>;
using Bytes = std::vector<uint8_t>;
const Bytes Init = {0x1B, 0x40};
const Bytes StatusRequest = {0x1B, 0x76};

size_t CountOf(const Bytes& hay, const Bytes& needle) {
    size_t n = 0;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        n += std::equal(needle.begin(), needle.end(), hay.begin() + std::ptrdiff_t(i));
    return n;
}

// The whole file, closed again at once (Windows removes no file that is still open).
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each case has a driver of its own; the calls below are its counterparts of the exports.
class WorkerTest : public ::testing::Test {
  protected:
    TTickControl FTick{0x10000};
    TFakeSerial& FSerial = TFakeSerial::Get();
    std::unique_ptr<TDriver> FDriver;

    void SetUp() override {
        FSerial.Reset();
        Events().clear();
        rtl::AttachOwnerThread();
        FDriver = std::make_unique<TDriver>();
        FDriver->SetCallback(0, &RecordEvent);
    }
    void TearDown() override {
        for (uint16_t n = 1; n <= MaxPrinterNo; ++n)
            RemovePrinter(n);
        EXPECT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }));
        FDriver.reset();
    }

    // AddPrinter with the fake serial library. A started worker with jobs waiting asks for
    // one through a main-thread step, which runs only when the test pumps.
    bool Start(uint16_t n) { return FDriver->AddPrinter(n, FSerial.Api()); }
    int32_t RemovePrinter(uint16_t n) {
        FDriver->RemovePrinter(n);
        return -1;
    }
    uint16_t TransmitPrinterStatus(uint16_t n) { return FDriver->PrinterStatus(n); }
    int32_t RemoveJob(int32_t id, uint16_t type) { return FDriver->RemoveJob(id, type) ? -1 : 0; }
    TJobList& JobList() { return FDriver->Jobs(); }
    TPrn* PrinterAt(uint16_t n) { return FDriver->Printers().At(n); }
    bool PrinterUnavailable(uint16_t n) { return FDriver->Printers().PrinterUnavailable(n); }

    // Serves the workers' steps until cond holds (or the bound passes). Timed waits are woken
    // on every round, so a worker looks at the test's tick soon after it moved.
    static bool PumpUntil(const std::function<bool()>& cond, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            rtl::CheckSynchronize(5);
            rtl::WakeTimedWaits();
        }
        return true;
    }
    // Moves the test's tick once the workers had time to settle into their waits (a worker
    // that reads its start tick after the move would wait for another round).
    void Advance(uint32_t ms) {
        Idle(50);
        FTick.Advance(ms);
    }
    // Lets the workers run for a while without moving the tick.
    static void Idle(int ms = 100) {
        PumpUntil([] { return false; }, ms);
    }

    bool WaitEvents(size_t n) {
        return PumpUntil([n] { return Events().size() >= n; });
    }
    size_t StatusRequests() { return CountOf(FSerial.Sent(), StatusRequest); }

    int32_t Commit(uint16_t printer, int32_t id, uint16_t type, const std::string& text,
                   uint16_t backup = 0) {
        TComposition& c = FDriver->Composition();
        c.Begin(printer, backup, id, type, 0);
        if (!text.empty()) {
            EXPECT_TRUE(c.Text(reinterpret_cast<const uint8_t*>(text.data()), uint16_t(text.size()),
                               16, 0, true));
        }
        const Bytes composed(c.Buffer()->FData, c.Buffer()->FData + c.Buffer()->FSize);
        FLastJob = composed;
        return FDriver->CommitJob() ? -1 : 0;
    }
    Bytes FLastJob;
};

}  // namespace

TEST_F(WorkerTest, PrintsJobsWithTheirEventsAndBytes) {
    ASSERT_EQ(Commit(1, 11, 1, "A"), -1);
    const Bytes job = FLastJob;
    ASSERT_EQ(Commit(1, 12, 0, "B"), -1);
    ASSERT_EQ(Commit(1, 13, 9, ""), -1);  // no bytes: done without sending
    ASSERT_EQ(Commit(1, 14, 8, "C"), -1);
    ASSERT_TRUE(Start(1));
    EXPECT_EQ(EventNames(), (Names{{"ue_statuschanged", 1}}));  // inside the first Connect
    EXPECT_EQ(FSerial.Sent(), (Bytes{0x1B, 0x40, 0x1B, 0x76}));
    Events().clear();
    ASSERT_TRUE(WaitEvents(12));
    EXPECT_EQ(EventNames(), (Names{{"ue_getjob", 1},
                                   {"ue_donedeljob", 11},
                                   {"ue_statuschanged", 1},
                                   {"ue_getjob", 1},
                                   {"ue_donejone", 12},
                                   {"ue_statuschanged", 1},
                                   {"ue_getjob", 1},
                                   {"ue_donejone", 13},
                                   {"ue_statuschanged", 1},
                                   {"ue_getjob", 1},
                                   {"ue_donecstcopyjob", 14},
                                   {"ue_statuschanged", 1}}));
    Bytes expected = {0x1B, 0x40, 0x1B, 0x76};
    expected.insert(expected.end(), job.begin(), job.end());
    expected.insert(expected.end(), StatusRequest.begin(), StatusRequest.end());
    const Bytes sent = FSerial.Sent();
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + std::ptrdiff_t(expected.size())), expected);
    EXPECT_EQ(StatusRequests(), 4u);  // the connect, then one after each job with bytes
    EXPECT_EQ(JobList().Count(), 0u);
}

TEST_F(WorkerTest, PaperOutAfterAJobGivesItBackUntilPaperReturns) {
    ASSERT_EQ(Commit(1, 5, 2, "ticket"), -1);
    ASSERT_TRUE(Start(1));
    FSerial.Set(0x0C);  // paper out by the time the job is through
    Events().clear();
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(EventNames(),
              (Names{{"ue_getjob", 1}, {"ue_statuschanged", 1}, {"ue_canceljob", 1}}));
    EXPECT_EQ(TransmitPrinterStatus(1), StatusPaperOut);
    ASSERT_EQ(JobList().Count(), 1u);
    EXPECT_EQ(Val(JobList().At(0)->Waiting), 1);
    EXPECT_EQ(RemoveJob(999, 2), 0);

    // 5 s after the cancel, then a poll every 10 s while the paper is out.
    const size_t polls = StatusRequests();
    Advance(4999);
    Idle();
    Advance(1);  // the cancel pause is over; a 10 s trouble pause begins
    Idle();
    Advance(9999);
    Idle();
    EXPECT_EQ(StatusRequests(), polls);
    Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return StatusRequests() == polls + 1; }));
    Advance(10000);
    ASSERT_TRUE(PumpUntil([&] { return StatusRequests() == polls + 2; }));

    FSerial.Set(0x00);
    Events().clear();
    Advance(10000);
    ASSERT_TRUE(WaitEvents(4));
    EXPECT_EQ(EventNames(), (Names{{"ue_statuschanged", 1},
                                   {"ue_getjob", 1},
                                   {"ue_donetckjob", 5},
                                   {"ue_statuschanged", 1}}));
    EXPECT_EQ(JobList().Count(), 0u);
    EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), 2u);  // sent twice, reported done once
}

TEST_F(WorkerTest, AFailedSendToAPrinterThatStillAnswersIsRetriedAfter5s) {
    ASSERT_EQ(Commit(1, 5, 3, "ticket"), -1);
    ASSERT_TRUE(Start(1));
    FSerial.ShortSends = 1;
    Events().clear();
    const size_t polls = StatusRequests();
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(EventNames(), (Names{{"ue_getjob", 1}, {"ue_canceljob", 1}}));
    EXPECT_EQ(StatusRequests(), polls + 1);  // asked after the failed send, answered ready
    EXPECT_EQ(TransmitPrinterStatus(1), StatusReady);
    Advance(4999);
    Idle();
    EXPECT_EQ(Events().size(), 2u);
    Advance(1);
    ASSERT_TRUE(WaitEvents(5));
    EXPECT_EQ(Events()[3].Name, "ue_doneposjob");
    EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), 1u);  // the first copy lost its last byte
}

// A line that dies mid-job fails one of two ways, by where it is cut: the write comes back
// short, or the write went out and the status request after it finds nobody. Either way the
// printer reads offline, its job waits for the backup, and the worker reconnects.
TEST_F(WorkerTest, ALineThatDiesMidJobGoesOfflineAndPrintsAgainOnceItIsBack) {
    struct Case {
        const char* Name;
        bool ShortWrite;
    };
    for (const Case& c : {Case{"short write", true}, Case{"no answer after the send", false}}) {
        SCOPED_TRACE(c.Name);
        FSerial.Reset();
        ASSERT_EQ(Commit(1, 6, 1, "ticket", 2), -1);
        // The worker sends nothing before the test pumps its first step.
        ASSERT_TRUE(Start(1));
        FSerial.ShortSends = c.ShortWrite ? 1 : 0;
        for (int i = 0; i < TPrn::StatusTries; ++i)
            FSerial.Answer(std::nullopt);
        Events().clear();
        ASSERT_TRUE(WaitEvents(3));
        EXPECT_EQ(EventNames(),
                  (Names{{"ue_getjob", 1}, {"ue_statuschanged", 1}, {"ue_canceljob", 1}}));
        EXPECT_EQ(TransmitPrinterStatus(1), StatusOffline);
        ASSERT_EQ(JobList().Count(), 1u);
        EXPECT_EQ(Val(JobList().At(0)->Waiting), 1);  // free for its backup
        EXPECT_TRUE(PrinterUnavailable(1));

        // 5 s after the give-back the offline pass closes the port; 10 s later it reconnects
        // to the line, which is back, and prints the job.
        Advance(5000);
        ASSERT_TRUE(PumpUntil([&] { return FSerial.Count("close") == 1; }));
        EXPECT_EQ(FSerial.Count("open"), 1u);
        Advance(10000);
        ASSERT_TRUE(PumpUntil([&] { return FSerial.Count("open") == 2; }));
        ASSERT_TRUE(WaitEvents(7));
        const Names events = EventNames();
        EXPECT_EQ(Names(events.begin() + 3, events.end()), (Names{{"ue_statuschanged", 1},
                                                                  {"ue_getjob", 1},
                                                                  {"ue_donedeljob", 6},
                                                                  {"ue_statuschanged", 1}}));
        EXPECT_EQ(JobList().Count(), 0u);
        EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), c.ShortWrite ? 1u : 2u);
        RemovePrinter(1);
        ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }));
    }
}

// RemovePrinter closes the port at once only when no job is in hand: a ticket that is on
// paper and waits for its answer must not lose that answer and come out twice.
TEST_F(WorkerTest, RemovePrinterWhileAJobAwaitsItsAnswerLetsTheJobFinish) {
    ASSERT_EQ(Commit(1, 7, 1, "ticket"), -1);
    ASSERT_TRUE(Start(1));
    FSerial.HoldReceives = true;
    Events().clear();
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Receiving(); }));  // sent, awaiting the answer
    const size_t closes = FSerial.Count("close");
    EXPECT_EQ(RemovePrinter(1), -1);
    EXPECT_EQ(FSerial.Count("close"), closes);  // not under the exchange
    FSerial.HoldReceives = false;
    ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }, 2000));
    const Names events = EventNames();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Names(events.begin(), events.begin() + 2),
              (Names{{"ue_getjob", 1}, {"ue_donedeljob", 7}}));
    EXPECT_EQ(FSerial.Count("close"), closes + 1);  // by the worker, once the job was done
    EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), 1u);
    EXPECT_EQ(JobList().Count(), 0u);
}

TEST_F(WorkerTest, AStopRequestDuringAnOpenClosesThePortOnceTheOpenReturns) {
    ASSERT_TRUE(Start(2));
    FSerial.Set(0x00, true);
    Advance(2500);  // five unanswered requests: offline, then the port is closed
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Count("close") == 1; }));
    FSerial.HoldOpens = true;
    Advance(10000);
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Opening(); }));
    const size_t before = FSerial.Calls().size();
    EXPECT_EQ(RemovePrinter(2), -1);
    EXPECT_EQ(FSerial.Count("close"), 1u);  // nothing open yet to close
    FSerial.HoldOpens = false;
    ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }, 2000));
    const auto calls = FSerial.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + std::ptrdiff_t(before), calls.end()),
              (std::vector<std::string>{"open", "setup", "settings", "close"}));
}

TEST_F(WorkerTest, ASilentPrinterGoesOfflineAndIsReconnectedEvery10s) {
    ASSERT_TRUE(Start(2));
    Events().clear();
    FSerial.Set(0x00, true);
    const size_t before = FSerial.Calls().size();
    Advance(2500);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(EventNames(), (Names{{"ue_statuschanged", 2}}));
    EXPECT_EQ(TransmitPrinterStatus(2), StatusOffline);
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Count("close") == 1; }));  // offline pass
    auto calls = FSerial.Calls();
    // Input is purged only while no answer is owed: before the first request, not before the
    // retries, whose printer may still answer the requests before them.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + std::ptrdiff_t(before), calls.end()),
              (std::vector<std::string>{"purge", "send", "receive", "send", "receive", "send",
                                        "receive", "send", "receive", "send", "receive", "close"}));
    FSerial.Set(0x03);  // answers again, paper near end
    Advance(9999);
    Idle();
    EXPECT_EQ(FSerial.Count("open"), 1u);
    Advance(1);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(TransmitPrinterStatus(2), StatusNearEnd);
    calls = FSerial.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 8, calls.end()),
              (std::vector<std::string>{"timeout", "open", "setup", "settings", "send", "purge",
                                        "send", "receive"}));
}

// What the trace says while a printer stops answering: one line per unanswered try, and the
// change to offline with its cause, for a silent printer and for a line that takes nothing.
TEST_F(WorkerTest, TheTraceNamesEachUnansweredTryAndWhyThePrinterWentOffline) {
    struct {
        bool DeadLine;
        const char* Try;
        const char* Change;
    } const cases[] = {
        {false, "no answer after ",
         "COM2 status 0 -> 99 (ready -> offline / no answer): no answer "
         "after 5 tries"},
        {true, "request not sent after ",
         "COM2 status 0 -> 99 (ready -> offline / no answer): the request could not be sent in 5 "
         "tries"},
    };
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrane-worker-trace-" + std::to_string(std::rand()) + ".log");
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        trace::TSettings settings;
        settings.Path = file.string();
        trace::Start(settings);
        ASSERT_TRUE(trace::On());
        ASSERT_TRUE(Start(2));
        Events().clear();
        if (c.DeadLine)
            FSerial.SendsFail = true;
        else
            FSerial.Set(0x00, true);
        Advance(2500);
        ASSERT_TRUE(WaitEvents(1));
        EXPECT_EQ(TransmitPrinterStatus(2), StatusOffline);
        RemovePrinter(2);
        ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }));
        ASSERT_TRUE(trace::Stop(true));
        const std::string all = ReadAll(file);
        size_t at = all.find("COM2 = ");
        EXPECT_NE(at, std::string::npos) << all;
        for (int i = 1; i <= TPrn::StatusTries; ++i) {
            const std::string line = "COM2 status try " + std::to_string(i) + " of 5: " + c.Try;
            at = all.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << all;
            EXPECT_EQ(all.substr(all.find(" ms\n", at) + 3, 1), "\n") << all.substr(at, 80);
        }
        EXPECT_NE(all.find(c.Change, at), std::string::npos) << all;
        EXPECT_EQ(all.find("COM2 status try 6"), std::string::npos);
        FSerial.Reset();
        Events().clear();
    }
    std::filesystem::remove(file);
}

// The unload closes the port of every live worker, so that no serial call stays blocked, but
// the trace names only the ports that were open.
TEST_F(WorkerTest, TheUnloadTracesOnlyThePortsThatAreOpen) {
    // Port numbers of this test alone: a port another case left open stays counted as open.
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrane-worker-unload-" + std::to_string(std::rand()) + ".log");
    std::filesystem::remove(file);
    trace::TSettings settings;
    settings.Path = file.string();
    trace::Start(settings);
    ASSERT_TRUE(trace::On());
    ASSERT_TRUE(Start(12));
    // COM13 does not open: its worker may still be on its way out while the unload closes.
    FSerial.OpenOk = false;
    ASSERT_FALSE(Start(13));
    const size_t closes = FSerial.Count("close");
    EXPECT_TRUE(FDriver->Unload());
    EXPECT_GE(FSerial.Count("close"), closes + 1);
    ASSERT_TRUE(trace::Stop(true));
    const std::string all = ReadAll(file);
    // Closed by the unload under its worker, or by the worker as it ends on the stop request,
    // whichever comes first; the other finds it closed and says nothing.
    const bool byUnload = all.find("unload closes COM12: ClosePort -> 1\n") != std::string::npos;
    const bool byWorker = all.find("COM12 closed: ClosePort -> 1\n") != std::string::npos;
    EXPECT_TRUE(byUnload != byWorker) << all;
    EXPECT_EQ(all.find("closes COM13"), std::string::npos) << all;
    EXPECT_EQ(all.find("COM13 closed"), std::string::npos) << all;
    std::filesystem::remove(file);
}

TEST_F(WorkerTest, AClosePortThatFailsIsTriedAgain) {
    FSerial.CloseResult = 0;
    ASSERT_TRUE(Start(3));
    FSerial.Set(0x00, true);
    Advance(2500);
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Count("close") == 1; }));
    Advance(10000);  // reconnect: the port counts as open, so no new OpenPort
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Count("close") == 2; }));
    EXPECT_EQ(FSerial.Count("open"), 1u);
}

TEST_F(WorkerTest, PausesEndAfterTheirTimeAcrossTheTickWrap) {
    FTick.Set(0xFFFFFC00u);  // 1024 ms before the wrap
    ASSERT_TRUE(Start(4));
    Idle();
    const size_t polls = StatusRequests();
    Advance(2000);  // past the wrap, 2 s into the idle pause
    Idle();
    EXPECT_EQ(StatusRequests(), polls);
    Advance(500);
    ASSERT_TRUE(PumpUntil([&] { return StatusRequests() == polls + 1; }));
}

TEST_F(WorkerTest, RemovePrinterEndsAPauseAtOnceAndClosesThePort) {
    FSerial.Set(0x0C);
    ASSERT_TRUE(Start(5));  // paper out counts as connected: a 10 s trouble pause follows
    EXPECT_EQ(TransmitPrinterStatus(5), StatusPaperOut);
    Idle();
    const size_t polls = StatusRequests();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RemovePrinter(5), -1);
    EXPECT_EQ(TransmitPrinterStatus(5), StatusOffline);
    ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }, 2000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), 1000);  // the pause it cut short is 10 s
    EXPECT_EQ(FSerial.Count("close"), 1u);
    EXPECT_EQ(StatusRequests(), polls);  // no new exchange after the stop request
}

TEST_F(WorkerTest, TheBackupPrintsTheJobsOfAnUnavailablePrinter) {
    FSerial.Set(0x0C);
    ASSERT_TRUE(Start(1));  // paper out
    FSerial.Set(0x00);
    ASSERT_EQ(Commit(1, 77, 4, "for printer 1", 2), -1);
    ASSERT_TRUE(Start(2));
    Events().clear();
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(EventNames(),
              (Names{{"ue_getjob", 1}, {"ue_donecstjob", 77}, {"ue_statuschanged", 2}}));
}

TEST_F(WorkerTest, ConnectFailures) {
    FSerial.OpenOk = false;
    EXPECT_FALSE(Start(6));
    EXPECT_EQ(FSerial.Calls(), (std::vector<std::string>{"timeout", "open"}));
    FSerial.Reset();
    FSerial.SettingsOk = false;
    EXPECT_FALSE(Start(7));
    EXPECT_EQ(FSerial.Calls(),
              (std::vector<std::string>{"timeout", "open", "setup", "settings", "close"}));
    FSerial.Reset();
    FSerial.Set(0, true);
    EXPECT_FALSE(Start(8));  // no answer to five requests
    EXPECT_EQ(FSerial.Count("receive"), 5u);
    EXPECT_TRUE(Events().empty());  // still offline: nothing to report
    // A worker that never connected is not registered and ends by itself.
    for (uint16_t n : {6, 7, 8})
        EXPECT_EQ(PrinterAt(n), nullptr) << n;
    EXPECT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }));
}

// A commit wakes the idle worker: the job prints with the test's tick standing still, that is
// long before the idle wait would have ended, and with the same events as ever.
TEST_F(WorkerTest, ACommitWakesAnIdlePrinterAtOnce) {
    ASSERT_TRUE(Start(1));
    Idle();
    Events().clear();
    ASSERT_EQ(Commit(1, 21, 1, "now"), -1);
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(EventNames(),
              (Names{{"ue_getjob", 1}, {"ue_donedeljob", 21}, {"ue_statuschanged", 1}}));
}

// The backup is woken too while the job's own printer cannot take it, and only then.
TEST_F(WorkerTest, ACommitWakesTheBackupOfAnUnavailablePrinter) {
    FSerial.Set(0x0C);
    ASSERT_TRUE(Start(1));  // paper out
    FSerial.Set(0x00);
    ASSERT_TRUE(Start(2));
    Idle();
    Events().clear();
    ASSERT_EQ(Commit(1, 31, 2, "to the backup", 2), -1);
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(EventNames(),
              (Names{{"ue_getjob", 1}, {"ue_donetckjob", 31}, {"ue_statuschanged", 2}}));
}

// Waking ends only the wait for work: the idle status poll stays 2.5 s after the idle pass
// began, whether a wake found nothing or a job was printed in between.
TEST_F(WorkerTest, WakesKeepTheIdlePollCadence) {
    ASSERT_TRUE(Start(1));
    Idle();
    const size_t polls = StatusRequests();
    Advance(2000);
    PrinterAt(1)->Wake();  // nothing to fetch
    Idle();
    EXPECT_EQ(StatusRequests(), polls);
    Advance(499);
    Idle();
    EXPECT_EQ(StatusRequests(), polls);
    Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return StatusRequests() == polls + 1; }));

    // A printed job asks the status after sending; the next idle wait starts from there.
    Events().clear();
    ASSERT_EQ(Commit(1, 41, 3, "between polls"), -1);
    ASSERT_TRUE(WaitEvents(3));
    ASSERT_TRUE(PumpUntil([&] { return StatusRequests() == polls + 2; }));
    Advance(2499);
    Idle();
    EXPECT_EQ(StatusRequests(), polls + 2);
    Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return StatusRequests() == polls + 3; }));
}

namespace {

// Events with the moment they reached the host, for the wake-up bounds below.
std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>>& TimedEvents() {
    static std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> GEvents;
    return GEvents;
}
int32_t KESTRANE_CALL TimedHost(int32_t context, int32_t value, const char* name) {
    TimedEvents().emplace_back(name, std::chrono::steady_clock::now());
    return RecordEvent(context, value, name);
}

// A host whose callback throws on the first event of one name.
std::string GThrowOn;
int32_t KESTRANE_CALL ThrowingHost(int32_t context, int32_t value, const char* name) {
    RecordEvent(context, value, name);
    if (name == GThrowOn) {
        GThrowOn.clear();
        throw std::runtime_error("host failure");
    }
    return 0;
}

}  // namespace

// A fetch already queued for the owner thread when RemovePrinter runs takes nothing: the job
// stays for the next worker of that number, which can be added at once and prints it once.
TEST_F(WorkerTest, AFetchQueuedBeforeRemovePrinterTakesNoJob) {
    ASSERT_TRUE(Start(1));
    Events().clear();
    ASSERT_EQ(Commit(1, 51, 1, "fetched after the stop"), -1);
    // The wake makes the worker queue its fetch; the test serves no step before the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RemovePrinter(1), -1);
    ASSERT_TRUE(Start(1));  // no job in hand: the port was closed before RemovePrinter returned
    const auto addMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    std::printf("AddPrinter after RemovePrinter without a job in hand: succeeded after %lld ms\n",
                static_cast<long long>(addMs));
    ASSERT_TRUE(WaitEvents(4));
    Idle(200);
    EXPECT_EQ(EventNames(), (Names{{"ue_statuschanged", 1},  // the new worker's connect
                                   {"ue_getjob", 1},
                                   {"ue_donedeljob", 51},
                                   {"ue_statuschanged", 1}}));
    EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), 1u);
    EXPECT_EQ(JobList().Count(), 0u);
}

// A removed worker with a job in hand asks for its answer with all its tries: a late answer
// still confirms the ticket that is on paper, and it is not given back and printed again.
// Meanwhile the number is refused to a new worker; once the old one let go, it is accepted.
TEST_F(WorkerTest, ARemovedWorkerWithAJobUsesAllItsStatusTries) {
    ASSERT_EQ(Commit(1, 61, 2, "late answer"), -1);
    ASSERT_TRUE(Start(1));
    FSerial.HoldReceives = true;
    Events().clear();
    ASSERT_TRUE(PumpUntil([&] { return FSerial.Receiving(); }));  // the ticket went out
    FSerial.Answer(std::nullopt);
    FSerial.Answer(std::nullopt);  // two tries unanswered, the third one answers ready
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RemovePrinter(1), -1);
    EXPECT_FALSE(Start(1));  // the old worker still holds the port
    FSerial.HoldReceives = false;
    bool added = false;
    while (!added && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        PumpUntil([] { return false; }, 10);
        added = Start(1);
    }
    const auto addMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    std::printf(
        "AddPrinter after RemovePrinter with a job in hand: succeeded after %lld ms "
        "(the exchange held here)\n",
        static_cast<long long>(addMs));
    EXPECT_TRUE(added);
    const Names events = EventNames();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Names(events.begin(), events.begin() + 2),
              (Names{{"ue_getjob", 1}, {"ue_donetckjob", 61}}));
    for (const auto& e : events)
        EXPECT_NE(e.first, "ue_canceljob");
    EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), 1u);
    EXPECT_EQ(JobList().Count(), 0u);
}

// A job given back wakes the backup, which starts it within a moment instead of at the end of
// its idle wait (the test's tick stands still: only a wake can end that wait).
TEST_F(WorkerTest, AGiveBackWakesTheBackupAtOnce) {
    ASSERT_TRUE(Start(2));
    ASSERT_TRUE(Start(1));
    FDriver->SetCallback(0, &TimedHost);
    Idle();
    Events().clear();
    TimedEvents().clear();
    FSerial.Answer(0x0C);  // printer 1's answer after the ticket: paper out
    ASSERT_EQ(Commit(1, 71, 3, "to the backup after a give-back", 2), -1);
    ASSERT_TRUE(WaitEvents(6));
    EXPECT_EQ(EventNames(), (Names{{"ue_getjob", 1},
                                   {"ue_statuschanged", 1},
                                   {"ue_canceljob", 1},
                                   {"ue_getjob", 1},
                                   {"ue_doneposjob", 71},
                                   {"ue_statuschanged", 2}}));
    const auto& timed = TimedEvents();
    ASSERT_GE(timed.size(), 4u);
    const auto ms =
        std::chrono::duration_cast<std::chrono::microseconds>(timed[3].second - timed[2].second)
            .count() /
        1000.0;
    std::printf("give-back to the backup's ue_getjob: %.1f ms\n", ms);
    EXPECT_LT(ms, 1000.0);  // the idle wait it ends is 2.5 s, and the tick stands still
}

// A host callback that throws leaves the job in the normal flow: printed and reported, and
// the trace says the host's callback threw. Every event name is tried.
TEST_F(WorkerTest, AThrowingCallbackOrphansNoJob) {
    for (const char* name : {"ue_getjob", "ue_donedeljob", "ue_statuschanged"}) {
        SCOPED_TRACE(name);
        const auto file = std::filesystem::temp_directory_path() /
                          ("kestrane-worker-throw-" + std::to_string(std::rand()) + ".log");
        trace::TSettings settings;
        settings.Path = file.string();
        trace::Start(settings);
        ASSERT_TRUE(Start(1));
        FDriver->SetCallback(0, &ThrowingHost);
        GThrowOn = name;
        Events().clear();
        ASSERT_EQ(Commit(1, 81, 1, "thrown at"), -1);
        ASSERT_TRUE(WaitEvents(3));
        EXPECT_EQ(EventNames(),
                  (Names{{"ue_getjob", 1}, {"ue_donedeljob", 81}, {"ue_statuschanged", 1}}));
        EXPECT_EQ(JobList().Count(), 0u);
        // The list goes on: a waiting job can still be withdrawn.
        ASSERT_EQ(Commit(7, 82, 1, "never printed"), -1);
        EXPECT_EQ(RemoveJob(82, 1), -1);
        RemovePrinter(1);
        ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }));
        ASSERT_TRUE(trace::Stop(true));
        const std::string all = ReadAll(file);
        EXPECT_NE(all.find(std::string("event ") + name), std::string::npos) << all;
        EXPECT_NE(all.find("the host's callback threw"), std::string::npos) << all;
        std::filesystem::remove(file);
        FDriver->SetCallback(0, &RecordEvent);
    }
}

// The waiting jobs of a printer that goes offline, or is removed, are the backup's at once.
TEST_F(WorkerTest, APrinterGoingOfflineOrRemovedWakesTheBackup) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "offline");
        FSerial.Reset();
        ASSERT_TRUE(Start(2));
        ASSERT_TRUE(Start(1));
        Idle();
        if (!removed) {
            // Printer 1 is inside its idle poll, which gets no answer, when the job comes.
            FSerial.HoldReceives = true;
            Advance(2500);
            // Printer 2 polls at the same tick: the wait and the silence are printer 1's.
            ASSERT_TRUE(PumpUntil([&] { return FSerial.Receiving(1); }));
            for (int i = 0; i < TPrn::StatusTries; ++i)
                FSerial.Answer(1, std::nullopt);
        }
        Events().clear();
        ASSERT_EQ(Commit(1, 91, 4, "for the backup", 2), -1);
        const auto start = std::chrono::steady_clock::now();
        if (removed)
            RemovePrinter(1);  // its fetch is queued, not served: it takes nothing
        else
            FSerial.HoldReceives = false;
        ASSERT_TRUE(PumpUntil([] {
            for (const TEvent& e : Events())
                if (e.Name == "ue_donecstjob")
                    return true;
            return false;
        }));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("%s: backup's ticket done after %lld ms\n", removed ? "removed" : "offline",
                    static_cast<long long>(ms));
        EXPECT_LT(ms, 1000);  // the tick stands still: only a wake starts the backup
        EXPECT_EQ(CountOf(FSerial.Sent(), FLastJob), 1u);
        RemovePrinter(1);
        RemovePrinter(2);
        ASSERT_TRUE(PumpUntil([] { return rtl::WaitAllThreadsLeft(0); }));
    }
}
