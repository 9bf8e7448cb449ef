#include "forms/frmBase.h"

#include "forms/DialogModule_gtk.h"

namespace kestrane::forms {

// The font belongs to the dialog module, which outlives us; a library that never showed a
// dialog has not loaded the module and releases nothing.
void FreeMessageFont() {
    if (const auto free = reinterpret_cast<TKestraneFreeDialogFont>(
            DialogModuleEntry(FreeDialogFontEntry, false)))
        free();
}

}  // namespace kestrane::forms
