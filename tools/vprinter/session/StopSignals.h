// SIGTERM, SIGINT and SIGHUP as a readable descriptor (signalfd), so the event loop ends
// through its normal path and the link and FIFO are removed. The signals are blocked rather
// than caught: a handler could run just before the loop goes to sleep in poll and leave it
// asleep (seen under ThreadSanitizer, which defers handlers). SIGPIPE is ignored: a
// controller that stops reading stdout must not kill the printer mid-write.
#pragma once

#include <signal.h>

#include "line/Fd.h"

namespace vprinter {

class TStopSignals {
  public:
    TStopSignals();  // blocks the signals for the (single-threaded) process
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    int Get() const { return FFd.Get(); }
    // The signal that came (0 if none), taken off the queue so it is not delivered again
    // when the mask is restored.
    int Take();

  private:
    sigset_t FPrevious{};
    TFd FFd;
};

}  // namespace vprinter
