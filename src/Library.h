// Library load and unload, called by the platform's entry (DllMain, or the shared object's
// constructor and destructor) on the loading thread.
#pragma once

namespace kestrane {

void LibraryLoad();
void LibraryUnload();

}  // namespace kestrane
