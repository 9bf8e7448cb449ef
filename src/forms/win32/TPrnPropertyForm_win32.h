// TPrnPropertyForm, the printer property and test dialog on Win32: the controls of the
// designed layout and the view side of TPrnPropertyModel, which holds all its behaviour.
#pragma once

#include <memory>

#include "forms/model/TExportedLibrary.h"
#include "forms/model/TPrnPropertyModel.h"
#include "forms/win32/TBaseDialogForm_win32.h"

namespace kestrane::forms {

class TPrnPropertyForm final : public TBaseDialogForm, private ITestView {
  public:
    // Builds the form and its controls (hidden, no owner) and runs FormCreate.
    TPrnPropertyForm();
    ~TPrnPropertyForm() override;  // runs FormDestroy

    HWND Label1 = nullptr;
    HWND cbboxPort = nullptr;
    HWND Label2 = nullptr;
    HWND memoTest = nullptr;
    HWND Label3 = nullptr;
    HWND memoResult = nullptr;
    HWND btnTest = nullptr;

    void FormCreate();
    void FormDestroy();
    void btnTestClick();
    // Waits ms milliseconds processing messages in 5 ms steps.
    void Delay(uint32_t ms);

    TPrnPropertyModel& Model() { return FModel; }

  protected:
    bool CloseQuery() override { return FModel.CloseQuery(); }
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    // ITestView
    void SetPorts(const std::vector<std::string>& names, int selected) override;
    int SelectedPort() override;
    std::string PortText() override;
    std::string TestText() override;
    void ClearLog() override;
    void AppendLog(const std::string& line) override;
    void SetTestEnabled(bool enabled) override;
    void SetBusy(bool busy) override;
    void CloseForm() override { CloseNow(); }

    void CreateControls();
    void DrawTestButton(const DRAWITEMSTRUCT& item);

    TExportedLibrary FLibrary;
    TPrnPropertyModel FModel;
    HBITMAP FGlyph = nullptr;  // btnTest's picture, both cells
    HCURSOR FCursorBeforeBusy = nullptr;
};

}  // namespace kestrane::forms
