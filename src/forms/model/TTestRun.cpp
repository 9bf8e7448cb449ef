/*
 * Drives the printer test as a small state machine that goes from Init through Jobs and Remove
 * back to Idle. Start resets the results and the log; after that each Step works up to the next
 * wait and returns its length, so that RunTest can give control to the event loop in between.
 * Events arriving in those waits reach NoteEvent, which collects the finished job ids that
 * Succeeded counts.
 */
#include "forms/model/TTestRun.h"

#include <algorithm>
#include <cstring>

#include "forms/model/Gb2312.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms {

std::string LineBytes(const std::string& utf8Line) {
    std::string bytes = Utf8ToGb2312(utf8Line);
    if (bytes.size() <= MaxLineBytes)
        return bytes;
    // Walk the characters (a GB2312 character is two bytes from 0xA1 up, else one) so that
    // the cut never splits one.
    size_t end = 0;
    while (end < bytes.size()) {
        // 40000 two-byte characters make 80000 bytes: end climbs to 65534, one more step would
        // give 65536, so the line is cut at 65534.
        const size_t step = static_cast<unsigned char>(bytes[end]) >= 0xA1 ? 2 : 1;
        if (end + step > MaxLineBytes)
            break;
        end += step;
    }
    bytes.resize(end);
    return bytes;
}

void TTestRun::Start() {
    FView.SetTestEnabled(false);
    FState = TState::Init;
    FAdded = FRemoved = false;
    FBegun = FCommitted = 0;
    FNextJob = 0;
    FDone.clear();
    FView.ClearLog();
    Log(StartLine);
    // Item 0 is COM1, so index 2 means port 3; no selection (-1) gives port 0.
    FPort = static_cast<uint16_t>(FView.SelectedPort() + 1);
}

std::optional<uint32_t> TTestRun::Step() {
    switch (FState) {
        case TState::Idle:
            return std::nullopt;
        case TState::Init:
            FAdded = FLibrary.AddPrinter(FPort) != 0;
            Log(InitLine(FView.PortText(), FAdded));
            if (!FAdded) {
                Finish();
                return std::nullopt;
            }
            FState = TState::Jobs;
            [[fallthrough]];
        case TState::Jobs:
            // The index moves on before the outcome is known, so a failed job is not repeated and
            // the next one follows without a pause. With all five committed, Step returns 1000
            // five times and then 15000.
            while (FNextJob < TestJobCount) {
                if (PrintJob(TestJobs[FNextJob++]))
                    return CommitPauseMs;
            }
            Log(WaitLine);
            FState = TState::Remove;
            return FinalWaitMs;
        case TState::Remove:
            FRemoved = FLibrary.RemovePrinter(FPort) != 0;
            Log(RemoveLine(FView.PortText(), FRemoved));
            Finish();
            return std::nullopt;
    }
    return std::nullopt;
}

bool TTestRun::PrintJob(const TTestJob& job) {
    if (FLibrary.BeginJob(FPort, 0, job.JobId, TestJobType, 0) == 0) {
        Log(JobStartLine(FView.PortText(), false));
        return false;
    }
    ++FBegun;
    Log(JobStartLine(FView.PortText(), true));
    // The text as the box holds it now: an edit during a wait changes the later jobs.
    for (const std::string& line : SplitLines(FView.TestText())) {
        const std::string bytes = LineBytes(line);
        FLibrary.PrintLineLn(bytes.data(), static_cast<uint16_t>(bytes.size()), job.Mode, job.Red);
    }
    if (job.Cut) {
        FLibrary.FeedPaper(FeedBeforeCut);
        FLibrary.NewPage();
    } else {
        FLibrary.FeedPaper(FeedAfterJob);
    }
    const bool committed = FLibrary.CommitJob() != 0;
    Log(JobCommitLine(FView.PortText(), committed));
    if (committed)
        ++FCommitted;
    return committed;
}

void TTestRun::Finish() {
    Log(EndLine);
    FState = TState::Idle;
    FView.SetTestEnabled(true);
}

void TTestRun::Abort() {
    if (FState == TState::Idle)
        return;
    FState = TState::Idle;
    FView.SetTestEnabled(true);
}

void TTestRun::NoteEvent(const char* name, int32_t value) {
    if (!Running() || std::strcmp(name, TestJobDoneEvent) != 0)
        return;
    // Repeats and ids outside 1 to 5 are dropped, so the size of FDone counts distinct jobs.
    if (value >= 1 && value <= TestJobCount &&
        std::find(FDone.begin(), FDone.end(), value) == FDone.end())
        FDone.push_back(value);
}

bool TTestRun::Succeeded() const {
    return FAdded && FRemoved && FBegun == TestJobCount && FCommitted == TestJobCount &&
           FDone.size() == size_t(TestJobCount);
}

void RunTest(TTestRun& run, const std::function<void(uint32_t)>& delay) {
    // After a normal end the run is already idle and Abort does nothing; it acts when a step or
    // the delay throws.
    struct TGuard {
        TTestRun& Run;
        ~TGuard() { Run.Abort(); }
    } guard{run};
    run.Start();
    for (;;) {
        std::optional<uint32_t> wait;
        {
            // The inner scope ends the busy state before the delay, in which the user can work
            // with the dialog again.
            struct TBusy {
                ITestView& View;
                explicit TBusy(ITestView& view) : View(view) { View.SetBusy(true); }
                ~TBusy() { View.SetBusy(false); }
            } busy(run.View());
            wait = run.Step();
        }
        if (!wait)
            break;
        delay(*wait);
    }
}

void Delay(uint32_t ms, const TDelayLoop& loop) {
    const uint32_t start = loop.Tick();
    // With start 0xFFFFFFF0 and a tick of 0x10 the difference is 32 ms.
    while (uint32_t(loop.Tick() - start) < ms) {
        loop.ProcessMessages();
        loop.Sleep(TDelayLoop::SleepStepMs);
    }
}

}  // namespace kestrane::forms
