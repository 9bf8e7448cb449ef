#include "common/TSyncHelper.h"

#include "rtl/LibraryGlobal.h"

namespace kestrane {

namespace {
// Made and freed on the owner thread only (load, unload).
constinit rtl::TLibraryGlobal<TSyncHelper> GHelper;
}  // namespace

TSyncHelper* SyncHelper() {
    return GHelper.Find();
}

void CreateSyncHelper() {
    try {
        GHelper.Get();
    } catch (...) {
        GHelper.Free();
    }
}

void FreeSyncHelper() {
    GHelper.Free();
}

}  // namespace kestrane
