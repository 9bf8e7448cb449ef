// SIGTERM, SIGINT and SIGHUP as a readable descriptor (signalfd), so the event loop ends
// through its normal path and the link and FIFO are removed. The signals are blocked rather
// than caught: a handler could run just before the loop goes to sleep in poll and leave it
// asleep (seen under ThreadSanitizer, which defers handlers). SIGPIPE is ignored: a
// controller that stops reading stdout must not kill the printer mid-write.
#pragma once

#include <signal.h>

#include "Fd.h"

namespace vprinter {

class StopSignals {
  public:
    StopSignals();  // blocks the signals for the (single-threaded) process
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Get() const { return fd_.Get(); }
    // The signal that came (0 if none), taken off the queue so it is not delivered again
    // when the mask is restored.
    int Take();

  private:
    sigset_t previous_{};
    Fd fd_;
};

}  // namespace vprinter
