// The library's face of the operator dialog: the shared message font. The
// toolkit-free arithmetic is in FormLogic.h; the Win32 form classes in
// forms/win32/TBaseForm_win32.h.
#pragma once

#include <cstdint>

namespace kestrane::forms {

// Shows the property and test dialog modally over the host's window (HWND on Windows, an X11
// window id on Linux; 0: none), on the owner thread. True once it has been closed; false when
// it could not be shown (one already open, no display, no dialog module). May throw.
bool ShowPropertiesDialog(int32_t window);

// Library unload, once: releases the shared message font if a form ever created it.
void FreeMessageFont();

}  // namespace kestrane::forms
