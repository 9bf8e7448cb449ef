#include "Kestrane.h"

#include "common/unitDLLSync.h"
#include "driver/JobComposition.h"
#include "driver/TJobList.h"

namespace kestrane {

void LibraryLoad() {
    // First: the thread that loads us becomes the owner thread, and the dispatcher exists
    // before anything could ask it for a step.
    CreateSyncHelper();
}

void LibraryUnload() {
    FreeJobList();  // with every job still in it, no events
    FreeComposeBuffer();
    // Last: it fails whatever request is still waiting, then takes its hook and window away.
    FreeSyncHelper();
}

}  // namespace kestrane
