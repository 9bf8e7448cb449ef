/*
 * Turns a ticket's text into rows of cells one or two columns wide, and makes the ragged outline
 * of a torn paper edge. LayOut walks the lines and their runs, splits each run with Characters,
 * and opens a new row when the next cell would not fit.
 */
#include "pictures/TicketLayout.h"

#include <cstdint>

namespace vprinter {
namespace {

constexpr const char* ReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        size_t len = lead < 0x80             ? 1
                     : (lead & 0xE0) == 0xC0 ? 2
                     : (lead & 0xF0) == 0xE0 ? 3
                     : (lead & 0xF8) == 0xF0 ? 4
                                             : 0;
        // Checked first, so the loop below never reads past the end of the text.
        bool ok = len != 0 && i + len <= n;
        std::uint32_t cp = len == 1   ? lead
                           : len == 2 ? lead & 0x1F
                           : len == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            // Each follower adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters either.
        static constexpr std::uint32_t Min[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, and is refused.
        ok = ok && cp >= Min[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            out.emplace_back(ReplacementUtf8);
            // Moves on by one byte only, so a good character right after a bad byte is kept: 41 E4
            // 42 gives A, one mark, B.
            ++i;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F) {
            out.emplace_back(ReplacementUtf8);
        } else {
            out.emplace_back(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::vector<TRow> LayOut(const TTicket& ticket) {
    std::vector<TRow> rows;
    for (const TLine& line : ticket.Lines) {
        // Added before any run is looked at, so a line without text still gives a row.
        rows.emplace_back();
        int used = 0;
        for (const TRun& run : line.Runs) {
            for (std::string& ch : Characters(run.Text)) {
                // Single-byte characters are ASCII; everything else came from a two-byte pair.
                const int columns = static_cast<unsigned char>(ch[0]) < 0x80 ? 1 : 2;
                // A two-column character is never split: with one column left it moves to the next
                // row and that column stays empty.
                if (used + columns > Columns) {
                    rows.emplace_back();
                    used = 0;
                }
                rows.back().Cells.push_back(
                    TCell{std::move(ch), columns, run.Colour, run.DoubleHeight});
                rows.back().Tall = rows.back().Tall || run.DoubleHeight;
                used += columns;
            }
        }
    }
    return rows;
}

std::vector<double> TearOffsets() {
    std::vector<double> offsets;
    std::uint32_t seed = 0x2545F491;
    for (int x = 0; x <= PaperWidthPx; x += 6) {
        // The seed is fixed, so the edge is the same on each call. The top eight bits give 0 to
        // 255, scaled to between 0 and TearDepthPx, one point every 6 pixels.
        seed = seed * 1664525u + 1013904223u;
        offsets.push_back(static_cast<double>(seed >> 24) / 255.0 * TearDepthPx);
    }
    return offsets;
}

}  // namespace vprinter
