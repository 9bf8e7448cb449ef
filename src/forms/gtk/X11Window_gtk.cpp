#include "forms/gtk/X11Window_gtk.h"

#include <gdk/gdkx.h>

namespace kestrane::forms::gtk {

GdkWindow* ForeignWindow(uint32_t xid) {
    GdkDisplay* display = gdk_display_get_default();
    if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    // The server is asked, not GDK's table of windows, which may still hold one of this
    // process that is gone; a BadWindow lands in the trap.
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const bool exists =
        XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), Window(xid), &attributes) != 0;
    GdkWindow* window =
        exists ? gdk_x11_window_foreign_new_for_display(display, Window(xid)) : nullptr;
    gdk_x11_display_error_trap_pop_ignored(display);
    if (window != nullptr && gdk_window_is_destroyed(window)) {
        g_object_unref(window);
        window = nullptr;
    }
    return window;
}

}  // namespace kestrane::forms::gtk
