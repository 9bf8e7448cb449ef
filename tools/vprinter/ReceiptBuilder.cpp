#include "ReceiptBuilder.h"

namespace vprinter {

Ticket& ReceiptBuilder::Open() {
    if (tickets_.empty() || tickets_.back().cut) {
        tickets_.emplace_back();
    }
    return tickets_.back();
}

void ReceiptBuilder::Apply(const Event& event) {
    if (const auto* printed = std::get_if<PrintedLine>(&event)) {
        Open().lines.push_back(printed->line);
    } else if (std::holds_alternative<CutEvent>(event)) {
        // A cut with nothing printed since the last one still cuts off an empty piece.
        Open().cut = true;
    }
}

}  // namespace vprinter
