/*
 * Turns printed lines and unknown bytes into transcript text, marking a change of colour or height
 * just before the run that brings it.
 */
#include "decoder/TranscriptFormat.h"

#include <cstdio>

namespace vprinter {

std::string FormatHex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return text;
}

std::string FormatLine(const TLine& line) {
    std::string out;
    // Tracks the state the marks have announced so far: black A, red B, black C gives
    // "A[red]B[black]C", with colour marked before height.
    TColour colour = TColour::Black;
    bool doubleHeight = false;
    for (const TRun& run : line.Runs) {
        if (run.Colour != colour) {
            out += run.Colour == TColour::Red ? "[red]" : "[black]";
            colour = run.Colour;
        }
        if (run.DoubleHeight != doubleHeight) {
            out += run.DoubleHeight ? "[2h]" : "[1h]";
            doubleHeight = run.DoubleHeight;
        }
        out += run.Text;
    }
    return out;
}

std::string FormatUnknown(std::span<const std::uint8_t> bytes) {
    std::string out = "[unknown";
    for (std::uint8_t byte : bytes) {
        out += ' ';
        out += FormatHex(byte);
    }
    return out + "]";
}

}  // namespace vprinter
