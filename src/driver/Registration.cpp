#include "driver/Registration.h"

#include "rtl/LibraryGlobal.h"

namespace kestrane {

namespace {
constinit rtl::TLibraryGlobal<TDriver> GDriver;
}  // namespace

TDriver& Driver() {
    return GDriver.Get();
}

bool DriverUnload() {
    TDriver* driver = GDriver.Find();
    if (driver == nullptr)
        return true;
    if (!driver->Unload())
        return false;  // a worker may still reach it
    GDriver.Free();
    return true;
}

}  // namespace kestrane
