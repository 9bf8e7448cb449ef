#include "forms/X11Window_gtk.h"

#include <gdk/gdkx.h>

namespace kestrane::forms::gtk {

GdkWindow* ForeignWindow(uint32_t xid) {
    GdkDisplay* display = gdk_display_get_default();
    if (xid == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    // GDK asks the server for the window's attributes; a BadWindow lands in the trap.
    gdk_x11_display_error_trap_push(display);
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, Window(xid));
    gdk_x11_display_error_trap_pop_ignored(display);
    return window;
}

}  // namespace kestrane::forms::gtk
