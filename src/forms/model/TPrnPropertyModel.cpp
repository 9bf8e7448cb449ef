/*
 * Ties the life of the dialog to the library's event callback. Creation publishes the model
 * through one file-level pointer and registers a plain function, which finds the model through
 * that pointer and turns an event into log lines and a note to the test run. Destruction undoes
 * both.
 */
#include "forms/model/TPrnPropertyModel.h"

#include <cstring>

#include "forms/model/TestTexts.h"

namespace kestrane::forms {

namespace {

TPrnPropertyModel* GOpenPropertyForm = nullptr;

}  // namespace

TPrnPropertyModel* OpenPropertyForm() {
    return GOpenPropertyForm;
}

TPrnPropertyModel::~TPrnPropertyModel() {
    // A view that failed between its create and destroy handlers still leaves nothing behind.
    if (GOpenPropertyForm == this)
        FormDestroy();
}

void TPrnPropertyModel::FormCreate() {
    FView.SetPorts(PortNames(), 0);
    GOpenPropertyForm = this;
    FCreated = true;
    // Registered last, so that an event reported as soon as the callback is in place already finds
    // the open form.
    FLibrary.InitCallbackEx(0, &TestCallback);
}

void TPrnPropertyModel::FormDestroy() {
    if (!FCreated)
        return;
    FCreated = false;
    FLibrary.InitCallbackEx(0, nullptr);
    if (GOpenPropertyForm == this)
        GOpenPropertyForm = nullptr;
}

void TPrnPropertyModel::btnTestClick() {
    if (FRun.Running())
        return;
    // A destructor carries out the held-back close, so that it also happens when RunTest throws.
    // By then the run is idle again and CloseQuery no longer refuses.
    struct TCloseAfterRun {
        TPrnPropertyModel& Model;
        ~TCloseAfterRun() {
            if (Model.FCloseRequested) {
                Model.FCloseRequested = false;
                Model.FView.CloseForm();
            }
        }
    } closeAfterRun{*this};
    RunTest(FRun, FDelay);
}

bool TPrnPropertyModel::CloseQuery() {
    if (!FRun.Running())
        return true;
    FCloseRequested = true;
    return false;
}

void TPrnPropertyModel::OnEvent(const char* name, int32_t value) {
    if (name == nullptr)
        return;
    FView.AppendLog(EventLine(name, value));
    if (std::strcmp(name, StatusChangedEvent) == 0)
        FView.AppendLog(StatusLine(FLibrary.TransmitPrinterStatus(uint16_t(uint32_t(value)))));
    FRun.NoteEvent(name, value);
}

int32_t KESTRANE_CALL TestCallback(int32_t /*context*/, int32_t value, const char* event) {
    // Called from the library's event reporting, which must get no failure back.
    try {
        if (TPrnPropertyModel* form = OpenPropertyForm())
            form->OnEvent(event, value);
    } catch (...) {
    }
    return -1;
}

}  // namespace kestrane::forms
