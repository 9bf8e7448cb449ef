#include "common/TSyncHelper.h"

namespace kestrane {

namespace {
// Set and reset on the owner thread only (load, unload). A plain pointer: at process exit
// static destructors run before the library's unload, while workers may still ask for steps.
TSyncHelper* g_helper = nullptr;
}  // namespace

TSyncHelper* SyncHelper() {
    return g_helper;
}

void CreateSyncHelper() {
    try {
        g_helper = new TSyncHelper;
    } catch (...) {
        g_helper = nullptr;
    }
}

void FreeSyncHelper() {
    delete g_helper;
    g_helper = nullptr;
}

}  // namespace kestrane
