// Collects the decoder's events into tickets: the model a picture of the receipt is drawn from.
#pragma once

#include <vector>

#include "decoder/Decoder.h"
#include "decoder/Receipt.h"

namespace vprinter {

class TReceiptBuilder {
  public:
    void Apply(const TEvent& event);

    // Every ticket so far; the last one is open (not cut) unless nothing followed the last cut,
    // in which case there is no open ticket.
    const std::vector<TTicket>& Tickets() const { return FTickets; }

  private:
    TTicket& Open();

    std::vector<TTicket> FTickets;
};

}  // namespace vprinter
