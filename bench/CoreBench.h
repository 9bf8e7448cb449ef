// In-process measurements on the driver's objects (kestrane_core): the ESC/POS encoder beside
// a plain copy of its output, and the job list's operations at several queue lengths.
#pragma once

#include "Table.h"

namespace kestrane::bench {

void RunCoreBenchmarks(TTable& table, bool quick);

}  // namespace kestrane::bench
