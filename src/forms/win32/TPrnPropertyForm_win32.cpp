/*
 * Turns window messages into calls on FModel and the model's view calls back into control
 * messages. A click goes from WndProc through btnTestClick into the model, which reads and updates
 * the controls through the ITestView overrides. Strings are UTF-8 on the model's side and UTF-16
 * in the controls, so they are converted at each crossing. ShowPropertiesDialog keeps the form on
 * its stack: the constructor makes the window, then the controls, then runs the create handlers,
 * and the destructor undoes this after the modal run. Delay pumps messages, so handlers can be
 * entered again while earlier code is still waiting.
 */
#include "forms/win32/TPrnPropertyForm_win32.h"

#include <stdexcept>

#include "forms/model/ButtonGlyph.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/TestTexts.h"
#include "forms/model/WideText.h"
#include "kestrane.h"

namespace kestrane::forms {

namespace {

// The buffer has one extra place for the terminator, and the result is cut to the count really
// copied, since the reported length is only an upper bound. For "COM1" that is 4, a buffer of 5
// and a result of 4 characters; an empty or failed read gives an empty string.
std::wstring WindowText(HWND window) {
    const int n = GetWindowTextLengthW(window);
    std::wstring text(size_t(n > 0 ? n : 0) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), n + 1);
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

// The picture as a 24-bit device-independent bitmap.
HBITMAP CreateGlyphBitmap() {
    const TGlyphBitmap glyph = TestButtonGlyph();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = TGlyphBitmap::Width;
    info.bmiHeader.biHeight = -TGlyphBitmap::Height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 pixels takes 15 bytes and a
    // stride of 16. Stepping by the unpadded width would slant the picture.
    const int stride = (TGlyphBitmap::Width * 3 + 3) & ~3;
    auto* row = static_cast<BYTE*>(bits);
    for (int y = 0; y < TGlyphBitmap::Height; ++y, row += stride) {
        for (int x = 0; x < TGlyphBitmap::Width; ++x) {
            const TRgb c = glyph.At(x, y);
            // A 24-bit bitmap stores blue first, then green, then red.
            row[x * 3 + 0] = c.B;
            row[x * 3 + 1] = c.G;
            row[x * 3 + 2] = c.R;
        }
    }
    return bitmap;
}

// CreateControls numbers the controls with this and WndProc recognises the button by it, so both
// must keep using it.
int ControlId(TPropertyControl control) {
    return ControlIdBase + int(control);
}

}  // namespace

// FLibrary is declared before FModel, so it is ready when the model receives it and outlives it at
// destruction. The control handles are still null while FModel is constructed; FormCreate comes
// last because the base handler passes the message font to controls that must already exist.
TPrnPropertyForm::TPrnPropertyForm() : FModel(FLibrary, *this, [this](uint32_t ms) { Delay(ms); }) {
    CreateDialogHandle(PropertyFormCaption, PropertyDesignLeft, PropertyDesignTop,
                       PropertyClientWidth, PropertyClientHeight);
    CreateControls();
    FormCreate();
}

TPrnPropertyForm::~TPrnPropertyForm() {
    FormDestroy();
    if (FGlyph != nullptr)
        DeleteObject(FGlyph);
}

void TPrnPropertyForm::CreateControls() {
    // The order must match both PropertyControls and TPropertyControl, because one index picks the
    // layout, the id and the handle to fill. A swapped pair would leave a handle pointing at the
    // wrong control.
    HWND* const fields[PropertyControlCount] = {&Label1, &cbboxPort,  &Label2, &memoTest,
                                                &Label3, &memoResult, &btnTest};
    for (int i = 0; i < PropertyControlCount; ++i) {
        const TControlLayout& c = PropertyControls[i];
        const std::wstring text = Utf8ToWide(c.Text);
        const int id = ControlId(TPropertyControl(i));
        HWND control = nullptr;
        switch (c.Kind) {
            case TControlKind::Label:
                control = CreateControl(L"STATIC", text, SS_LEFT | SS_NOPREFIX, 0, id, c.Left,
                                        c.Top, c.Width, c.Height);
                break;
            case TControlKind::DropDownList:
                // The height given to a combo box includes its dropped-down list: eight items.
                control =
                    CreateControl(L"COMBOBOX", text, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
                                  id, c.Left, c.Top, c.Width, c.Height + 8 * PortItemHeight + 4);
                break;
            case TControlKind::Memo:
                control = CreateControl(L"EDIT", text,
                                        ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                                            ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                                        WS_EX_CLIENTEDGE, id, c.Left, c.Top, c.Width, c.Height);
                // A limit of 0 lifts the edit control's default cap of about 32,000 characters,
                // which a long log could reach.
                SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
                break;
            case TControlKind::BitmapButton:
                control = CreateControl(L"BUTTON", text, BS_PUSHBUTTON | BS_OWNERDRAW | WS_TABSTOP,
                                        0, id, c.Left, c.Top, c.Width, c.Height);
                break;
        }
        *fields[i] = control;
    }
    // The namespace must be spelled out, as plain TestText here means the member that reads the
    // memo. Edit controls break lines at CR LF.
    SetWindowTextW(memoTest, Utf8ToWide(forms::TestText("\r\n")).c_str());
    FGlyph = CreateGlyphBitmap();
    FInitialControl = cbboxPort;
}

void TPrnPropertyForm::FormCreate() {
    TBaseForm::FormCreate();
    FModel.FormCreate();
}

void TPrnPropertyForm::FormDestroy() {
    FModel.FormDestroy();
}

void TPrnPropertyForm::btnTestClick() {
    // A failure inside the run has already enabled the button again; it must not go further
    // than this handler.
    try {
        FModel.btnTestClick();
    } catch (...) {
    }
}

// ProcessMessages can dispatch messages to this very form, so callers must expect its state to
// change during the wait.
void TPrnPropertyForm::Delay(uint32_t ms) {
    forms::Delay(ms, {[] { return uint32_t(GetTickCount()); }, [] { ProcessMessages(); },
                      [](uint32_t step) { Sleep(step); }});
}

// The list box part is created without CBS_SORT, so items keep the order of names and selected is
// an index into it. An index of -1 leaves nothing selected.
void TPrnPropertyForm::SetPorts(const std::vector<std::string>& names, int selected) {
    SendMessageW(cbboxPort, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : names)
        SendMessageW(cbboxPort, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Utf8ToWide(name).c_str()));
    SendMessageW(cbboxPort, CB_SETCURSEL, WPARAM(selected), 0);
}

// Gives CB_ERR (-1) when nothing is selected.
int TPrnPropertyForm::SelectedPort() {
    return int(SendMessageW(cbboxPort, CB_GETCURSEL, 0, 0));
}

std::string TPrnPropertyForm::PortText() {
    return WideToUtf8(WindowText(cbboxPort));
}

std::string TPrnPropertyForm::TestText() {
    return WideToUtf8(WindowText(memoTest));
}

void TPrnPropertyForm::ClearLog() {
    SetWindowTextW(memoResult, L"");
}

// An empty selection at the end makes the replacement a pure insertion, so earlier lines are not
// rewritten. With 10 characters in the memo, "OK" adds 4 with its line break, and the next line
// goes in at 14.
void TPrnPropertyForm::AppendLog(const std::string& line) {
    const std::wstring text = Utf8ToWide(line) + L"\r\n";
    const int end = GetWindowTextLengthW(memoResult);
    SendMessageW(memoResult, EM_SETSEL, WPARAM(end), LPARAM(end));
    SendMessageW(memoResult, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TPrnPropertyForm::SetTestEnabled(bool enabled) {
    EnableWindow(btnTest, enabled ? TRUE : FALSE);
}

// Calls come in pairs: true saves the current cursor and false restores it, or the arrow if there
// was none. A second true in between would save the wait cursor itself.
void TPrnPropertyForm::SetBusy(bool busy) {
    // No message is processed while the step blocks, so nothing resets the cursor meanwhile.
    if (busy)
        FCursorBeforeBusy = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    else
        SetCursor(FCursorBeforeBusy != nullptr ? FCursorBeforeBusy
                                               : LoadCursor(nullptr, IDC_ARROW));
}

void TPrnPropertyForm::DrawTestButton(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));

    // Picture left of the caption, the two centred together, 4 pixels apart.
    const std::wstring caption = WindowText(item.hwndItem);
    // The font is selected before measuring so that the width matches the text drawn later. The DC
    // belongs to the system, so the old font goes back before returning.
    const HGDIOBJ oldFont = SelectObject(dc, FFont);
    SIZE textSize{};
    GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &textSize);
    constexpr int Cell = TGlyphBitmap::Cell;
    constexpr int Spacing = 4;
    const int offset = pushed ? 1 : 0;
    // With a 16-pixel cell and a caption 40 wide, a 100-pixel button gives (100 - 60) / 2 = 20:
    // picture at 20, caption at 40. Pushed, both move by 1.
    const int x = r.left + ((r.right - r.left) - (Cell + Spacing + textSize.cx)) / 2 + offset;
    const int glyphY = r.top + ((r.bottom - r.top) - Cell) / 2 + offset;
    if (FGlyph != nullptr) {
        const HDC source = CreateCompatibleDC(dc);
        const HGDIOBJ oldBitmap = SelectObject(source, FGlyph);
        // The bitmap holds two cells side by side, the enabled picture first and the disabled one
        // to its right.
        TransparentBlt(dc, x, glyphY, Cell, Cell, source, disabled ? Cell : 0, 0, Cell, Cell,
                       RGB(GlyphTransparent.R, GlyphTransparent.G, GlyphTransparent.B));
        SelectObject(source, oldBitmap);
        DeleteDC(source);
    }
    RECT textRect{x + Cell + Spacing, r.top + offset, r.right, r.bottom + offset};
    SetBkMode(dc, TRANSPARENT);
    if (disabled) {
        // The engraved look of disabled text: highlight one pixel down and right, grey above.
        OffsetRect(&textRect, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, caption.c_str(), int(caption.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
        OffsetRect(&textRect, -1, -1);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    } else {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }
    DrawTextW(dc, caption.c_str(), int(caption.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(dc, &focus);
    }
}

LRESULT TPrnPropertyForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Only a plain click of the test button is taken here; other commands and
            // notifications go on to the base class.
            if (LOWORD(wParam) == ControlId(CtlBtnTest) && HIWORD(wParam) == BN_CLICKED) {
                btnTestClick();
                return 0;
            }
            break;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item != nullptr && item->hwndItem == btnTest) {
                DrawTestButton(*item);
                return TRUE;
            }
            break;
        }
        default:
            break;
    }
    return TBaseDialogForm::WndProc(message, wParam, lParam);
}

// Returns false at once if a form is already open, otherwise true after the modal run ends. The
// handle is sign-extended, as Windows expects of 32-bit handle values in a 64-bit process. A
// window that is 0 or no longer exists leaves the form without an owner.
bool ShowPropertiesDialog(int32_t window) {
    // One dialog at a time: a second one would take the callback registration from the first
    // and leave none when it closed.
    if (OpenPropertyForm() != nullptr)
        return false;
    // A window handle travels in the 32-bit argument.
    const HWND host = reinterpret_cast<HWND>(static_cast<intptr_t>(window));
    TPrnPropertyForm form;  // FormCreate runs here; the destructor (FormDestroy) always
    if (host != nullptr && IsWindow(host))
        form.SetOwner(host);
    form.CenterOnWindow(host);
    form.ShowModal();
    return true;
}

}  // namespace kestrane::forms
