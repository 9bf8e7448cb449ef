// TBaseForm on the Win32 API: a top-level window of our own class that takes the system's
// message font instead of its design font, and centres itself over a window or the work area.
// Owner thread only.
#pragma once

#include "WindowsApi_win32.h"

#include <string>

#include "forms/Dialog.h"

namespace kestrane::forms {

// The shared message font, made on first use from the system's non-client metrics (or, when
// they cannot be read, the system's default GUI font) and kept until FreeMessageFont. Forms
// copy its attributes and never keep the handle.
HFONT MessageFont();

// The desktop's work area; the whole screen when the system cannot say.
void GetWorkArea(RECT& rect);

// This library's module, for window classes and resources.
HINSTANCE FormsModule();

class TBaseForm {
  public:
    virtual ~TBaseForm();
    TBaseForm(const TBaseForm&) = delete;
    TBaseForm& operator=(const TBaseForm&) = delete;

    HWND Handle() const { return FHandle; }

    // The form of this thread whose window is window or holds it, or null.
    static TBaseForm* FormOf(HWND window);

    // Centres the form (outer size) over window's outer rectangle; over the work area when
    // window is 0 or no window.
    void CenterOnWindow(HWND window);

    // Copies the message font's attributes into the form's own font and gives it to every
    // control.
    virtual void ApplyMessageFont();

    // The create handler: runs once the form and its controls exist.
    void FormCreate();

    // Design pixels at 96 dpi to the system's pixels.
    int Scale(int designPixels) const;
    int Dpi() const { return FDpi; }

  protected:
    TBaseForm();

    // Makes the (hidden) window: client size in design pixels, caption in UTF-8. The form's
    // font starts as the design font until FormCreate.
    void CreateHandle(DWORD style, DWORD exStyle, const std::string& caption, int left, int top,
                      int clientWidth, int clientHeight);
    // A control of the form, with the form's font.
    HWND CreateControl(const wchar_t* className, const std::wstring& text, DWORD style,
                       DWORD exStyle, int id, int left, int top, int width, int height);

    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    HFONT FFont = nullptr;  // the form's own font, owned

  private:
    static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void SetFormFont(HFONT font);

    HWND FHandle = nullptr;
    int FDpi = 96;
};

}  // namespace kestrane::forms
