// The host's X11 window as a GdkWindow. Kept apart because Xlib's macros (KeyPress, None,
// Status ...) must not meet the forms' own names.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace kestrane::forms::gtk {

// A new reference to the window xid of the default display, or null when xid is 0, names no
// window, or the display is not an X11 one. The X error of a bad id is trapped, never fatal.
GdkWindow* ForeignWindow(uint32_t xid);

}  // namespace kestrane::forms::gtk
