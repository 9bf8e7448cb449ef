// A recording library and view for the printer test's model: every call the run makes is
// written down, results are scripted per call, and waits are only counted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/model/TPrnPropertyModel.h"
#include "forms/model/TTestRun.h"

namespace kestrane::forms::test {

// One PrintLineLn call as it arrived. Bytes is a copy, so it can be compared after the run has
// released its own buffer.
struct TPrintedLine {
    std::string Bytes;
    uint16_t Len, Mode, Red;
};

// Calls keeps printer, job and paper calls in one sequence, while status queries go to StatusAsked
// and callback registration to its own fields. A test can therefore compare Calls exactly, however
// often the status is polled.
class TFakeLibrary : public ITestLibrary {
  public:
    // Scripted results.
    int32_t AddResult = -1;
    int32_t RemoveResult = -1;
    // Begins are picked by job id but commits by position, since CommitJob receives no id to match
    // on.
    std::set<int32_t> FailingBegins;  // job ids whose BeginJob returns 0
    std::set<int> FailingCommits;     // CommitJob calls (1-based) that return 0
    // The default 0 matches no call, because the counter is already 1 when the first commit is
    // checked.
    int ThrowOnCommit = 0;            // this CommitJob call throws
    std::map<uint16_t, uint16_t> Status;

    // Recorded.
    std::vector<std::string> Calls;
    std::vector<TPrintedLine> Lines;
    // This value stands until InitCallbackEx replaces it, so a registration with context 0 can be
    // told from none.
    int32_t CallbackContext = 12345;
    TDriverCallback Callback = nullptr;
    int CallbackRegistrations = 0;
    std::vector<uint16_t> StatusAsked;

    // Whether the view shows the busy cursor, asked at each AddPrinter and RemovePrinter.
    std::function<bool()> ViewBusy;
    // Gets an entry only while ViewBusy is set: an add and a remove under a busy cursor give
    // {true, true}.
    std::vector<bool> BusyAtAddAndRemove;

    int32_t AddPrinter(uint16_t n) override {
        if (ViewBusy)
            BusyAtAddAndRemove.push_back(ViewBusy());
        Calls.push_back("AddPrinter(" + std::to_string(n) + ")");
        return AddResult;
    }
    int32_t RemovePrinter(uint16_t n) override {
        if (ViewBusy)
            BusyAtAddAndRemove.push_back(ViewBusy());
        Calls.push_back("RemovePrinter(" + std::to_string(n) + ")");
        return RemoveResult;
    }
    // A printer without an entry in Status answers 99, so a test scripts just the printers it
    // cares about.
    uint16_t TransmitPrinterStatus(uint16_t n) override {
        StatusAsked.push_back(n);
        const auto it = Status.find(n);
        return it == Status.end() ? 99 : it->second;
    }
    // Recorded before the result is chosen, so a begin that fails still shows in Calls. Job 2
    // fails when FailingBegins holds 2, whatever its position in the run.
    int32_t BeginJob(uint16_t p, uint16_t b, int32_t id, uint16_t type, uint16_t hours) override {
        Calls.push_back("BeginJob(" + std::to_string(p) + "," + std::to_string(b) + "," +
                        std::to_string(id) + "," + std::to_string(type) + "," +
                        std::to_string(hours) + ")");
        return FailingBegins.count(id) != 0 ? 0 : -1;
    }
    // The text is taken by length, so it needs no terminator and embedded zero bytes survive.
    // Calls gets just the numbers; the text itself is in Lines.
    int32_t PrintLineLn(const char* text, uint16_t len, uint16_t mode, uint16_t red) override {
        Calls.push_back("PrintLineLn(" + std::to_string(len) + "," + std::to_string(mode) + "," +
                        std::to_string(red) + ")");
        Lines.push_back({std::string(text, len), len, mode, red});
        return -1;
    }
    int32_t FeedPaper(uint16_t lines) override {
        Calls.push_back("FeedPaper(" + std::to_string(lines) + ")");
        return -1;
    }
    int32_t NewPage() override {
        Calls.push_back("NewPage()");
        return -1;
    }
    // Counting and recording come first, so a commit that throws or fails is still seen. With
    // ThrowOnCommit = 2 the first call returns -1 and the second throws, even if FailingCommits
    // also holds 2.
    int32_t CommitJob() override {
        ++FCommits;
        Calls.push_back("CommitJob()");
        if (FCommits == ThrowOnCommit)
            throw std::runtime_error("commit");
        return FailingCommits.count(FCommits) != 0 ? 0 : -1;
    }
    // Keeps the last registration without calling it; a test can play the driver by invoking
    // Callback with CallbackContext.
    int32_t InitCallbackEx(int32_t context, TDriverCallback callback) override {
        CallbackContext = context;
        Callback = callback;
        ++CallbackRegistrations;
        return -1;
    }

  private:
    // Runs for the life of the object, so the positions in FailingCommits and ThrowOnCommit
    // continue across several runs on one fake.
    int FCommits = 0;
};

class TFakeView : public ITestView {
  public:
    std::vector<std::string> Ports;
    int Selected = -2;  // -2: never set
    std::string Text;
    std::vector<std::string> Log;
    std::vector<bool> EnabledChanges;
    bool Enabled = true;
    int Closed = 0;

    void SetPorts(const std::vector<std::string>& names, int selected) override {
        Ports = names;
        Selected = selected;
    }
    int SelectedPort() override { return Selected; }
    // A selection below zero or past the last name gives an empty text: with two ports, 1 gives
    // the second name and 2 gives nothing.
    std::string PortText() override {
        return Selected >= 0 && size_t(Selected) < Ports.size() ? Ports[size_t(Selected)] : "";
    }
    std::string TestText() override { return Text; }
    void ClearLog() override { Log.clear(); }
    void AppendLog(const std::string& line) override { Log.push_back(line); }
    // The history shows what the final state hides: a button disabled and enabled again ends as
    // true, with {false, true} in EnabledChanges.
    void SetTestEnabled(bool enabled) override {
        Enabled = enabled;
        EnabledChanges.push_back(enabled);
    }
    void SetBusy(bool busy) override {
        Busy = busy;
        BusyChanges.push_back(busy);
    }
    bool Busy = false;
    std::vector<bool> BusyChanges;
    void CloseForm() override { ++Closed; }
};

}  // namespace kestrane::forms::test
