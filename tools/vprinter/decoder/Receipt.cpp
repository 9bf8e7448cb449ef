/*
 * Builds up a printed line as runs of equal colour and height, and joins their text again on
 * request.
 */
#include "decoder/Receipt.h"

namespace vprinter {

std::string TLine::Text() const {
    std::string all;
    for (const TRun& run : Runs) {
        all += run.Text;
    }
    return all;
}

void AppendToLine(TLine& line, const std::string& utf8, TColour colour, bool doubleHeight) {
    // Only the last run is compared, which keeps printing order.
    if (!line.Runs.empty() && line.Runs.back().Colour == colour &&
        line.Runs.back().DoubleHeight == doubleHeight) {
        line.Runs.back().Text += utf8;
        return;
    }
    line.Runs.push_back(TRun{utf8, colour, doubleHeight});
}

}  // namespace vprinter
