/*
 * Builds a line from runs of equally styled text and reads it back as plain text.
 */
#include "Receipt.h"

namespace vprinter {

std::string Line::Text() const {
    std::string all;
    for (const Run& run : runs) {
        all += run.text;
    }
    return all;
}

void AppendToLine(Line& line, const std::string& utf8, Colour colour, bool doubleHeight) {
    // Only the last run is compared: black, red, black gives three runs.
    if (!line.runs.empty() && line.runs.back().colour == colour &&
        line.runs.back().doubleHeight == doubleHeight) {
        line.runs.back().text += utf8;
        return;
    }
    line.runs.push_back(Run{utf8, colour, doubleHeight});
}

}  // namespace vprinter
