/*
 * Wraps a top-level window and its controls in an object that owns the window handle and a font.
 * CreateHandle registers the window class and passes the object along as creation parameter;
 * StaticWndProc stores that pointer in the window's user data, where later messages and FormOf
 * find it. Client and control sizes are given in design pixels and scaled by the screen's dpi,
 * which the constructor reads. CreateHandle has to come before CreateControl, which needs the
 * parent handle and the font.
 */
#include "forms/win32/TBaseForm_win32.h"

#include <cstddef>
#include <stdexcept>

#include "forms/model/FormLogic.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/WideText.h"

namespace kestrane::forms {

namespace {

// The metrics record without its trailing padded-border member, which older systems do not
// know and refuse: 340 bytes in the 8-bit form of the call.
constexpr UINT MetricsRecordSize = 340;
// The build stops if the headers place the last member elsewhere, since cbSize would then no
// longer describe the record without it.
static_assert(offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth) == MetricsRecordSize);

// The shared font: either the handle made from the metrics (ours, deleted once) or the
// system's stock GUI font (never deleted).
// Constant-initialised: no constructor or destructor of ours runs for it.
struct TSharedFont {
    bool Exists = false;
    HFONT Handle = nullptr;
    bool Owned = false;
};
TSharedFont GMessageFont;

const wchar_t FormClass[] = L"KestraneForm";

// The design font of the forms: 9-point SimSun in GB2312, 12 pixels at 96 dpi.
HFONT CreateDesignFont(int dpi) {
    LOGFONTW lf{};
    // A negative height asks for the height of the characters rather than of the line cell: -12 at
    // 96 dpi, -18 at 144 dpi.
    lf.lfHeight = -ScaleToDpi(12, dpi);
    lf.lfCharSet = GB2312_CHARSET;
    lf.lfWeight = FW_NORMAL;
    wcscpy_s(lf.lfFaceName, L"宋体");
    return CreateFontIndirectW(&lf);
}

BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, WPARAM(font), TRUE);
    return TRUE;
}

}  // namespace

HINSTANCE FormsModule() {
    HMODULE module = nullptr;
    // Looking the module up by an address inside it yields the library's own handle even when the
    // host is another executable. The reference count is left alone, so there is nothing to
    // release.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&FormsModule)), &module);
    return module;
}

HFONT MessageFont() {
    if (GMessageFont.Exists)
        return GMessageFont.Handle;
    // The system's default first; it stays when the metrics cannot be read, and later calls
    // do not ask again.
    GMessageFont = {true, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), false};
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = MetricsRecordSize;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 0, &metrics, 0)) {
        if (const HFONT made = CreateFontIndirectA(&metrics.lfMessageFont))
            GMessageFont = {true, made, true};
    }
    return GMessageFont.Handle;
}

void FreeMessageFont() {
    if (!GMessageFont.Exists)
        return;
    if (GMessageFont.Owned)
        DeleteObject(GMessageFont.Handle);
    // Cleared so that the next MessageFont call builds the font anew instead of returning the
    // deleted handle.
    GMessageFont = {};
}

void GetWorkArea(RECT& rect) {
    // Without a work area the whole primary screen serves instead.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0))
        rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

TBaseForm::TBaseForm() {
    if (const HDC screen = GetDC(nullptr)) {
        FDpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    // With no usable reading the design dpi applies, and Scale returns sizes unchanged.
    if (FDpi <= 0)
        FDpi = DesignDpi;
}

TBaseForm::~TBaseForm() {
    if (FHandle != nullptr) {
        // The link is cut first because DestroyWindow sends messages, and the derived part of the
        // object is already gone. StaticWndProc then finds null and leaves them to the system.
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
        FHandle = nullptr;
        // A class of a library outlives neither the library nor its last window.
        UnregisterClassW(FormClass, FormsModule());
    }
    // Deleted after the window, because its controls use this font as long as they exist.
    if (FFont != nullptr)
        DeleteObject(FFont);
}

TBaseForm* TBaseForm::FormOf(HWND window) {
    if (window == nullptr)
        return nullptr;
    const HWND root = GetAncestor(window, GA_ROOT);
    // The user data is read as an object pointer below, so the thread and then the class name are
    // checked before it is touched.
    if (root == nullptr || GetWindowThreadProcessId(root, nullptr) != GetCurrentThreadId())
        return nullptr;
    wchar_t name[32] = {};
    if (GetClassNameW(root, name, 32) == 0 || wcscmp(name, FormClass) != 0)
        return nullptr;
    return reinterpret_cast<TBaseForm*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

int TBaseForm::Scale(int designPixels) const {
    return ScaleToDpi(designPixels, FDpi);
}

void TBaseForm::CreateHandle(DWORD style, DWORD exStyle, const std::string& caption, int left,
                             int top, int clientWidth, int clientHeight) {
    const HINSTANCE module = FormsModule();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &StaticWndProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // The system accepts a colour index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = FormClass;
    // A second form finds the class already registered by the first, which is no error.
    if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("RegisterClass");

    // The scaled size is that of the client area; the frame is added around it, which makes left
    // and top negative, hence the differences below. At 120 dpi a client width of 433 becomes 541.
    // The window's position is passed on unscaled.
    RECT outer{0, 0, Scale(clientWidth), Scale(clientHeight)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    FHandle = CreateWindowExW(exStyle, FormClass, Utf8ToWide(caption).c_str(), style, left, top,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              module, this);
    if (FHandle == nullptr)
        throw std::runtime_error("CreateWindowEx");
    SetFormFont(CreateDesignFont(FDpi));
}

HWND TBaseForm::CreateControl(const wchar_t* className, const std::wstring& text, DWORD style,
                              DWORD exStyle, int id, int left, int top, int width, int height) {
    // For a child window the menu parameter carries the control id, by which GetDlgItem finds it.
    const HWND control =
        CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                        Scale(left), Scale(top), Scale(width), Scale(height), FHandle,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FormsModule(), nullptr);
    if (control == nullptr)
        throw std::runtime_error("CreateWindowEx (control)");
    SendMessageW(control, WM_SETFONT, WPARAM(FFont), FALSE);
    return control;
}

void TBaseForm::SetFormFont(HFONT font) {
    if (font == nullptr)
        return;
    const HFONT old = FFont;
    FFont = font;
    // The children get the new font before the old one is deleted: WM_SETFONT only lends them the
    // handle, and they would otherwise draw with a deleted font.
    EnumChildWindows(FHandle, &SetFontOnChild, LPARAM(FFont));
    if (old != nullptr)
        DeleteObject(old);
}

void TBaseForm::ApplyMessageFont() {
    LOGFONTW attributes{};
    if (GetObjectW(MessageFont(), sizeof attributes, &attributes) == 0)
        return;
    // The form takes a copy of its own, because it deletes its font when replacing it or going
    // away, while the message font is shared.
    SetFormFont(CreateFontIndirectW(&attributes));
}

void TBaseForm::FormCreate() {
    ApplyMessageFont();
}

void TBaseForm::CenterOnWindow(HWND window) {
    RECT r{};
    // A null or vanished window leaves the work area as the rectangle to centre in.
    if (window == nullptr || !GetWindowRect(window, &r))
        GetWorkArea(r);
    RECT self{};
    GetWindowRect(FHandle, &self);
    const TPoint32 p = CenterInRect({r.left, r.top, r.right, r.bottom}, self.right - self.left,
                                    self.bottom - self.top);
    // The zero width and height are ignored because of SWP_NOSIZE; stacking order and activation
    // stay as they are too.
    SetWindowPos(FHandle, nullptr, p.X, p.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TBaseForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultProc(message, wParam, lParam);
}

LRESULT TBaseForm::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(FHandle, message, wParam, lParam);
}

LRESULT CALLBACK TBaseForm::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TBaseForm*>(create->lpCreateParams);
        // WM_NCCREATE arrives while CreateWindowExW is still running, so the handle is stored here
        // for handlers that need it before that call returns.
        form->FHandle = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TBaseForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Null before WM_NCCREATE, as for the size query a framed window gets first, and again once
    // the destructor has cut the link.
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Nothing may unwind through the system's dispatching.
    try {
        return form->WndProc(message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace kestrane::forms
