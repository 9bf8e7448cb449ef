#include "forms/gtk/TBaseForm_gtk.h"

#include <algorithm>
#include <cmath>

#include "forms/model/PrnPropertyLayout.h"
#include "forms/gtk/X11Window_gtk.h"

namespace kestrane::forms::gtk {

namespace {

// The design's text height: a 12-pixel font at 96 dpi.
constexpr double DesignTextHeight = 12;
// GTK's own default when the desktop names no font.
constexpr char ToolkitDefaultFont[] = "Sans 10";

PangoFontDescription* GMessageFont = nullptr;

double ScreenDpi(GdkScreen* screen) {
    const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
    return dpi > 0 ? dpi : DesignDpi;
}

// The font's character height in pixels on this screen.
double FontPixels(const PangoFontDescription* font, double dpi) {
    const double size = double(pango_font_description_get_size(font)) / PANGO_SCALE;
    if (size <= 0)
        return DesignTextHeight;
    return pango_font_description_get_size_is_absolute(font) ? size : size * dpi / 72;
}

void AddCss(GtkWidget* widget, const std::string& css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), gssize(css.size()), nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// A number for CSS whatever the process' locale says about decimal points.
std::string CssNumber(double value) {
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(text, sizeof text, "%.2f", value);
}

}  // namespace

const PangoFontDescription* MessageFont() {
    if (GMessageFont != nullptr)
        return GMessageFont;
    gchar* name = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-font-name", &name, nullptr);
    GMessageFont = pango_font_description_from_string(
        name != nullptr && *name != '\0' ? name : ToolkitDefaultFont);
    g_free(name);
    if (pango_font_description_get_family(GMessageFont) == nullptr ||
        pango_font_description_get_size(GMessageFont) <= 0) {
        pango_font_description_free(GMessageFont);
        GMessageFont = pango_font_description_from_string(ToolkitDefaultFont);
    }
    return GMessageFont;
}

void FreeMessageFont() {
    if (GMessageFont == nullptr)
        return;
    pango_font_description_free(GMessageFont);
    GMessageFont = nullptr;
}

TRect32 GetWorkArea(GdkDisplay* display) {
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return {0, 0, 0, 0};
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    if (r.width <= 0 || r.height <= 0)
        gdk_monitor_get_geometry(monitor, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

void ProcessMessages() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

TBaseForm::TBaseForm(const char* name, const std::string& caption, int clientWidth,
                     int clientHeight) {
    // The layout follows the font: a desktop font taller than the design's 12 pixels widens
    // every control with it, and never shrinks below the design at this screen's dpi.
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = ScreenDpi(screen);
    const double byFont = DesignDpi * FontPixels(MessageFont(), dpi) / DesignTextHeight;
    FDpi = int(std::lround(std::max(dpi, byFont)));

    FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(FWindow, name);
    gtk_window_set_title(GTK_WINDOW(FWindow), caption.c_str());
    FFixed = gtk_fixed_new();
    gtk_widget_set_size_request(FFixed, Scale(clientWidth), Scale(clientHeight));
    gtk_container_add(GTK_CONTAINER(FWindow), FFixed);
    gtk_widget_show(FFixed);
}

TBaseForm::~TBaseForm() {
    if (FWindow != nullptr)
        gtk_widget_destroy(FWindow);
    if (FOwner != nullptr)
        g_object_unref(FOwner);
    // The host's loop may not be GTK's: the window must leave the screen now.
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

int TBaseForm::Scale(int designPixels) const {
    return ScaleToDpi(designPixels, FDpi);
}

void TBaseForm::Place(GtkWidget* control, int left, int top, int width, int height) {
    gtk_widget_set_size_request(control, Scale(width), Scale(height));
    // Shown now (the window itself is not yet), so that it can be measured before it is.
    gtk_widget_show_all(control);
    gtk_fixed_put(GTK_FIXED(FFixed), control, Scale(left), Scale(top));
    FPlacements.push_back({control, top, height});
}

void TBaseForm::ArrangeControls() {
    for (const TPlacement& p : FPlacements) {
        int needed = 0;
        gtk_widget_get_preferred_height(p.Control, &needed, nullptr);
        const int designed = Scale(p.Height);
        int top = Scale(p.Top);
        if (needed > designed)
            top = int(std::lround((p.Top + p.Height / 2.0) * FDpi / DesignDpi)) - needed / 2;
        int left = 0;
        gtk_container_child_get(GTK_CONTAINER(FFixed), p.Control, "x", &left, nullptr);
        gtk_fixed_move(GTK_FIXED(FFixed), p.Control, left, top);
    }
}

bool TBaseForm::SetOwner(uint32_t xid) {
    GdkWindow* owner = ForeignWindow(xid);
    if (owner == nullptr)
        return false;
    if (FOwner != nullptr)
        g_object_unref(FOwner);
    FOwner = owner;
    gtk_widget_realize(FWindow);
    gdk_window_set_transient_for(gtk_widget_get_window(FWindow), FOwner);
    return true;
}

void TBaseForm::CenterOnWindow(uint32_t xid) {
    TRect32 area{};
    if (GdkWindow* window = ForeignWindow(xid)) {
        GdkRectangle r{};
        gdk_window_get_frame_extents(window, &r);
        g_object_unref(window);
        area = {r.x, r.y, r.x + r.width, r.y + r.height};
    } else {
        area = GetWorkArea(gtk_widget_get_display(FWindow));
    }
    // The size it will have: a fixed-size window is as large as its content asks (a hidden
    // window itself asks for nothing yet).
    ArrangeControls();
    GtkRequisition size{};
    gtk_widget_get_preferred_size(FFixed, &size, nullptr);
    const TPoint32 p = CenterInRect(area, size.width, size.height);
    gtk_window_move(GTK_WINDOW(FWindow), p.X, p.Y);
}

void TBaseForm::ApplyMessageFont() {
    // Font attributes inherit down the style tree, so the window's font is every control's.
    const PangoFontDescription* font = MessageFont();
    std::string css = "window { font-family: \"";
    css += pango_font_description_get_family(font);
    css += "\"; font-size: ";
    css += CssNumber(double(pango_font_description_get_size(font)) / PANGO_SCALE);
    css += pango_font_description_get_size_is_absolute(font) ? "px" : "pt";
    css += "; font-weight: " + std::to_string(int(pango_font_description_get_weight(font)));
    switch (pango_font_description_get_style(font)) {
        case PANGO_STYLE_ITALIC:
            css += "; font-style: italic";
            break;
        case PANGO_STYLE_OBLIQUE:
            css += "; font-style: oblique";
            break;
        default:
            css += "; font-style: normal";
            break;
    }
    css += "; }";
    AddCss(FWindow, css);
}

void TBaseForm::FormCreate() {
    ApplyMessageFont();
}

void TBaseDialogForm::SetTabOrder(std::vector<GtkWidget*> controls, GtkWidget* initial) {
    FTabOrder = std::move(controls);
    FInitialControl = initial;
    GtkWindow* window = GTK_WINDOW(Window());
    // A fixed dialog frame: no sizing, and only the close box.
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(window, TRUE);
    g_signal_connect(Window(), "delete-event", G_CALLBACK(&OnDelete), this);
    g_signal_connect(Window(), "key-press-event", G_CALLBACK(&OnKeyPress), this);
}

void TBaseDialogForm::WatchComposition(GtkWidget* textView) {
    g_signal_connect(textView, "preedit-changed", G_CALLBACK(&OnPreedit), this);
}

GtkWidget* TBaseDialogForm::ActiveControl() const {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(Window()));
    if (focus == nullptr)
        return nullptr;
    for (GtkWidget* c : FTabOrder)
        if (focus == c || gtk_widget_is_ancestor(focus, c))
            return c;
    return nullptr;
}

void TBaseDialogForm::SelectNext(bool forward) {
    const GtkWidget* active = ActiveControl();
    std::vector<TTabStop> stops;
    int index = -1;
    for (GtkWidget* c : FTabOrder) {
        if (c == active)
            index = int(stops.size());
        stops.push_back(
            {true, gtk_widget_is_visible(c) != FALSE, gtk_widget_is_sensitive(c) != FALSE});
    }
    const int next = NextTabStop(stops, index, forward);
    if (next >= 0)
        gtk_widget_grab_focus(FTabOrder[size_t(next)]);
}

void TBaseDialogForm::KeyPress(char& key) {
    const TKeyPreview preview = DialogKeyPress(key, ActiveControl() != nullptr);
    key = preview.Key;
    if (preview.MoveFocus)
        SelectNext(true);
}

void TBaseDialogForm::Close() {
    if (CloseQuery())
        FModalDone = true;
}

void TBaseDialogForm::ShowModal() {
    if (FInitialControl != nullptr)
        gtk_widget_grab_focus(FInitialControl);
    FModalDone = false;
    ArrangeControls();
    gtk_widget_show_all(Window());
    while (!FModalDone)
        gtk_main_iteration();
    gtk_widget_hide(Window());
}

gboolean TBaseDialogForm::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    // The window is never destroyed by GTK itself: the form ends its modal loop and goes.
    static_cast<TBaseDialogForm*>(self)->Close();
    return TRUE;
}

gboolean TBaseDialogForm::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* form = static_cast<TBaseDialogForm*>(self);
    const guint other = GDK_CONTROL_MASK | GDK_MOD1_MASK;
    switch (event->keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
        case GDK_KEY_ISO_Left_Tab:
            if ((event->state & other) != 0)
                return FALSE;
            form->SelectNext(event->keyval != GDK_KEY_ISO_Left_Tab &&
                             (event->state & GDK_SHIFT_MASK) == 0);
            return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: {
            // An input method that is composing takes Enter to end its composition.
            if (form->FComposing)
                return FALSE;
            char key = CarriageReturn;
            form->KeyPress(key);
            return key == 0 ? TRUE : FALSE;
        }
        default:
            return FALSE;
    }
}

void TBaseDialogForm::OnPreedit(GtkWidget*, gchar* preedit, gpointer self) {
    static_cast<TBaseDialogForm*>(self)->FComposing = preedit != nullptr && *preedit != '\0';
}

}  // namespace kestrane::forms::gtk
