#include "driver/Registration.h"

#include "rtl/LibraryGlobal.h"

namespace kestrane {

namespace {
constinit rtl::TLibraryGlobal<TDriver> g_driver;
}  // namespace

TDriver& Driver() {
    return g_driver.Get();
}

bool DriverUnload() {
    TDriver* driver = g_driver.Find();
    if (driver == nullptr)
        return true;
    if (!driver->Unload())
        return false;  // a worker may still reach it
    g_driver.Free();
    return true;
}

}  // namespace kestrane
