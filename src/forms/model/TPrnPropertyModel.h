// The behaviour of the printer property and test dialog, shared by its views: what happens
// when the form is created and destroyed, when the test button is clicked, when a close is
// asked for, and when the library reports an event. A view owns one, hands it its controls
// through ITestView and calls these in its own event handlers; nothing of this lives twice.
//
// While a form exists it owns the library's callback registration: every event of every
// printer goes to TestCallback and into the form's log, and at its end no callback is left.
// Owner thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "forms/model/TTestRun.h"
#include "kestrane.h"

namespace kestrane::forms {

class TPrnPropertyModel {
  public:
    TPrnPropertyModel(ITestLibrary& library, ITestView& view, std::function<void(uint32_t)> delay)
        : FLibrary(library), FView(view), FDelay(std::move(delay)), FRun(library, view) {}
    ~TPrnPropertyModel();
    TPrnPropertyModel(const TPrnPropertyModel&) = delete;
    TPrnPropertyModel& operator=(const TPrnPropertyModel&) = delete;

    // After the view's own creation (message font): fills the port list, selects COM1,
    // becomes the open form and registers TestCallback.
    void FormCreate();
    // Registers no callback and is no longer the open form.
    void FormDestroy();

    // The test run, to its end; the delay serves the event loop meanwhile. A click during a
    // run (the button is disabled, but a view may still deliver one) is ignored. A close asked
    // for during the run is carried out after its last line.
    void btnTestClick();

    // A close request: true when the form may close now; during a run false, and the form
    // closes once the run has ended.
    bool CloseQuery();

    // One event from the library: its line, and the status line after a status change.
    void OnEvent(const char* name, int32_t value);

    TTestRun& Run() { return FRun; }

  private:
    ITestLibrary& FLibrary;
    ITestView& FView;
    std::function<void(uint32_t)> FDelay;
    TTestRun FRun;
    bool FCloseRequested = false;
    bool FCreated = false;
};

// The form that is open, or null.
TPrnPropertyModel* OpenPropertyForm();

// The dialog's event callback (shape of TDriverCallback): logs into the open form; -1.
int32_t KESTRANE_CALL TestCallback(int32_t context, int32_t value, const char* event);

}  // namespace kestrane::forms
