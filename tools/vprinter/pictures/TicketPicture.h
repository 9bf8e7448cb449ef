// A ticket drawn as the paper that comes out of the printer. Pure drawing, no knowledge of
// ptys, sessions or pages: a PNG through cairo and pango (font through fontconfig) on POSIX,
// an SVG on Windows (the browser that shows the page draws its text), both laid out by
// TicketLayout.h.
//
// Geometry, at 8 pixels per millimetre (about 203 dpi):
//   paper     the 76 mm roll: 608 px wide
//   columns   40 single-byte columns of 1.5 mm (12 px) in a 60 mm print area centred on the
//             roll; a GB2312 character takes two columns, so 20 of them fill a line. A line
//             longer than that goes on in the next row, as the printer prints a full buffer.
//   height    a character is 3 mm (24 px) tall, 6 mm (48 px) in double height; the line pitch
//             adds 10 px, so single-height lines are 1/6 inch apart. Characters of different
//             heights on one line share their bottom edge. A feed (empty line) is 34 px.
//   ink       black ribbon (26,26,26) and red ribbon (204,13,13) on white paper.
//   cut       a cut ticket ends in a torn edge; below it the picture is transparent. The last
//             ticket of a session that was never cut ends straight, with a dashed grey line.
#pragma once

#include <string>

#include "decoder/Receipt.h"

namespace vprinter {

inline constexpr int PixelsPerMm = 8;
inline constexpr int PaperWidthPx = 76 * PixelsPerMm;
inline constexpr int Columns = 40;
inline constexpr int ColumnWidthPx = 12;
inline constexpr int CharHeightPx = 24;

// The font the characters are drawn in (fonts-wqy-zenhei), looked up through fontconfig.
inline constexpr const char* TicketFont = "WenQuanYi Zen Hei";

struct TPictureInfo {
    int Width = 0;
    int Height = 0;
    int MissingGlyphs = 0;  // characters no installed font could draw (drawn as boxes)
};

// The picture files' extension: "png", or "svg" on Windows.
extern const char* const PictureExtension;

// Draws ticket and writes it to pngPath. Any text is accepted: bytes that are no UTF-8 and
// control characters draw as U+FFFD. Throws std::runtime_error when the file is not written.
TPictureInfo DrawTicket(const TTicket& ticket, const std::string& pngPath);

// The family fontconfig actually gives for TicketFont (another one if it is not installed).
std::string ResolvedTicketFont();

}  // namespace vprinter
