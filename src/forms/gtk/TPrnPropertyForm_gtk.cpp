/*
 * Builds the dialog's widgets from the layout table, carries out the model's view calls on them,
 * and passes button clicks and host queue activity back. The constructor creates the widgets
 * before FormCreate starts the model, so view calls find them in place; the destructor stops the
 * model before it drops the queue watch and the pictures. The model waits through Delay, which
 * serves GTK events and the host's queue meanwhile, so handlers of this form can run while a model
 * call is still on the stack.
 */
#include "forms/gtk/TPrnPropertyForm_gtk.h"

#include <glib-unix.h>

#include "forms/model/ButtonGlyph.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::gtk {

namespace {

// The picture with magenta made transparent.
GdkPixbuf* CreateGlyphPixbuf() {
    const TGlyphBitmap glyph = TestButtonGlyph();
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, TGlyphBitmap::Width, TGlyphBitmap::Height);
    if (pixbuf == nullptr)
        return nullptr;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < TGlyphBitmap::Height; ++y) {
        for (int x = 0; x < TGlyphBitmap::Width; ++x) {
            const TRgb c = glyph.At(x, y);
            // Rows may be padded, so the row offset comes from the stride, not from Width * 4; the
            // 4 is RGB plus alpha.
            guchar* p = pixels + y * stride + x * 4;
            p[0] = c.R;
            p[1] = c.G;
            p[2] = c.B;
            p[3] = c == GlyphTransparent ? 0 : 255;
        }
    }
    return pixbuf;
}

// Microseconds cut down to 32-bit milliseconds. The value wraps to 0 after about 49.7 days, so
// only the unsigned difference of two ticks is meaningful.
uint32_t MonotonicTick() {
    return uint32_t(uint64_t(g_get_monotonic_time()) / 1000u);
}

// Gives back two widgets: the scroller is returned for placing on the form, while the text view
// inside it goes out through textView for naming, focus and text.
GtkWidget* Memo(GtkWidget** textView, const char* name) {
    *textView = gtk_text_view_new();
    gtk_widget_set_name(*textView, name);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(*textView), GTK_WRAP_NONE);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroller), *textView);
    return scroller;
}

std::string BufferText(GtkWidget* textView) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The result is a new allocation that has to be released with g_free once copied.
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

}  // namespace

TPrnPropertyForm::TPrnPropertyForm(ITestLibrary& library, const TKestraneDialogHost& host)
    : TBaseDialogForm("PrnPropertyForm", PropertyFormCaption, PropertyClientWidth,
                      PropertyClientHeight),
      FHost(host),
      FModel(library, *this, [this](uint32_t ms) { Delay(ms); }) {
    CreateControls();
    // Host printers report while the operator only looks at the dialog, too.
    const int fd = FHost.DispatchFd();
    // With a negative descriptor no watch is made and FQueueSource stays 0; the queue is then
    // served only while Delay runs.
    if (fd >= 0)
        FQueueSource = g_unix_fd_add(fd, G_IO_IN, &OnQueueReady, this);
    FormCreate();
}

// FormDestroy comes first, while the widgets and the queue source still exist. The source holds a
// bare pointer to this form, so it must be removed before the object is gone.
TPrnPropertyForm::~TPrnPropertyForm() {
    FormDestroy();
    if (FQueueSource != 0)
        g_source_remove(FQueueSource);
    // These are the form's own references; the image widget keeps its own to the cell it shows,
    // and each cell keeps FGlyph's pixels alive.
    for (GdkPixbuf* cell : FGlyphCells)
        if (cell != nullptr)
            g_object_unref(cell);
    if (FGlyph != nullptr)
        g_object_unref(FGlyph);
}

void TPrnPropertyForm::CreateControls() {
    // Same order as PropertyControls: row i of the table creates the widget stored in fields[i],
    // so a change in one order must be made in the other.
    GtkWidget** const fields[PropertyControlCount] = {&Label1, &cbboxPort,  &Label2, &memoTest,
                                                      &Label3, &memoResult, &btnTest};
    FGlyph = CreateGlyphPixbuf();
    if (FGlyph != nullptr) {
        // The cells share FGlyph's pixels instead of copying them: cell 0 starts at x = 0
        // (enabled), cell 1 at x = 16 (disabled).
        for (int i = 0; i < 2; ++i)
            FGlyphCells[i] = gdk_pixbuf_new_subpixbuf(FGlyph, i * TGlyphBitmap::Cell, 0,
                                                      TGlyphBitmap::Cell, TGlyphBitmap::Cell);
    }
    for (int i = 0; i < PropertyControlCount; ++i) {
        const TControlLayout& c = PropertyControls[i];
        // What goes on the form; it differs from *fields[i] only for a memo, where it is the
        // scroller around the text view.
        GtkWidget* placed = nullptr;
        switch (c.Kind) {
            case TControlKind::Label:
                placed = *fields[i] = gtk_label_new(c.Text);
                gtk_label_set_xalign(GTK_LABEL(placed), 0);
                break;
            case TControlKind::DropDownList:
                placed = *fields[i] = gtk_combo_box_text_new();
                break;
            case TControlKind::Memo:
                placed = Memo(fields[i], c.Name);
                WatchComposition(*fields[i]);
                break;
            case TControlKind::BitmapButton:
                placed = *fields[i] = gtk_button_new_with_label(c.Text);
                if (FGlyphCells[0] != nullptr) {
                    FGlyphImage = gtk_image_new_from_pixbuf(FGlyphCells[0]);
                    gtk_button_set_image(GTK_BUTTON(placed), FGlyphImage);
                    // Without this the desktop's setting for button images could hide the picture.
                    gtk_button_set_always_show_image(GTK_BUTTON(placed), TRUE);
                }
                g_signal_connect(placed, "clicked", G_CALLBACK(&OnTestClicked), this);
                break;
        }
        gtk_widget_set_name(*fields[i], c.Name);
        Place(placed, c.Left, c.Top, c.Width, c.Height);
    }
    // The namespace is spelled out because a plain TestText would find the member function that
    // reads this box.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(memoTest)),
                             forms::TestText("\n").c_str(), -1);

    // TabOrder is used as an index, so the table's values must stay within 0..3; a negative one
    // marks a control that is no tab stop.
    std::vector<GtkWidget*> tabOrder(4, nullptr);
    for (int i = 0; i < PropertyControlCount; ++i)
        if (PropertyControls[i].TabOrder >= 0)
            tabOrder[size_t(PropertyControls[i].TabOrder)] = *fields[i];
    SetTabOrder(tabOrder, *fields[InitiallyActiveControl]);
}

void TPrnPropertyForm::FormCreate() {
    TBaseForm::FormCreate();
    FModel.FormCreate();
}

void TPrnPropertyForm::FormDestroy() {
    FModel.FormDestroy();
}

void TPrnPropertyForm::btnTestClick() {
    // A failure inside the run has already enabled the button again; it must not unwind
    // through GTK's signal emission.
    try {
        FModel.btnTestClick();
    } catch (...) {
    }
}

void TPrnPropertyForm::DrainQueue() {
    FHost.Dispatch();
}

void TPrnPropertyForm::Delay(uint32_t ms) {
    // Events processed here may click, type or close before Delay returns, so a caller must not
    // assume the form's state is unchanged. The queue is drained explicitly, which also covers a
    // host without a descriptor. Sleep steps are converted to microseconds: 5 ms becomes 5000.
    forms::Delay(ms, {&MonotonicTick,
                      [this] {
                          ProcessMessages();
                          DrainQueue();
                      },
                      [](uint32_t step) { g_usleep(gulong(step) * 1000); }});
}

void TPrnPropertyForm::OnTestClicked(GtkButton*, gpointer self) {
    static_cast<TPrnPropertyForm*>(self)->btnTestClick();
}

gboolean TPrnPropertyForm::OnQueueReady(gint, GIOCondition, gpointer self) {
    static_cast<TPrnPropertyForm*>(self)->DrainQueue();
    // Keeps the watch installed; removing it here would leave the destructor with a stale source
    // id.
    return G_SOURCE_CONTINUE;
}

void TPrnPropertyForm::SetPorts(const std::vector<std::string>& names, int selected) {
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(cbboxPort);
    gtk_combo_box_text_remove_all(box);
    for (const std::string& name : names)
        gtk_combo_box_text_append_text(box, name.c_str());
    // An index into names; -1 leaves nothing selected.
    gtk_combo_box_set_active(GTK_COMBO_BOX(cbboxPort), selected);
}

int TPrnPropertyForm::SelectedPort() {
    return gtk_combo_box_get_active(GTK_COMBO_BOX(cbboxPort));
}

std::string TPrnPropertyForm::PortText() {
    // Null when no port is selected, which becomes an empty string.
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(cbboxPort));
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

std::string TPrnPropertyForm::TestText() {
    return BufferText(memoTest);
}

void TPrnPropertyForm::ClearLog() {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(memoResult)), "", 0);
}

void TPrnPropertyForm::AppendLog(const std::string& line) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(memoResult));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    const std::string text = line + "\n";
    gtk_text_buffer_insert(buffer, &end, text.c_str(), gint(text.size()));
    // The newest line in view, as an edit box shows the caret after an insertion.
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    // Scrolling to a mark rather than an iterator lets GTK wait until the new line's height is
    // known.
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(memoResult),
                                       gtk_text_buffer_get_insert(buffer));
}

void TPrnPropertyForm::SetTestEnabled(bool enabled) {
    gtk_widget_set_sensitive(btnTest, enabled ? TRUE : FALSE);
    // The picture is swapped along with the sensitivity; FGlyphImage is null when no picture could
    // be made.
    if (FGlyphImage != nullptr)
        gtk_image_set_from_pixbuf(GTK_IMAGE(FGlyphImage), FGlyphCells[enabled ? 0 : 1]);
}

void TPrnPropertyForm::SetBusy(bool busy) {
    // Before the window is realized it has no GdkWindow, hence no cursor to change.
    GdkWindow* window = Window() != nullptr ? gtk_widget_get_window(Window()) : nullptr;
    if (window == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkCursor* cursor = busy ? gdk_cursor_new_from_name(display, "wait") : nullptr;
    // A null cursor brings back the inherited one. The window takes its own reference, so ours is
    // dropped below.
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr)
        g_object_unref(cursor);
    // The step blocks the main loop: the cursor must reach the display before it does.
    gdk_display_flush(display);
}

}  // namespace kestrane::forms::gtk
