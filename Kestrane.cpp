#include "Kestrane.h"

#include "driver/JobComposition.h"
#include "driver/TJobList.h"

namespace kestrane {

void LibraryLoad() {}

void LibraryUnload() {
    FreeJobList();  // with every job still in it, no events
    FreeComposeBuffer();
}

}  // namespace kestrane
