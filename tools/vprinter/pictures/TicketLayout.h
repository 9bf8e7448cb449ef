// How a ticket lies on the paper, whatever draws it (the PNG of cairo, the SVG of the Windows
// build): characters in columns, rows with their heights, the torn edge of a cut. The numbers
// are those of TicketPicture.h.
#pragma once

#include <string>
#include <vector>

#include "decoder/Receipt.h"
#include "pictures/TicketPicture.h"

namespace vprinter {

inline constexpr int PrintAreaLeft = (PaperWidthPx - Columns * ColumnWidthPx) / 2;
inline constexpr int LineGapPx = 10;
inline constexpr int TopMarginPx = 16;
inline constexpr int BottomMarginPx = 24;
inline constexpr int TearDepthPx = 10;  // how far the torn edge wanders below the paper's end
inline constexpr double FontPx = 22.0;

struct TCell {
    std::string Utf8;  // one character
    int Columns = 1;
    TColour Colour = TColour::Black;
    bool Tall = false;
};

struct TRow {
    std::vector<TCell> Cells;
    bool Tall = false;
    int Height() const { return (Tall ? 2 : 1) * CharHeightPx + LineGapPx; }
};

// Splits UTF-8 into characters; a byte that starts no valid sequence becomes U+FFFD, and so
// does a control character, which the printer would not have put on paper as text.
std::vector<std::string> Characters(const std::string& text);

// The printed lines as rows of at most Columns columns.
std::vector<TRow> LayOut(const TTicket& ticket);

// A torn edge that looks the same on every run of the printer, so pictures can be compared:
// one offset below the paper's end every 6 px, from the right edge to the left.
std::vector<double> TearOffsets();

}  // namespace vprinter
