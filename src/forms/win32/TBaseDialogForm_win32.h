// TBaseDialogForm: a fixed-size dialog frame with only the system menu (close box), shown
// modally, with key preview: every typed character reaches the form before its control, and
// Enter moves the focus to the next tab stop instead of reaching the control. Tab and
// Shift+Tab move the focus as in any dialog. Owner thread only.
#pragma once

#include "forms/win32/TBaseForm_win32.h"

namespace kestrane::forms {

class TBaseDialogForm : public TBaseForm {
  public:
    // Makes owner the form's owner window (the host window it stays above).
    void SetOwner(HWND owner);

    // Shows the form and runs its message loop until it is closed; meanwhile every other
    // window of this thread (the host's) is disabled.
    void ShowModal();
    bool Showing() const { return FModal; }

    // A close request, as the close box makes it: closes unless CloseQuery holds it back.
    void Close();
    // Ends the modal loop without asking.
    void CloseNow() { FModalDone = true; }

    // The form's key-press handling of one typed 8-bit character; Key may be replaced, 0
    // consumes it.
    virtual void KeyPress(char& key);

    // Moves the focus from the active control to the next (or previous) tab stop, wrapping.
    void SelectNext(bool forward);
    // The control that has the focus, or null.
    HWND ActiveControl() const;

    // Processes every pending message of this thread, through the key preview of the dialog
    // each is for, and returns (the waits of a handler use it). A quit message ends the modal
    // loop and is posted again once it has.
    static void ProcessMessages();

  protected:
    TBaseDialogForm() = default;
    void CreateDialogHandle(const std::string& caption, int left, int top, int clientWidth,
                            int clientHeight);
    // Whether a close request may close the form now.
    virtual bool CloseQuery() { return true; }
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The control that gets the focus when the form is first shown.
    HWND FInitialControl = nullptr;

  private:
    bool PreviewMessage(MSG& msg);  // true: consumed
    static void Dispatch(MSG& msg);

    bool FModal = false;
    bool FModalDone = false;
    HWND FLastFocus = nullptr;
};

}  // namespace kestrane::forms
