// Unload of the shared object: the driver that uses it has stopped its callers by then (it is
// finalised first, as it depends on us).
#include "TPortTable.h"

namespace {
__attribute__((destructor)) void VastrelOnUnload() {
    vastrel::FreePorts();
}
}  // namespace
