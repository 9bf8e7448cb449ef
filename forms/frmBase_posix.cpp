#include "forms/frmBase.h"

namespace kestrane::forms {

// No form of ours exists on Linux yet, so there is no font to release.
void FreeMessageFont() {}

}  // namespace kestrane::forms
