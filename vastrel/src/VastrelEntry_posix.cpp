// Unload of the shared object, at dlclose or at process exit. At exit the system runs the
// finalisers in an order of its own: when a host took this library in before the driver, ours
// may run first, while the driver's workers are still inside calls. FinishPorts aborts those,
// and makes every later call (the driver's finaliser closing its ports) fail at once.
#include "TPortTable.h"

namespace {
__attribute__((destructor)) void VastrelOnUnload() {
    vastrel::FinishPorts();
}
}  // namespace
