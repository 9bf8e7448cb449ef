// The printer test run without any window toolkit: add a printer on the chosen port, print
// the test text as five jobs, wait, remove the printer, and log every step. A run is a
// sequence of steps; between them it waits, and the waits are where the event loop runs (the
// printer's worker reaches the owner thread only while it does). A view drives it with
// RunTest and its own Delay; tests drive it with a Delay that only counts.
//
// The run calls the library through ITestLibrary, which in production is the library's own
// exports, called exactly as a host calls them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrane.h"

namespace kestrane::forms {

class ITestLibrary {
  public:
    virtual ~ITestLibrary() = default;
    virtual int32_t AddPrinter(uint16_t printerNo) = 0;
    virtual int32_t RemovePrinter(uint16_t printerNo) = 0;
    virtual uint16_t TransmitPrinterStatus(uint16_t printerNo) = 0;
    virtual int32_t BeginJob(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
                             uint16_t hours) = 0;
    virtual int32_t PrintLineLn(const char* text, uint16_t len, uint16_t mode, uint16_t red) = 0;
    virtual int32_t FeedPaper(uint16_t lines) = 0;
    virtual int32_t NewPage() = 0;
    virtual int32_t CommitJob() = 0;
    virtual int32_t InitCallbackEx(int32_t context, TDriverCallback callback) = 0;
};

// What the run needs of the dialog (or terminal) that shows it. Texts are UTF-8.
class ITestView {
  public:
    virtual ~ITestView() = default;
    virtual void SetPorts(const std::vector<std::string>& names, int selected) = 0;
    // Index of the selected port item, -1 when none is selected.
    virtual int SelectedPort() = 0;
    // The port box's current text, as it reads when a log line is written.
    virtual std::string PortText() = 0;
    // The test text box's whole text, as it reads now.
    virtual std::string TestText() = 0;
    virtual void ClearLog() = 0;
    virtual void AppendLog(const std::string& line) = 0;
    virtual void SetTestEnabled(bool enabled) = 0;
    // A step is about to block without processing messages (AddPrinter asks a printer that
    // may not answer for minutes): the busy cursor while it does, and back after it.
    virtual void SetBusy(bool busy) = 0;
    // Closes the form (a close that was held back during a run).
    virtual void CloseForm() = 0;
};

// The five jobs: job id, print mode, colour and whether it ends with a cut.
struct TTestJob {
    int32_t JobId;
    uint16_t Mode;
    uint16_t Red;
    bool Cut;
};
inline constexpr TTestJob TestJobs[] = {
    {1, 16, 0, false}, {2, 8, 1, false}, {3, 16, 0, false}, {4, 8, 1, false}, {5, 16, 0, true},
};
inline constexpr int TestJobCount = 5;
inline constexpr uint16_t TestJobType = 1;
inline constexpr uint16_t FeedAfterJob = 2;
inline constexpr uint16_t FeedBeforeCut = 10;

// The longest line a job line can carry: Len is 16 bits wide.
inline constexpr size_t MaxLineBytes = 65535;
// GB2312 bytes of one line, cut to MaxLineBytes at a character boundary.
std::string LineBytes(const std::string& utf8Line);

class TTestRun {
  public:
    static constexpr uint32_t CommitPauseMs = 1000;
    static constexpr uint32_t FinalWaitMs = 15000;

    TTestRun(ITestLibrary& library, ITestView& view) : FLibrary(library), FView(view) {}

    bool Running() const { return FState != TState::Idle; }

    // Disables the button, clears the log, writes the start line and reads the port.
    void Start();
    // Runs the steps up to the next wait and returns its length in ms; nullopt once the run
    // has written its last line and enabled the button again.
    std::optional<uint32_t> Step();
    // Ends a run that a failure cut short: the button is enabled again.
    void Abort();

    // Done events of this run's jobs, for views that judge the whole run (the terminal test).
    void NoteEvent(const char* name, int32_t value);

    uint16_t Port() const { return FPort; }
    ITestView& View() const { return FView; }
    bool Added() const { return FAdded; }
    bool Removed() const { return FRemoved; }
    int JobsBegun() const { return FBegun; }
    int JobsCommitted() const { return FCommitted; }
    const std::vector<int32_t>& JobsDone() const { return FDone; }
    // Every step succeeded and every job was reported printed.
    bool Succeeded() const;

  private:
    enum class TState { Idle, Init, Jobs, Remove };

    void Log(const std::string& line) { FView.AppendLog(line); }
    bool PrintJob(const TTestJob& job);  // true: committed
    void Finish();

    ITestLibrary& FLibrary;
    ITestView& FView;
    TState FState = TState::Idle;
    uint16_t FPort = 0;
    int FNextJob = 0;
    bool FAdded = false;
    bool FRemoved = false;
    int FBegun = 0;
    int FCommitted = 0;
    std::vector<int32_t> FDone;
};

// Runs a whole test: Start, then Step and delay(wait) until the end. A failure (exception)
// ends the run with the button enabled again and is passed on.
void RunTest(TTestRun& run, const std::function<void(uint32_t)>& delay);

// The waits of a run: while fewer than ms milliseconds have passed since the start (tick
// difference in unsigned 32-bit arithmetic, so the counter's wrap does no harm), process the
// pending events, then sleep 5 ms. Delay(0) returns at once.
struct TDelayLoop {
    static constexpr uint32_t SleepStepMs = 5;
    std::function<uint32_t()> Tick;
    std::function<void()> ProcessMessages;
    std::function<void(uint32_t)> Sleep;
};
void Delay(uint32_t ms, const TDelayLoop& loop);

}  // namespace kestrane::forms
