// The GTK dialog through the real export, on a display of its own (ctest runs this under
// xvfb-run): a host dlopens the library, shows a window of its own and calls ShowProperties
// with that window's X11 id; a timer of the same main loop plays the operator (keys, the port,
// the button, the close box) while the dialog's modal loop and the run's waits spin it, against
// a virtual printer. Screenshots go to the build folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <cstdlib>
#include <string>
#include <vector>

#include "Host.h"
#include "TestLog.h"
#include "VirtualPrinter.h"
#include "forms/model/ButtonGlyph.h"
#include "forms/model/FormLogic.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/TTestRun.h"
#include "forms/model/TestTexts.h"

// Last: Xlib's macros (Status, KeyPress ...) would meet the names above.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace kestrane::forms::test {
namespace {

using e2e::THost;
using Clock = std::chrono::steady_clock;

// The run's COM number. The port list counts from 0, so the operator picks entry 6 for it, and the
// printer's path goes into VASTREL_COM7.
constexpr uint16_t Port = 7;

bool DialogModuleMapped() {
    // RTLD_NOLOAD yields a handle only for a module that is already in the process, so asking does
    // not load it.
    void* probe = dlopen(KESTRANE_DIALOG_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    // A successful probe adds a reference of its own; it is given back, or the probe itself would
    // keep the module mapped.
    if (probe != nullptr)
        dlclose(probe);
    return probe != nullptr;
}

// Serves what is waiting and returns; FALSE keeps an iteration from blocking when the queue runs
// empty in between.
void Iterate() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Changes the setting for the whole process, so a test sets it before it opens the dialog. It
// needs GTK initialised, as there are no default settings without a display.
void SetDesktopFont(const char* font) {
    g_object_set(gtk_settings_get_default(), "gtk-font-name", font, nullptr);
}

// Finds the dialog by its widget name among this process's toplevels, and returns null until it is
// mapped. The pointer is borrowed: GTK owns the window, and it is no longer valid once the dialog
// is destroyed.
GtkWidget* OpenDialog() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l != nullptr; l = l->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) &&
            g_strcmp0(gtk_widget_get_name(GTK_WIDGET(l->data)), "PrnPropertyForm") == 0)
            found = GTK_WIDGET(l->data);
    // Frees the list cells; the windows in them belong to GTK.
    g_list_free(all);
    return found;
}

// Callback for gtk_container_forall, searching depth first. The data is a pair of the wanted name
// and the result; once the result is set, the remaining calls do nothing, so the first match
// stays.
void FindNamed(GtkWidget* widget, gpointer data) {
    auto* want = static_cast<std::pair<const char*, GtkWidget*>*>(data);
    if (want->second == nullptr && g_strcmp0(gtk_widget_get_name(widget), want->first) == 0)
        want->second = widget;
    if (want->second == nullptr && GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), &FindNamed, data);
}

// Looks a control up by its name in the layout table, at any depth below the dialog. Null means
// that no widget bears the name.
GtkWidget* Control(GtkWidget* dialog, TPropertyControl c) {
    std::pair<const char*, GtkWidget*> want{PropertyControls[c].Name, nullptr};
    gtk_container_forall(GTK_CONTAINER(dialog), &FindNamed, &want);
    return want.second;
}

// Reads the whole buffer, whose lines end in "\n"; that is why callers compare it with
// TestText("\n") and not with the CR LF form.
std::string Text(GtkWidget* textView) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
    std::string s = text;
    // GTK returns a copy that the caller must free.
    g_free(text);
    return s;
}

// The extents are in screen coordinates and include the window manager's border and title bar. The
// window must be realized, or it has no GdkWindow to ask.
GdkRectangle Frame(GtkWidget* window) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(gtk_widget_get_window(window), &r);
    return r;
}

// The whole screen, as `import -window root` would take it.
void Screenshot(const std::string& name) {
    // The server must have handled the requests sent so far, and the resulting expose events must
    // be drawn, before the pixels are read.
    gdk_display_sync(gdk_display_get_default());
    Iterate();
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
    // A failed assertion leaves this function alone; the operator's tick that called it goes on.
    ASSERT_NE(shot, nullptr);
    const std::string path = std::string(KESTRANE_SHOT_DIR) + "/" + name;
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
}

// A key typed on the dialog: the event as GDK makes it of the X server's, handed to GTK's
// event dispatching (the toplevel first, as for a real key press).
void Type(GtkWidget* dialog, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    GdkDisplay* display = gdk_display_get_default();
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference to the window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // GTK matches key bindings by hardware key and group as well as by key value, so the first key
    // that gives this value is looked up. Without one, both fields stay 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) &&
        n > 0) {
        event->key.hardware_keycode = guint16(keys[0].keycode);
        event->key.group = guint8(keys[0].group);
    }
    g_free(keys);
    // An event made by hand carries no device, and GTK asks for one while it dispatches a key.
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    gdk_event_set_device(event, keyboard);
    gdk_event_set_source_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
    // Lets the effects of the key, such as a focus change, settle before the caller looks.
    Iterate();
}

// The control of the dialog that holds the focus.
GtkWidget* Focused(GtkWidget* dialog) {
    // The focus may sit on an inner widget, such as the button inside a combo box. The ancestor
    // test maps it to the named control around it; focus elsewhere, or none, gives null.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    for (int c = 0; c < PropertyControlCount; ++c) {
        GtkWidget* w = Control(dialog, TPropertyControl(c));
        if (focus != nullptr && (focus == w || gtk_widget_is_ancestor(focus, w)))
            return w;
    }
    return nullptr;
}

// Reads the hint from the X server and not from GTK, since the host may hand over a window GTK did
// not create here. 0 stands for no owner.
Window TransientFor(GtkWidget* window) {
    GdkWindow* w = gtk_widget_get_window(window);
    Window owner = 0;
    if (!XGetTransientForHint(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), &owner))
        return 0;
    return owner;
}

// The picture's cell (0 enabled, 1 disabled) at a pixel of the printer's body.
bool ShowsCell(GtkWidget* button, int cell) {
    // The comparison below needs four bytes a pixel, so a picture without an alpha channel counts
    // as not shown.
    GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(gtk_button_get_image(GTK_BUTTON(button))));
    if (shown == nullptr || gdk_pixbuf_get_n_channels(shown) != 4)
        return false;
    const TGlyphBitmap glyph = TestButtonGlyph();
    const guchar* p = gdk_pixbuf_get_pixels(shown);
    const int stride = gdk_pixbuf_get_rowstride(shown);
    // The glyph holds its cells side by side, while the button shows one of them. For cell 1,
    // point (5, 3) is therefore compared with glyph column Cell + 5.
    for (const auto& [x, y] : {std::pair{5, 3}, std::pair{12, 10}, std::pair{5, 9}}) {
        const TRgb c = glyph.At(cell * TGlyphBitmap::Cell + x, y);
        // Rows may be padded, so the step from row to row is the stride and not the width times 4.
        const guchar* px = p + y * stride + x * 4;
        if (px[0] != c.R || px[1] != c.G || px[2] != c.B || px[3] != 255)
            return false;
    }
    // Magenta, the bottom-left pixel, is transparent.
    return p[(TGlyphBitmap::Height - 1) * stride + 3] == 0;
}

// A window of the host's own, shown at a known place.
GtkWidget* HostWindow() {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "host");
    gtk_window_set_default_size(GTK_WINDOW(w), 700, 520);
    gtk_window_move(GTK_WINDOW(w), 40, 30);
    gtk_widget_show_all(w);
    // The window must exist on the server, shown and placed, before its id is given to the dialog,
    // which centres itself over it.
    gdk_display_sync(gdk_display_get_default());
    Iterate();
    return w;
}

// The operator: one step per tick of a timer that the dialog's loops serve.
struct TOperator {
    // Collected while the dialog's loop runs and reported by the test once ShowProperties has
    // returned.
    std::vector<std::string> Failures;
    // 0 waits for the dialog, 1 checks it and starts the run, 2 waits for the log's wait line and
    // closes, 3 looks whether the close was held back, 4 is the end.
    int Phase = 0;
    Clock::time_point PhaseStart = Clock::now();
    Clock::time_point Start = Clock::now();
    GtkWidget* Host = nullptr;
    GtkWidget* Dialog = nullptr;
    std::string FinalLog;  // memoResult as the dialog went
    // Latched, because the button is disabled for just part of the dialog's life and a later tick
    // must not undo what was seen.
    bool SawDisabled = false;
    bool OpenAfterClose = false;
    // Whether the log already had its end line when phase 3 looked; if so, the close was not
    // tested during a run, and the test fails.
    bool EndedBeforeClose = false;

    void Fail(const std::string& what) { Failures.push_back(what); }
    void Next() {
        // The two change together, so InPhase counts from the start of the present phase.
        ++Phase;
        PhaseStart = Clock::now();
    }
    int InPhase() const {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - PhaseStart)
                       .count());
    }
    GtkWidget* C(TPropertyControl c) const { return Control(Dialog, c); }
};

// Compares the dialog on screen with the layout table. It must run before the keys and the run
// change the texts, the focus and the button.
void CheckLayoutAndLooks(TOperator& op) {
    GtkWidget* dialog = op.Dialog;
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(dialog)), PropertyFormCaption) != 0)
        op.Fail("caption");
    if (!gtk_window_get_modal(GTK_WINDOW(dialog)) || gtk_window_get_resizable(GTK_WINDOW(dialog)))
        op.Fail("not a modal fixed-size dialog");
    if (TransientFor(dialog) != GDK_WINDOW_XID(gtk_widget_get_window(op.Host)))
        op.Fail("not transient for the host window");
    // Centres are compared with one pixel of play, since halving odd sizes rounds.
    const GdkRectangle d = Frame(dialog), h = Frame(op.Host);
    if (std::abs((d.x + d.width / 2) - (h.x + h.width / 2)) > 1 ||
        std::abs((d.y + d.height / 2) - (h.y + h.height / 2)) > 1)
        op.Fail("not centred over the host window");

    // The design scaled by the desktop font: 10 points at 96 dpi against the design's 12 px.
    GtkWidget* fixed = gtk_widget_get_parent(op.C(CtlLabel1));
    int fw = 0, fh = 0;
    gtk_widget_get_size_request(fixed, &fw, &fh);
    // The container asks for the design's width times the scale, so dividing gives the scale back:
    // 10 points are 13.33 px at 96 dpi, and 13.33 / 12 is about 1.11.
    const double f = fw / double(PropertyClientWidth);
    if (std::abs(f - 10.0 * 96 / 72 / 12) > 0.01)
        op.Fail("scale " + std::to_string(f));
    std::vector<GdkRectangle> boxes;
    for (int c = 0; c < PropertyControlCount; ++c) {
        GtkWidget* w = op.C(TPropertyControl(c));
        if (w == nullptr) {
            op.Fail(std::string("no control ") + PropertyControls[c].Name);
            // The steps below need the widget, and the boxes are later matched to their names by
            // index, so a gap would shift them.
            return;
        }
        // For a memo the layout places the parent of the text view, so that is the widget to
        // measure.
        GtkWidget* placed = GTK_IS_TEXT_VIEW(w) ? gtk_widget_get_parent(w) : w;
        GdkRectangle a{};
        gtk_widget_get_allocation(placed, &a);
        int x = 0, y = 0;
        // The design's positions count from the container's corner, so the control's own corner is
        // translated there.
        gtk_widget_translate_coordinates(placed, fixed, 0, 0, &x, &y);
        const TControlLayout& l = PropertyControls[c];
        // A control taller than its designed box (a theme's least height) is centred on it.
        const int top = a.height > int(std::lround(l.Height * f))
                            ? int(std::lround((l.Top + l.Height / 2.0) * f)) - a.height / 2
                            : int(std::lround(l.Top * f));
        if (std::abs(x - int(std::lround(l.Left * f))) > 1 || std::abs(y - top) > 1)
            op.Fail(std::string(l.Name) + " at " + std::to_string(x) + "," + std::to_string(y));
        // Nothing clipped: every control has at least the room its content asks for.
        int natural = 0;
        gtk_widget_get_preferred_width(placed, nullptr, &natural);
        if (a.width < natural || a.width < int(l.Width * f) - 1)
            op.Fail(std::string(l.Name) + " narrower than its content");
        boxes.push_back(a);
        if (GTK_IS_LABEL(w)) {
            PangoFontDescription* font = nullptr;
            GtkStyleContext* style = gtk_widget_get_style_context(w);
            // The style context hands out a copy of the font, which is freed below.
            gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font,
                                  nullptr);
            if (font == nullptr ||
                g_strcmp0(pango_font_description_get_family(font), "WenQuanYi Zen Hei") != 0 ||
                pango_font_description_get_size(font) != 10 * PANGO_SCALE)
                op.Fail(std::string(l.Name) + " not in the desktop's font");
            if (font != nullptr)
                pango_font_description_free(font);
        }
    }
    GdkRectangle window{};
    gtk_widget_get_allocation(dialog, &window);
    for (size_t i = 0; i < boxes.size(); ++i) {
        // Starting at i + 1 takes each pair once. Boxes that merely touch share no area and do not
        // count as overlapping.
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (gdk_rectangle_intersect(&boxes[i], &boxes[j], nullptr))
                op.Fail(std::string(PropertyControls[i].Name) + " overlaps " +
                        PropertyControls[j].Name);
        if (boxes[i].x + boxes[i].width > window.width ||
            boxes[i].y + boxes[i].height > window.height)
            op.Fail(std::string(PropertyControls[i].Name) + " cut off by the window");
    }

    if (Text(op.C(CtlMemoTest)) != TestText("\n"))
        op.Fail("memoTest does not hold the test text");
    if (!ShowsCell(op.C(CtlBtnTest), 0))
        op.Fail("btnTest does not show the enabled picture");
    GtkComboBox* ports = GTK_COMBO_BOX(op.C(CtlCbboxPort));
    // With a null parent the model counts its top-level rows, one for each port; entry 0 is chosen
    // at first.
    if (gtk_combo_box_get_active(ports) != 0 ||
        gtk_tree_model_iter_n_children(gtk_combo_box_get_model(ports), nullptr) != PortCount)
        op.Fail("port list");
}

// The steps build on one another: four Tabs lead from the port list round to it again, and
// Shift+Tab then wraps backwards to the button.
void CheckKeys(TOperator& op) {
    GtkWidget* dialog = op.Dialog;
    if (Focused(dialog) != op.C(CtlCbboxPort))
        op.Fail("cbboxPort does not have the focus first");
    // Tab order, wrapping; Shift+Tab back.
    for (TPropertyControl c : {CtlMemoTest, CtlMemoResult, CtlBtnTest, CtlCbboxPort}) {
        Type(dialog, GDK_KEY_Tab);
        if (Focused(dialog) != op.C(c))
            op.Fail(std::string("Tab does not reach ") + PropertyControls[c].Name);
    }
    Type(dialog, GDK_KEY_Tab, GDK_SHIFT_MASK);
    if (Focused(dialog) != op.C(CtlBtnTest))
        op.Fail("Shift+Tab does not go back");
    // Enter in a memo moves on and writes no line break.
    gtk_widget_grab_focus(op.C(CtlMemoTest));
    Type(dialog, GDK_KEY_Return);
    if (Focused(dialog) != op.C(CtlMemoResult))
        op.Fail("Enter in memoTest does not move to memoResult");
    // The keypad's Enter is a key value of its own and must act like Return.
    Type(dialog, GDK_KEY_KP_Enter);
    if (Focused(dialog) != op.C(CtlBtnTest))
        op.Fail("Enter in memoResult does not move to btnTest");
    // The run has not started yet, so memoResult must still be empty.
    if (Text(op.C(CtlMemoTest)) != TestText("\n") || !Text(op.C(CtlMemoResult)).empty())
        op.Fail("Enter reached a memo");
}

// The click comes from an idle source and not from the tick, because GLib does not dispatch a
// source again while its callback runs. Clicked from the tick, the timer would stand still for the
// whole run.
gboolean ClickTest(gpointer data) {
    auto* op = static_cast<TOperator*>(data);
    gtk_button_clicked(GTK_BUTTON(op->C(CtlBtnTest)));  // returns after the whole run
    return G_SOURCE_REMOVE;
}

// Runs on the memo's "destroy" signal, the last moment its text can be read; by the time
// ShowProperties returns, the widget is gone.
void KeepFinalLog(GtkWidget* memo, gpointer data) {
    static_cast<TOperator*>(data)->FinalLog = Text(memo);
}

// Plays one phase per tick and returns at once in between, so that the dialog's own loops keep
// running. It goes on until phase 3 is done or 60 s have passed.
gboolean FullRunTick(gpointer data) {
    auto& op = *static_cast<TOperator*>(data);
    if (Clock::now() - op.Start > std::chrono::seconds(60)) {
        op.Fail("the dialog did not finish in time");
        // Hidden and not closed, as a close is held back while a run lasts.
        if (GtkWidget* d = OpenDialog())
            gtk_widget_hide(d);
        return G_SOURCE_REMOVE;
    }
    switch (op.Phase) {
        case 0:  // the dialog comes up; it is given a moment to draw
            if ((op.Dialog = OpenDialog()) != nullptr)
                op.Next();
            return G_SOURCE_CONTINUE;
        case 1: {
            // 400 ms are about eight ticks of the 50 ms timer.
            if (op.InPhase() < 400)
                return G_SOURCE_CONTINUE;
            g_signal_connect(op.C(CtlMemoResult), "destroy", G_CALLBACK(&KeepFinalLog), &op);
            CheckLayoutAndLooks(op);
            Screenshot("forms-gtk-dialog-open.png");
            // Comes before the port is picked, as it expects the focus and the texts of a fresh
            // dialog.
            CheckKeys(op);
            gtk_combo_box_set_active(GTK_COMBO_BOX(op.C(CtlCbboxPort)), Port - 1);
            g_idle_add(&ClickTest, &op);
            op.Next();
            return G_SOURCE_CONTINUE;
        }
        case 2: {  // the run: the button is disabled with its grey picture
            GtkWidget* button = op.C(CtlBtnTest);
            if (!gtk_widget_is_sensitive(button) && ShowsCell(button, 1))
                op.SawDisabled = true;
            const TLog log = LogLines(Text(op.C(CtlMemoResult)));
            // The wait line marks the stretch in which the run sits in its long wait, which leaves
            // time to close the dialog before the end.
            if (std::find(log.begin(), log.end(), WaitLine) == log.end())
                return G_SOURCE_CONTINUE;
            Screenshot("forms-gtk-dialog-run.png");
            gtk_window_close(GTK_WINDOW(op.Dialog));  // the close box, during the wait
            op.Next();
            return G_SOURCE_CONTINUE;
        }
        case 3:  // held back until the run's end
            if (op.InPhase() < 1000)
                return G_SOURCE_CONTINUE;
            // A second after the close request the same window must still be up.
            op.OpenAfterClose = OpenDialog() == op.Dialog;
            // The log cannot be empty here, since phase 2 found the wait line in it.
            op.EndedBeforeClose = LogLines(Text(op.C(CtlMemoResult))).back() == EndLine;
            op.Next();
            return G_SOURCE_REMOVE;
        default:
            return G_SOURCE_REMOVE;
    }
}

// First, before anything in this process has opened a display.
TEST(FormsGtk, WithoutADisplayNothingIsShownOrLoaded) {
    // Copied into a string, because the pointer from getenv need not outlive the unsetenv below.
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ASSERT_FALSE(display.empty()) << "run under xvfb-run";
    unsetenv("DISPLAY");
    {
        THost host;
        ASSERT_TRUE(host.Load());
        const auto start = Clock::now();
        // 0 says that no dialog was shown; the tests that do show one expect -1.
        EXPECT_EQ(host.Properties(0), 0);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
        EXPECT_FALSE(DialogModuleMapped());
        // Nor may the attempt have opened a display in this process.
        EXPECT_EQ(gdk_display_get_default(), nullptr);
    }
    // The later tests initialise GTK and need the display back.
    setenv("DISPLAY", display.c_str(), 1);
}

TEST(FormsGtk, AFullRunOverTheHostWindowAndACloseHeldBackToItsEnd) {
    // gtk_init_check reports a missing display, where gtk_init would end the process.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The layout check counts on these 10 points for its scale and its label font.
    SetDesktopFont("WenQuanYi Zen Hei 10");
    kestrane::test::TVirtualPrinter printer;
    // Set before the library is loaded, so that the port already leads to the virtual printer when
    // the run opens it.
    setenv(("VASTREL_COM" + std::to_string(Port)).c_str(), printer.Path().c_str(), 1);

    TOperator op;
    op.Host = HostWindow();
    THost host;
    ASSERT_TRUE(host.Load());
    // Installed first, because the next call blocks until the dialog is gone; op stays on the
    // stack for all that time.
    const guint timer = g_timeout_add(50, &FullRunTick, &op);
    const auto start = Clock::now();
    EXPECT_EQ(host.Properties(int32_t(GDK_WINDOW_XID(gtk_widget_get_window(op.Host)))), -1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (op.Phase < 4)
        g_source_remove(timer);
    std::cout << "dialog open for " << took.count() << " ms\n";

    for (const std::string& f : op.Failures)
        ADD_FAILURE() << f;
    EXPECT_TRUE(op.SawDisabled) << "btnTest was not disabled with its grey picture";
    EXPECT_TRUE(op.OpenAfterClose) << "the close was not held back during the run";
    EXPECT_FALSE(op.EndedBeforeClose);
    const TLog log = LogLines(op.FinalLog);
    // Empty if the memo's "destroy" never reached the handler; back() below needs at least one
    // line.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), EndLine);
    for (const std::string& problem : CheckSuccessLog(log, Port))
        ADD_FAILURE() << problem << "\n" << op.FinalLog;
    size_t copies = 0;
    const std::string printed = printer.Transcript();
    // Counts the sixth line of the test text, which stands once in each copy; stepping one byte on
    // keeps the search from finding the same place again.
    for (size_t at = 0; (at = printed.find(TestTextLines[5], at)) != std::string::npos; ++at)
        ++copies;
    EXPECT_EQ(copies, size_t(TestJobCount));

    gtk_widget_destroy(op.Host);
    // The dialog's module stays (GTK cannot be unloaded); the library goes.
    host.Unload();
    // Must hold although the dialog's module stays mapped, so the module may not keep the library
    // in the process.
    EXPECT_FALSE(THost::LibraryMapped());
    EXPECT_TRUE(DialogModuleMapped());
}

struct TQuickClose {
    GtkWidget* Dialog = nullptr;
    GdkRectangle Frame{};
    // Starts at 1 so that the expected 0 can come from the tick alone.
    Window Owner = 1;
    std::string LabelFont;
};

// Takes its measurements at the first sight of the dialog and then closes it. The close comes
// last, since the widgets may be gone after it; no run is under way to hold it back.
gboolean QuickCloseTick(gpointer data) {
    auto& q = *static_cast<TQuickClose*>(data);
    if ((q.Dialog = OpenDialog()) == nullptr)
        return G_SOURCE_CONTINUE;
    q.Frame = Frame(q.Dialog);
    q.Owner = TransientFor(q.Dialog);
    PangoFontDescription* font = nullptr;
    GtkStyleContext* style = gtk_widget_get_style_context(Control(q.Dialog, CtlLabel1));
    gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
    gchar* name = pango_font_description_to_string(font);
    q.LabelFont = name;
    g_free(name);
    pango_font_description_free(font);
    gtk_window_close(GTK_WINDOW(q.Dialog));
    return G_SOURCE_REMOVE;
}

// Loaded again after a dialog was shown: the module and GTK are reused, the font is the
// desktop's of now. A window that is gone centres the dialog over the work area.
TEST(FormsGtk, AgainAfterReloadOverAWindowThatIsGone) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    SetDesktopFont("WenQuanYi Zen Hei 12");
    GtkWidget* gone = HostWindow();
    // Read while the window exists, as a destroyed widget has no GdkWindow to ask.
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(gone));
    gtk_widget_destroy(gone);
    // Makes sure the server has destroyed the window, so that the id really names nothing when it
    // is passed on.
    gdk_display_sync(gdk_display_get_default());

    THost host;
    ASSERT_TRUE(host.Load());
    TQuickClose q;
    g_timeout_add(50, &QuickCloseTick, &q);
    // An id that names no window must not keep the dialog from opening.
    EXPECT_EQ(host.Properties(int32_t(xid)), -1);
    EXPECT_EQ(q.Owner, Window(0));
    EXPECT_EQ(q.LabelFont, "WenQuanYi Zen Hei 12");
    GdkDisplay* display = gdk_display_get_default();
    // A display need not have a primary monitor; the first one then stands in.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0),
                             &area);
    EXPECT_NEAR(q.Frame.x + q.Frame.width / 2, area.x + area.width / 2, 1);
    EXPECT_NEAR(q.Frame.y + q.Frame.height / 2, area.y + area.height / 2, 1);
    host.Unload();
    EXPECT_FALSE(THost::LibraryMapped());
}

}  // namespace
}  // namespace kestrane::forms::test
