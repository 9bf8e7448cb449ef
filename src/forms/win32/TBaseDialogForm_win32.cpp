/*
 * Runs a dialog modally in its own message loop and lets the form see keys before its controls do.
 * ShowModal and ProcessMessages both send messages through Dispatch, which looks up the form a
 * message belongs to and offers it the preview first, so keys act the same during a handler's wait
 * as in the main loop. The loops share the innermost modal form and the record of a quit message.
 * Closing merely sets a flag, which ShowModal notices once the current handler has returned.
 */
#include "forms/win32/TBaseDialogForm_win32.h"

#include <vector>

#include "forms/model/FormLogic.h"

namespace kestrane::forms {

namespace {

// The dialog whose loop runs now.
TBaseDialogForm* GModalForm = nullptr;
// WM_QUIT can be taken from the queue once, so whichever loop receives it records it here with its
// code for the loops around it.
bool GQuitSeen = false;
int GQuitCode = 0;

struct TDisabledWindows {
    HWND Form;
    std::vector<HWND> Windows;
};

// Windows that are disabled already are left out, so that the restore at the end does not enable
// one the host had disabled itself. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM param) {
    auto* disabled = reinterpret_cast<TDisabledWindows*>(param);
    if (window != disabled->Form && IsWindowVisible(window) && IsWindowEnabled(window))
        disabled->Windows.push_back(window);
    return TRUE;
}

}  // namespace

void TBaseDialogForm::CreateDialogHandle(const std::string& caption, int left, int top,
                                         int clientWidth, int clientHeight) {
    CreateHandle(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME | WS_CLIPCHILDREN,
                 WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT, caption, left, top,
                 clientWidth, clientHeight);
    // Only the close box: a fixed frame has nothing to size, minimise or maximise.
    if (const HMENU menu = GetSystemMenu(Handle(), FALSE)) {
        for (const UINT command :
             {UINT{SC_SIZE}, UINT{SC_MINIMIZE}, UINT{SC_MAXIMIZE}, UINT{SC_RESTORE}})
            DeleteMenu(menu, command, MF_BYCOMMAND);
    }
}

void TBaseDialogForm::SetOwner(HWND owner) {
    SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

HWND TBaseDialogForm::ActiveControl() const {
    // GetFocus answers for the whole thread, so the focus may be in a window outside this dialog;
    // that counts as no active control.
    const HWND focus = GetFocus();
    return focus != nullptr && IsChild(Handle(), focus) ? focus : nullptr;
}

void TBaseDialogForm::SelectNext(bool forward) {
    const HWND focus = ActiveControl();
    std::vector<HWND> controls;
    std::vector<TTabStop> stops;
    int active = -1;
    for (HWND c = GetWindow(Handle(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        // The focus can sit in a window nested inside a control, so the direct child that contains
        // it counts as the active one. With no focus here, active stays -1.
        if (focus != nullptr && (c == focus || IsChild(c, focus)))
            active = int(controls.size());
        controls.push_back(c);
        stops.push_back({(GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) != 0,
                         IsWindowVisible(c) != FALSE, IsWindowEnabled(c) != FALSE});
    }
    const int next = NextTabStop(stops, active, forward);
    if (next >= 0)
        SetFocus(controls[size_t(next)]);
}

void TBaseDialogForm::KeyPress(char& key) {
    const TKeyPreview preview = DialogKeyPress(key, ActiveControl() != nullptr);
    key = preview.Key;
    if (preview.MoveFocus)
        SelectNext(true);
}

bool TBaseDialogForm::PreviewMessage(MSG& msg) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
        // GetKeyState is negative while Shift is held, which makes the move go backwards.
        SelectNext(GetKeyState(VK_SHIFT) >= 0);
        return true;
    }
    if (msg.message == WM_CHAR && msg.wParam < 256) {
        char key = static_cast<char>(msg.wParam);
        KeyPress(key);
        if (key == 0)
            return true;
        // Going through unsigned char keeps a byte such as 0xC4 from being sign-extended into a
        // different character code.
        msg.wParam = static_cast<unsigned char>(key);
    }
    return false;
}

void TBaseDialogForm::Dispatch(MSG& msg) {
    // Messages for other windows, or for a form that is not a dialog, give null here and take the
    // ordinary path.
    auto* form = dynamic_cast<TBaseDialogForm*>(FormOf(msg.hwnd));
    if (form != nullptr && form->PreviewMessage(msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TBaseDialogForm::ProcessMessages() {
    MSG msg;
    while (!GQuitSeen && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            GQuitSeen = true;
            GQuitCode = int(msg.wParam);
            if (GModalForm != nullptr)
                GModalForm->CloseNow();
            break;
        }
        Dispatch(msg);
    }
}

void TBaseDialogForm::Close() {
    if (CloseQuery())
        FModalDone = true;
}

void TBaseDialogForm::ShowModal() {
    TDisabledWindows disabled{Handle(), {}};
    EnumThreadWindows(GetCurrentThreadId(), &CollectEnabledWindow,
                      reinterpret_cast<LPARAM>(&disabled));
    for (const HWND w : disabled.Windows)
        EnableWindow(w, FALSE);

    TBaseDialogForm* const outer = GModalForm;
    GModalForm = this;
    FModal = true;
    FModalDone = false;
    struct TRestore {
        TBaseDialogForm& Form;
        TDisabledWindows& Disabled;
        TBaseDialogForm* Outer;
        ~TRestore() {
            // The host's windows are enabled again before ours goes, so that the system
            // activates the host and not some other program.
            for (const HWND w : Disabled.Windows)
                if (IsWindow(w))
                    EnableWindow(w, TRUE);
            ShowWindow(Form.Handle(), SW_HIDE);
            GModalForm = Outer;
            Form.FModal = false;
            // An outer modal loop sees GQuitSeen itself and ends, so the quit is posted again only
            // when the outermost one is left, for the host's own loop to receive.
            if (Outer == nullptr && GQuitSeen) {
                GQuitSeen = false;
                PostQuitMessage(GQuitCode);
            }
        }
    } restore{*this, disabled, outer};

    ShowWindow(Handle(), SW_SHOWNORMAL);
    if (FInitialControl != nullptr)
        SetFocus(FInitialControl);
    // GQuitSeen is tested too, because a handler running inside Dispatch may have taken the quit
    // message already; GetMessageW would then wait for one that never comes.
    while (!FModalDone && !GQuitSeen) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            GQuitSeen = true;
            GQuitCode = int(msg.wParam);
            break;
        }
        Dispatch(msg);
    }
}

LRESULT TBaseDialogForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The default handling of WM_CLOSE would destroy the window. Returning 0 keeps the
            // handle alive, so the form is merely hidden when its loop ends.
            Close();
            return 0;
        case WM_ACTIVATE:
            // The focus goes back to where it was when the dialog is activated again.
            if (LOWORD(wParam) == WA_INACTIVE) {
                if (const HWND focus = ActiveControl())
                    FLastFocus = focus;
            } else if (FLastFocus != nullptr && IsWindow(FLastFocus)) {
                SetFocus(FLastFocus);
                // The default handling of an activation would set the focus to the dialog window
                // itself and undo the line above.
                return 0;
            }
            break;
        default:
            break;
    }
    return TBaseForm::WndProc(message, wParam, lParam);
}

}  // namespace kestrane::forms
