// The base of the library's forms: the shared message font, and centring over a window. The
// toolkit-free arithmetic is in FormLogic.h; the Win32 form classes in frmBase_win32.h.
#pragma once

namespace kestrane::forms {

// Library unload, once: releases the shared message font if a form ever created it.
void FreeMessageFont();

}  // namespace kestrane::forms
