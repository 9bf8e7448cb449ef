#include "decoder/ReceiptBuilder.h"

namespace vprinter {

TTicket& TReceiptBuilder::Open() {
    if (FTickets.empty() || FTickets.back().Cut) {
        FTickets.emplace_back();
    }
    return FTickets.back();
}

void TReceiptBuilder::Apply(const TEvent& event) {
    if (const auto* printed = std::get_if<TPrintedLine>(&event)) {
        Open().Lines.push_back(printed->Line);
    } else if (std::holds_alternative<TCutEvent>(event)) {
        // A cut with nothing printed since the last one still cuts off an empty piece.
        Open().Cut = true;
    }
}

}  // namespace vprinter
