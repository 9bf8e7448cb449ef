// How soon a committed ticket starts: CommitJob to the "ue_getjob" the host receives, for
// tickets committed at random moments to an idle ready printer while the host dispatches
// promptly. Portable: the same measurement runs natively and under Wine (kestrane-wakebench).
#pragma once

#include "Table.h"

namespace kestrane::bench {

// Prints to the printers on COM1 (a serial line) and COM2 (a network printer), which the rig
// provides.
void RunWakeBenchmark(TTable& table, int tickets);

}  // namespace kestrane::bench
