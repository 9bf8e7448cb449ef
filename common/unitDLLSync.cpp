#include "common/unitDLLSync.h"

#include <memory>

namespace kestrane {

namespace {
// Set and reset on the owner thread only (load, unload).
std::unique_ptr<TSyncHelper> g_helper;
}  // namespace

TSyncHelper* SyncHelper() {
    return g_helper.get();
}

void CreateSyncHelper() {
    try {
        g_helper = std::make_unique<TSyncHelper>();
    } catch (...) {
        g_helper.reset();
    }
}

void FreeSyncHelper() {
    g_helper.reset();
}

}  // namespace kestrane
