// Windows: the ticket as an SVG file. The geometry is the PNG's (TicketLayout.h); the text is
// left to the browser that shows the page, in the ticket font when it is installed and in
// the system's Chinese fonts otherwise, so nothing here needs a font or a rasteriser.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pictures/Pictures.h"
#include "pictures/TicketLayout.h"
#include "pictures/TicketPicture.h"

namespace vprinter {

const char* const PictureExtension = "svg";

namespace {

constexpr const char* BlackInk = "#1a1a1a";
constexpr const char* RedInk = "#cc0d0d";
constexpr const char* UncutMark = "#999999";
constexpr const char* FontFamilies = "'WenQuanYi Zen Hei', SimSun, 'Microsoft YaHei', monospace";

std::string PaperOutline(int paperEnd, bool cut) {
    std::ostringstream path;
    path << "M0,0 L" << PaperWidthPx << ",0";
    if (!cut) {
        path << " L" << PaperWidthPx << "," << paperEnd << " L0," << paperEnd << " Z";
        return path.str();
    }
    // Down the right edge, then along the tear to the left edge.
    const std::vector<double> tear = TearOffsets();
    for (size_t i = 0; i < tear.size(); ++i) {
        const double fromRight = std::min<double>(static_cast<double>(i) * 6, PaperWidthPx);
        path << " L" << PaperWidthPx - fromRight << "," << paperEnd + tear[i];
    }
    path << " L0," << paperEnd + tear.back() << " Z";
    return path.str();
}

}  // namespace

TPictureInfo DrawTicket(const TTicket& ticket, const std::string& pngPath) {
    const std::vector<TRow> rows = LayOut(ticket);
    int textHeight = 0;
    for (const TRow& row : rows) {
        textHeight += row.Height();
    }
    const int paperEnd = TopMarginPx + textHeight + BottomMarginPx;
    const int height = paperEnd + (ticket.Cut ? TearDepthPx + 2 : 0);

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << PaperWidthPx << "\" height=\""
        << height << "\" viewBox=\"0 0 " << PaperWidthPx << " " << height << "\">\n"
        << "<path fill=\"#ffffff\" d=\"" << PaperOutline(paperEnd, ticket.Cut) << "\"/>\n";
    if (!ticket.Cut) {
        // Still on the roll: mark where the paper would go on.
        svg << "<line x1=\"0\" y1=\"" << paperEnd - 1 << "\" x2=\"" << PaperWidthPx << "\" y2=\""
            << paperEnd - 1 << "\" stroke=\"" << UncutMark
            << "\" stroke-width=\"2\" stroke-dasharray=\"8 6\"/>\n";
    }
    svg << "<g font-family=\"" << FontFamilies << "\" font-size=\"" << FontPx
        << "\" text-anchor=\"middle\">\n";
    double top = TopMarginPx;
    for (const TRow& row : rows) {
        const double bottom = top + (row.Tall ? 2 : 1) * CharHeightPx;
        double left = PrintAreaLeft;
        for (const TCell& cell : row.Cells) {
            const double centre = left + cell.Columns * ColumnWidthPx / 2.0;
            const double stretch = cell.Tall ? 2.0 : 1.0;
            // Baseline a little above the cell's bottom, as the font's box sits in the cell;
            // a tall character is the same glyph stretched, as the head fires each row twice.
            const double baseline = (bottom - CharHeightPx * 0.2 * stretch) / stretch;
            svg << "<text fill=\"" << (cell.Colour == TColour::Red ? RedInk : BlackInk) << "\" x=\""
                << centre << "\" y=\"" << baseline << "\"";
            if (cell.Tall) {
                svg << " transform=\"scale(1,2)\"";
            }
            svg << ">" << MarkupEscape(cell.Utf8) << "</text>\n";
            left += cell.Columns * ColumnWidthPx;
        }
        top += row.Height();
    }
    svg << "</g>\n</svg>\n";

    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    out << svg.str();
    if (!out) {
        throw std::runtime_error("cannot write " + pngPath);
    }
    return TPictureInfo{PaperWidthPx, height, 0};
}

std::string ResolvedTicketFont() {
    return TicketFont;
}

}  // namespace vprinter
