/*
 * Builds the transcript's text forms: bytes as two-digit hex, printed lines with markers for
 * style, and unknown bytes in brackets.
 */
#include "TranscriptFormat.h"

#include <cstdio>

namespace vprinter {

std::string FormatHex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
    return text;
}

std::string FormatLine(const Line& line) {
    std::string out;
    // Each line starts as black and single height, so markers appear only at a change: a red A and
    // a black B give [red]A[black]B.
    Colour colour = Colour::kBlack;
    bool doubleHeight = false;
    for (const Run& run : line.runs) {
        if (run.colour != colour) {
            out += run.colour == Colour::kRed ? "[red]" : "[black]";
            colour = run.colour;
        }
        if (run.doubleHeight != doubleHeight) {
            out += run.doubleHeight ? "[2h]" : "[1h]";
            doubleHeight = run.doubleHeight;
        }
        out += run.text;
    }
    return out;
}

std::string FormatUnknown(std::span<const std::uint8_t> bytes) {
    // With no bytes the result is just [unknown].
    std::string out = "[unknown";
    for (std::uint8_t byte : bytes) {
        out += ' ';
        out += FormatHex(byte);
    }
    return out + "]";
}

}  // namespace vprinter
