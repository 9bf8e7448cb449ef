// The library's face of the operator dialog: the shared message font. The
// toolkit-free arithmetic is in FormLogic.h; the Win32 form classes in
// forms/win32/TBaseForm_win32.h.
#pragma once

namespace kestrane::forms {

// Library unload, once: releases the shared message font if a form ever created it.
void FreeMessageFont();

}  // namespace kestrane::forms
