#include "Kestrane.h"

#include "driver/JobComposition.h"

namespace kestrane {

void LibraryLoad() {}

void LibraryUnload() { FreeComposeBuffer(); }

}  // namespace kestrane
