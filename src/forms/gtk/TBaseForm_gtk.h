// TBaseForm and TBaseDialogForm on GTK 3, in the dialog module. A form is a top-level window
// whose controls sit at the designed positions on a GtkFixed, scaled from the design (96 dpi,
// text height 12) to the message font on this screen, and drawn in that font. It centres
// itself over a host window given by its X11 id, or over the work area. The dialog form is
// modal, fixed in size, with the close box only; Enter and Tab move the focus through the
// controls in their tab order. Owner thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "forms/model/FormLogic.h"

namespace kestrane::forms::gtk {

// The shared message font: the desktop's font (GtkSettings' gtk-font-name) as the first form
// found it, kept until FreeMessageFont so that later forms get the same one; GTK's default
// when the desktop names none.
const PangoFontDescription* MessageFont();
void FreeMessageFont();

// The work area of the primary monitor, the whole monitor when the system cannot say.
TRect32 GetWorkArea(GdkDisplay* display);

// Processes every pending event of the GTK main loop and returns.
void ProcessMessages();

class TBaseForm {
  public:
    virtual ~TBaseForm();
    TBaseForm(const TBaseForm&) = delete;
    TBaseForm& operator=(const TBaseForm&) = delete;

    GtkWidget* Window() const { return FWindow; }

    // Makes the X11 window xid the dialog's owner (it stays above it); false when xid names no
    // window on this display.
    bool SetOwner(uint32_t xid);
    // Centres the form (its size) over xid's outer rectangle, or over the work area when xid
    // is 0 or names no window.
    void CenterOnWindow(uint32_t xid);

    // Gives the form (and so every control) the message font.
    virtual void ApplyMessageFont();
    void FormCreate();

    // Design pixels to this form's pixels.
    int Scale(int designPixels) const;

  protected:
    TBaseForm(const char* name, const std::string& caption, int clientWidth, int clientHeight);
    // Places a control at its designed rectangle (width and height are its least size).
    void Place(GtkWidget* control, int left, int top, int width, int height);
    // Puts the controls where they go in the form's font: one that needs more height than
    // designed (a label's line, a theme's least button height) is centred on its box.
    void ArrangeControls();

  private:
    struct TPlacement {
        GtkWidget* Control;
        int Top, Height;  // designed
    };
    std::vector<TPlacement> FPlacements;
    GtkWidget* FWindow = nullptr;
    GtkWidget* FFixed = nullptr;
    GdkWindow* FOwner = nullptr;  // the host's window, when one was given
    int FDpi = 96;                // the scale: the message font's height as 12 design pixels
};

class TBaseDialogForm : public TBaseForm {
  public:
    // Shows the form and runs the main loop until it is closed.
    void ShowModal();
    // A close request (the close box): closes unless CloseQuery holds it back.
    void Close();
    // Ends the modal loop without asking.
    void CloseNow() { FModalDone = true; }

    // One typed character before its control sees it; Key may be replaced, 0 consumes it.
    virtual void KeyPress(char& key);
    // Moves the focus from the active control to the next (or previous) tab stop, wrapping.
    void SelectNext(bool forward);
    // The control that has (or holds) the focus, or null.
    GtkWidget* ActiveControl() const;

  protected:
    using TBaseForm::TBaseForm;
    // The tab stops in tab order, and the control that has the focus first.
    void SetTabOrder(std::vector<GtkWidget*> controls, GtkWidget* initial);
    // A text box: Enter goes to its input method while that is composing.
    void WatchComposition(GtkWidget* textView);
    virtual bool CloseQuery() { return true; }

  private:
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static void OnPreedit(GtkWidget*, gchar* preedit, gpointer self);

    std::vector<GtkWidget*> FTabOrder;
    GtkWidget* FInitialControl = nullptr;
    bool FModalDone = false;
    bool FComposing = false;
};

}  // namespace kestrane::forms::gtk
