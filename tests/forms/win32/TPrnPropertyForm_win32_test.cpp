// The Win32 property dialog built directly (not through ShowProperties): its window, controls,
// texts, fonts, centring, keys and callback registration.
#include <gtest/gtest.h>

#include "driver/Registration.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/TPrnPropertyModel.h"
#include "forms/model/TestTexts.h"
#include "forms/model/WideText.h"
#include "forms/win32/TPrnPropertyForm_win32.h"

namespace kestrane::forms {
namespace {

// Reads the text as UTF-8. The buffer has one place more than the reported length because
// GetWindowTextW also writes a terminator, and its count leaves the terminator out, so the resize
// trims the string to the real text. A window without text gives "".
std::string Text(HWND w) {
    const int n = GetWindowTextLengthW(w);
    std::wstring s(size_t(n) + 1, L'\0');
    s.resize(size_t(GetWindowTextW(w, s.data(), n + 1)));
    return WideToUtf8(s);
}

// The buffer starts zeroed, so a failed call gives an empty string rather than stray characters.
std::wstring ClassOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

// GetObjectW fills the zeroed LOGFONTW from the handle, so fonts can be compared by face name even
// when their handles differ.
std::wstring FaceOf(HFONT font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    return lf.lfFaceName;
}

// Passing two points maps both corners of the rectangle from screen coordinates (the null window)
// to the form's client area, which is what the layout's Left and Top are compared with.
RECT ClientRectOf(HWND control, HWND form) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Handling one message can post others, so several short rounds run instead of one. The sleeps add
// up to about 25 ms per call.
void Pump() {
    for (int i = 0; i < 5; ++i) {
        TBaseDialogForm::ProcessMessages();
        Sleep(5);
    }
}

// The key as the keyboard sends it: the loop's TranslateMessage makes the character.
void TypeEnter(HWND w) {
    // The messages are posted, not sent, so that they pass through the message loop; a sent
    // message would go straight to the control's window procedure. The last argument carries
    // repeat count 1 and scan code 0x1C, and the key-up also sets the two top bits: key was down,
    // key is being released.
    PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(w, WM_KEYUP, VK_RETURN, 0xC01C0001);
    Pump();
}

TEST(FormsWin32, TheDialogAsDesigned) {
    TPrnPropertyForm form;
    const HWND h = form.Handle();
    EXPECT_EQ(Text(h), PropertyFormCaption);
    RECT client{};
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, form.Scale(433));
    EXPECT_EQ(client.bottom, form.Scale(281));

    const LONG style = GetWindowLongW(h, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);

    // This array, the class names below and PropertyControls are all read with the same index, so
    // a control added to or moved in the layout needs the same change in both arrays.
    const HWND controls[] = {form.Label1, form.cbboxPort,  form.Label2, form.memoTest,
                             form.Label3, form.memoResult, form.btnTest};
    const wchar_t* classes[] = {L"Static", L"ComboBox", L"Static", L"Edit",
                                L"Static", L"Edit",     L"Button"};
    // Creation order is the field order, and the tab stops' order is the tab order.
    HWND c = GetWindow(h, GW_CHILD);
    for (int i = 0; i < PropertyControlCount; ++i, c = GetWindow(c, GW_HWNDNEXT)) {
        const TControlLayout& layout = PropertyControls[i];
        SCOPED_TRACE(layout.Name);
        // Stops the test at the first control out of order, since the checks that follow would
        // measure the wrong window.
        ASSERT_EQ(c, controls[i]);
        EXPECT_EQ(GetDlgItem(h, ControlIdBase + i), controls[i]);
        // Window class names are case-insensitive, and the system may report "Edit" or "EDIT".
        EXPECT_EQ(_wcsicmp(ClassOf(c).c_str(), classes[i]), 0);
        const RECT r = ClientRectOf(c, h);
        EXPECT_EQ(r.left, form.Scale(layout.Left));
        EXPECT_EQ(r.top, form.Scale(layout.Top));
        EXPECT_EQ(r.right - r.left, form.Scale(layout.Width));
        if (layout.Kind != TControlKind::DropDownList) {  // its height follows the font
            EXPECT_EQ(r.bottom - r.top, form.Scale(layout.Height));
        }
        // A negative TabOrder in the layout marks a control that takes no tab stop.
        EXPECT_EQ((GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) != 0, layout.TabOrder >= 0);
    }
    EXPECT_EQ(Text(form.Label1), "打印机端口：");
    EXPECT_EQ(Text(form.Label2), "测试内容：");
    EXPECT_EQ(Text(form.Label3), "测试结果：");
    EXPECT_EQ(Text(form.btnTest), "测试！");
    EXPECT_EQ(Text(form.memoTest), TestText("\r\n"));
    EXPECT_EQ(SendMessageW(form.memoTest, EM_GETLINECOUNT, 0, 0), 7);
    EXPECT_EQ(Text(form.memoResult), "");
    EXPECT_TRUE(GetWindowLongW(form.memoTest, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));

    EXPECT_EQ(SendMessageW(form.cbboxPort, CB_GETCOUNT, 0, 0), 255);
    EXPECT_EQ(SendMessageW(form.cbboxPort, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(form.cbboxPort), "COM1");
    EXPECT_TRUE(GetWindowLongW(form.cbboxPort, GWL_STYLE) & CBS_DROPDOWNLIST);
}

TEST(FormsWin32, EveryControlHasTheMessageFont) {
    const HFONT shared = MessageFont();
    EXPECT_EQ(MessageFont(), shared);  // made once
    TPrnPropertyForm form;
    const HWND controls[] = {form.Label1, form.cbboxPort, form.memoTest, form.btnTest};
    for (const HWND c : controls) {
        // WM_GETFONT answers null for a control still using the system font, so the null check
        // shows that a font was really set.
        const auto font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font, shared);  // a copy of its attributes, not the shared handle
        EXPECT_EQ(FaceOf(font), FaceOf(shared));
    }
}

TEST(FormsWin32, FreeMessageFontLetsTheNextFormMakeItAgain) {
    MessageFont();
    FreeMessageFont();
    FreeMessageFont();  // a second release finds nothing
    const HFONT again = MessageFont();
    EXPECT_NE(again, nullptr);
    // The new handle isn't compared with the freed one, because GDI may hand out the same value
    // again. Asking for the object type shows that the handle refers to a live font.
    EXPECT_EQ(GetObjectType(again), DWORD(OBJ_FONT));
}

TEST(FormsWin32, CentresOverAWindowOrTheWorkArea) {
    TPrnPropertyForm form;
    RECT self{};
    GetWindowRect(form.Handle(), &self);
    const LONG w = self.right - self.left, h = self.bottom - self.top;

    RECT work{};
    GetWorkArea(work);
    // Reads the window's position again into self, which the check after the narrow window also
    // uses. Width and height stay as measured at the start. The division rounds toward zero: for a
    // form 441 wide over a window 200 wide at 100, left is 100 + (-241 / 2) = -20.
    const auto expectOver = [&](const RECT& r) {
        GetWindowRect(form.Handle(), &self);
        EXPECT_EQ(self.left, r.left + (r.right - r.left - w) / 2);
        EXPECT_EQ(self.top, r.top + (r.bottom - r.top - h) / 2);
    };
    form.CenterOnWindow(nullptr);
    expectOver(work);

    // A window narrower than the form: the form sticks out on both sides.
    const HWND narrow = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 80, 200, 150, nullptr,
                                        nullptr, nullptr, nullptr);
    form.CenterOnWindow(narrow);
    // A plain popup has no frame, so its rectangle is exactly the one requested: 100 + 200 = 300
    // and 80 + 150 = 230.
    expectOver(RECT{100, 80, 300, 230});
    EXPECT_LT(self.left, 100);

    DestroyWindow(narrow);
    // The handle is still non-null but names no window, so a null test alone would not lead to the
    // work area here.
    form.CenterOnWindow(narrow);  // no window any more: the work area
    expectOver(work);
}

TEST(FormsWin32, EnterMovesToTheNextTabStopAndNeverReachesTheControl) {
    TPrnPropertyForm form;
    ShowWindow(form.Handle(), SW_SHOW);
    Pump();
    SetFocus(form.memoTest);
    // Each later step starts from the focus the previous one left, so nothing after this means
    // anything if the focus was not taken.
    ASSERT_EQ(GetFocus(), form.memoTest);
    const std::string before = Text(form.memoTest);
    TypeEnter(form.memoTest);
    EXPECT_EQ(Text(form.memoTest), before) << "Enter started a new line";
    EXPECT_EQ(GetFocus(), form.memoResult);
    TypeEnter(form.memoResult);
    EXPECT_EQ(GetFocus(), form.btnTest);
    TypeEnter(form.btnTest);
    EXPECT_EQ(GetFocus(), form.cbboxPort);  // wrapped to the first
    TypeEnter(form.cbboxPort);
    EXPECT_EQ(GetFocus(), form.memoTest);

    // Other characters reach the control.
    SetFocus(form.memoResult);
    // Posts the character itself, without a key press, to show that the loop holds back Enter and
    // not typed text in general.
    PostMessageW(form.memoResult, WM_CHAR, 'x', 1);
    Pump();
    EXPECT_EQ(Text(form.memoResult), "x");
    EXPECT_EQ(GetFocus(), form.memoResult);

    // A disabled button is skipped.
    EnableWindow(form.btnTest, FALSE);
    TypeEnter(form.memoResult);
    EXPECT_EQ(GetFocus(), form.cbboxPort);

    // Tab and Shift+Tab move as in any dialog.
    PostMessageW(form.cbboxPort, WM_KEYDOWN, VK_TAB, 1);
    Pump();
    EXPECT_EQ(GetFocus(), form.memoTest);
}

TEST(FormsWin32, WhileOpenTheFormLogsEveryEventAndLeavesNoCallbackBehind) {
    {
        // The inner block ends the form's life before the checks below it. Building the form is
        // enough to make it the open one; no call to ShowProperties is needed.
        TPrnPropertyForm form;
        EXPECT_EQ(OpenPropertyForm(), &form.Model());
        Driver().Events().Send("ue_getjob", 3);
        Driver().Events().Send("ue_statuschanged", 7);  // no printer 7: status 99
        Driver().Events().Send("ue_donedeljob", -2);
        // Entries are appended in the order sent, each ended by CR LF. The status event takes two
        // lines, the printer number and then the status found for it, and the negative value is
        // logged unchanged.
        EXPECT_EQ(Text(form.memoResult),
                  "ue_getjob:3\r\nue_statuschanged:7\r\n99\r\nue_donedeljob:-2\r\n");
        // One dialog at a time.
        EXPECT_EQ(ShowProperties(0), 0);
    }
    // The form's destructor has run by now, so the open form must have been cleared along with its
    // callback.
    EXPECT_EQ(OpenPropertyForm(), nullptr);
    // No callback is registered: the event reaches nobody (and nothing crashes).
    Driver().Events().Send("ue_getjob", 3);
}

TEST(FormsWin32, ACloseRequestOutsideARunClosesAtOnce) {
    TPrnPropertyForm form;
    EXPECT_TRUE(form.Model().CloseQuery());
}

}  // namespace
}  // namespace kestrane::forms
