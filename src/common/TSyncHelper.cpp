#include "common/TSyncHelper.h"

#include "rtl/LibraryGlobal.h"

namespace kestrane {

namespace {
// Made and freed on the owner thread only (load, unload).
constinit rtl::TLibraryGlobal<TSyncHelper> g_helper;
}  // namespace

TSyncHelper* SyncHelper() {
    return g_helper.Find();
}

void CreateSyncHelper() {
    try {
        g_helper.Get();
    } catch (...) {
        g_helper.Free();
    }
}

void FreeSyncHelper() {
    g_helper.Free();
}

}  // namespace kestrane
