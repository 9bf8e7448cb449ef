// Shared object entry: dlopen runs the constructor on the loading thread, dlclose (or process
// exit) the destructor.
#include "Library.h"

namespace {

__attribute__((constructor)) void KestraneOnLoad() {
    kestrane::LibraryLoad();
}
__attribute__((destructor)) void KestraneOnUnload() {
    kestrane::LibraryUnload();
}

}  // namespace
