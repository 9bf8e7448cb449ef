/*
 * Renders one ticket to a PNG: LayOut turns the printed lines into rows of cells, DrawPaper paints
 * the sheet and its end, and a Pen draws the cells row by row from the top. The image height
 * follows from the rows, so layout must finish before the surface is created. Paper goes down
 * before text, since its fill would cover the glyphs. A drawing that cannot be set up or written
 * throws, while glyphs the fonts lack are only counted and returned.
 */
#include "TicketPicture.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vprinter {
namespace {

// Centres the columns on the paper; if the leftover width is odd, the extra pixel falls on the
// right.
constexpr int kPrintAreaLeft = (kPaperWidthPx - kColumns * kColumnWidthPx) / 2;
constexpr int kLineGapPx = 10;
constexpr int kTopMarginPx = 16;
constexpr int kBottomMarginPx = 24;
constexpr int kTearDepthPx = 10;  // how far the torn edge wanders below the paper's end
constexpr double kFontPx = 22.0;

struct Rgb {
    double r, g, b;
};
constexpr Rgb kPaper{1.0, 1.0, 1.0};
constexpr Rgb kBlackInk{0.10, 0.10, 0.10};
constexpr Rgb kRedInk{0.80, 0.05, 0.05};
constexpr Rgb kUncutMark{0.6, 0.6, 0.6};

constexpr const char* kReplacementUtf8 = "\xEF\xBF\xBD";

struct Cell {
    std::string utf8;  // one character
    int columns = 1;
    Colour colour = Colour::kBlack;
    bool tall = false;
};

// One row on paper. It is tall as soon as one of its cells is, and the line gap is added once
// either way.
struct Row {
    std::vector<Cell> cells;
    bool tall = false;
    int Height() const { return (tall ? 2 : 1) * kCharHeightPx + kLineGapPx; }
};

// Carries the C library's release function in the type, so the unique_ptr stores no function
// pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using SurfacePtr =
    std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
// g_object_unref takes an untyped pointer and so does not fit the Free parameter; this wrapper
// does.
void UnrefObject(PangoLayout* layout) {
    g_object_unref(layout);
}
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<PangoLayout, UnrefObject>>;
using FontDescPtr = std::unique_ptr<PangoFontDescription,
                                    Deleter<PangoFontDescription, pango_font_description_free>>;
using MetricsPtr =
    std::unique_ptr<PangoFontMetrics, Deleter<PangoFontMetrics, pango_font_metrics_unref>>;

// Splits UTF-8 into characters; a byte that starts no valid sequence becomes U+FFFD, and so
// does a control character, which the printer would not have put on paper as text.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        // The lead byte's high bits give the length, and 0 marks a byte that cannot start a
        // character, such as a stray continuation byte.
        size_t len = lead < 0x80             ? 1
                     : (lead & 0xE0) == 0xC0 ? 2
                     : (lead & 0xF0) == 0xE0 ? 3
                     : (lead & 0xF8) == 0xF0 ? 4
                                             : 0;
        bool ok = len != 0 && i + len <= n;
        std::uint32_t cp = len == 1   ? lead
                           : len == 2 ? lead & 0x1F
                           : len == 3 ? lead & 0x0F
                                      : lead & 0x07;
        // Each continuation byte adds six bits: E4 BD A0 starts with 4, becomes 0x13D, then
        // 0x4F60. Testing ok first keeps a sequence cut off by the end of the text from being read
        // past it.
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters either.
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin holds the smallest value that needs each length: C0 80 decodes to 0, below 0x80,
        // and is rejected.
        ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            out.emplace_back(kReplacementUtf8);
            // Skips one byte only, so the next gets its own chance as a lead: E4 41 gives U+FFFD
            // and then A.
            ++i;
            continue;
        }
        if (cp < 0x20 || cp == 0x7F) {
            out.emplace_back(kReplacementUtf8);
        } else {
            out.emplace_back(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

// The printed lines as rows of at most kColumns columns.
std::vector<Row> LayOut(const Ticket& ticket) {
    std::vector<Row> rows;
    for (const Line& line : ticket.lines) {
        // Added before any text is seen, so an empty line still takes up the height of a blank
        // row.
        rows.emplace_back();
        int used = 0;
        for (const Run& run : line.runs) {
            for (std::string& ch : Characters(run.text)) {
                // Single-byte characters are ASCII; everything else came from a two-byte pair.
                const int columns = static_cast<unsigned char>(ch[0]) < 0x80 ? 1 : 2;
                // A two-column character is not split: with one column left it moves whole to the
                // next row. The replacement character also counts as two, since its first byte is
                // EF.
                if (used + columns > kColumns) {
                    rows.emplace_back();
                    used = 0;
                }
                rows.back().cells.push_back(
                    Cell{std::move(ch), columns, run.colour, run.doubleHeight});
                rows.back().tall = rows.back().tall || run.doubleHeight;
                used += columns;
            }
        }
    }
    return rows;
}

// A torn edge that looks the same on every run of the printer, so pictures can be compared.
std::vector<double> TearOffsets() {
    std::vector<double> offsets;
    std::uint32_t seed = 0x2545F491;
    for (int x = 0; x <= kPaperWidthPx; x += 6) {
        // Unsigned arithmetic wraps, so the sequence is the same everywhere. The top byte is
        // scaled to the tear depth: 51 gives 51 / 255 * 10 = 2 pixels.
        seed = seed * 1664525u + 1013904223u;
        offsets.push_back(static_cast<double>(seed >> 24) / 255.0 * kTearDepthPx);
    }
    return offsets;
}

void SetColour(cairo_t* cr, const Rgb& c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Fills the sheet down to paperEnd. A cut ticket gets a ragged edge that hangs below that height,
// so the tear does not eat into the bottom margin; an uncut one ends straight.
void DrawPaper(cairo_t* cr, double paperEnd, bool cut) {
    SetColour(cr, kPaper);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, kPaperWidthPx, 0);
    if (!cut) {
        cairo_line_to(cr, kPaperWidthPx, paperEnd);
        cairo_line_to(cr, 0, paperEnd);
        cairo_close_path(cr);
        cairo_fill(cr);
        // Still on the roll: mark where the paper would go on.
        SetColour(cr, kUncutMark);
        cairo_set_line_width(cr, 2);
        const double dash[] = {8, 6};
        cairo_set_dash(cr, dash, 2, 0);
        // The line is 2 wide and centred one pixel up, so it covers the last two pixel rows, which
        // are also the image's last when nothing is cut.
        cairo_move_to(cr, 0, paperEnd - 1);
        cairo_line_to(cr, kPaperWidthPx, paperEnd - 1);
        cairo_stroke(cr);
        return;
    }
    // Down the right edge, then along the tear to the left edge.
    const std::vector<double> tear = TearOffsets();
    for (size_t i = 0; i < tear.size(); ++i) {
        const double fromRight = std::min<double>(static_cast<double>(i) * 6, kPaperWidthPx);
        cairo_line_to(cr, kPaperWidthPx - fromRight, paperEnd + tear[i]);
    }
    // When the width is not a multiple of 6, the last tear point stops short of the left edge;
    // this closes the rest at the same depth.
    cairo_line_to(cr, 0, paperEnd + tear.back());
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A layout for the ticket's font, hinting off: unhinted outlines scale cleanly to double
// height, so a tall character is the same shape stretched, as the printer's head fires each
// dot row twice.
LayoutPtr TicketLayout(cairo_t* cr) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    PangoContext* context = pango_layout_get_context(layout.get());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Many Chinese and Japanese characters share code points; the language steers Pango towards
    // the Chinese forms.
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    FontDescPtr font(pango_font_description_from_string(kTicketFont));
    // An absolute size is in device units, not points, so the screen resolution setting does not
    // change the picture.
    pango_font_description_set_absolute_size(font.get(), kFontPx * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    // The context was altered after the layout was made, so the layout must be told to drop what
    // it worked out before.
    pango_layout_context_changed(layout.get());
    return layout;
}

// Places characters in fixed cells on one common baseline, worked out once from the ticket font.
// It borrows the cairo context, which must outlive it, and keeps a running count of missing
// glyphs.
class Pen {
  public:
    // Measures in the surface's own units: the layout that draws follows the transforms.
    explicit Pen(cairo_t* cr) : cr_(cr), measure_(TicketLayout(cr)), draw_(TicketLayout(cr)) {
        PangoContext* context = pango_layout_get_context(measure_.get());
        MetricsPtr metrics(pango_context_get_metrics(
            context, pango_layout_get_font_description(measure_.get()), nullptr));
        // Pango measures in units of 1/PANGO_SCALE. As an example, ascent 18 and descent 6 in a
        // cell 30 high would put the baseline at 3 + 18 = 21.
        const double ascent = pango_font_metrics_get_ascent(metrics.get()) / double(PANGO_SCALE);
        const double descent = pango_font_metrics_get_descent(metrics.get()) / double(PANGO_SCALE);
        // The font's box centred in the character cell.
        baseline_ = (kCharHeightPx - (ascent + descent)) / 2 + ascent;
    }

    // Draws one character in its cell; bottom is the row's common bottom edge.
    void Draw(const Cell& cell, double left, double bottom) {
        const int length = static_cast<int>(cell.utf8.size());
        pango_layout_set_text(measure_.get(), cell.utf8.data(), length);
        // Adds up over the whole ticket, so the same missing character printed twice counts twice.
        missing_ += pango_layout_get_unknown_glyphs_count(measure_.get());
        PangoRectangle logical;
        pango_layout_get_extents(measure_.get(), nullptr, &logical);
        const double advance = logical.width / double(PANGO_SCALE);
        const double layoutBaseline =
            pango_layout_get_baseline(measure_.get()) / double(PANGO_SCALE);
        const double cellWidth = cell.columns * kColumnWidthPx;
        // A glyph wider than its cell is narrowed to fit, as the printer's matrix would be.
        const double squeeze = advance > cellWidth ? cellWidth / advance : 1.0;
        const double stretch = cell.tall ? 2.0 : 1.0;

        cairo_save(cr_);
        SetColour(cr_, cell.colour == Colour::kRed ? kRedInk : kBlackInk);
        // Moves the origin to the top of this character's own box, so in a tall row a plain
        // character starts one character height lower and shares the bottom edge.
        cairo_translate(cr_, left, bottom - stretch * kCharHeightPx);
        cairo_scale(cr_, squeeze, stretch);
        // Positions are now in scaled units, so the cell is cellWidth / squeeze wide: 24 / 0.8 =
        // 30 leaves no offset for an advance of 30. The vertical term puts the layout's baseline
        // on baseline_, which keeps glyphs from a fallback font in line.
        cairo_move_to(cr_, (cellWidth / squeeze - advance) / 2, baseline_ - layoutBaseline);
        pango_layout_set_text(draw_.get(), cell.utf8.data(), length);
        // Must follow the scaling, so that the layout is fitted to the transform it is shown
        // under.
        pango_cairo_update_layout(cr_, draw_.get());
        pango_cairo_show_layout(cr_, draw_.get());
        cairo_restore(cr_);
    }

    int Missing() const { return missing_; }

  private:
    cairo_t* cr_;
    LayoutPtr measure_;
    LayoutPtr draw_;
    double baseline_ = 0;
    int missing_ = 0;
};

}  // namespace

PictureInfo DrawTicket(const Ticket& ticket, const std::string& pngPath) {
    const std::vector<Row> rows = LayOut(ticket);
    int textHeight = 0;
    for (const Row& row : rows) {
        textHeight += row.Height();
    }
    const int paperEnd = kTopMarginPx + textHeight + kBottomMarginPx;
    // A cut ticket needs room for the tear: offsets reach at most 10 below paperEnd, and 12 rows
    // are added.
    const int height = paperEnd + (ticket.cut ? kTearDepthPx + 2 : 0);

    // A new ARGB surface starts out transparent, so what lies below the tear stays see-through.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPaperWidthPx, height));
    CairoPtr cr(cairo_create(surface.get()));
    // cairo_create does not return null; a surface that could not be made also shows up in this
    // status.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cairo: ") +
                                 cairo_status_to_string(cairo_status(cr.get())));
    }
    DrawPaper(cr.get(), paperEnd, ticket.cut);

    Pen pen(cr.get());
    double top = kTopMarginPx;
    for (const Row& row : rows) {
        // Leaves out the line gap, which Height adds when top moves on.
        const double bottom = top + (row.tall ? 2 : 1) * kCharHeightPx;
        double left = kPrintAreaLeft;
        for (const Cell& cell : row.cells) {
            pen.Draw(cell, left, bottom);
            left += cell.columns * kColumnWidthPx;
        }
        top += row.Height();
    }

    cairo_surface_flush(surface.get());
    const cairo_status_t written = cairo_surface_write_to_png(surface.get(), pngPath.c_str());
    if (written != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot write " + pngPath + ": " +
                                 cairo_status_to_string(written));
    }
    return PictureInfo{kPaperWidthPx, height, pen.Missing()};
}

// Asks the font map what it would really load for kTicketFont, since a font that is not installed
// is replaced by another. The result is empty when nothing loads.
std::string ResolvedTicketFont() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    FontDescPtr wanted(pango_font_description_from_string(kTicketFont));
    pango_font_description_set_absolute_size(wanted.get(), kFontPx * PANGO_SCALE);
    std::string family;
    if (PangoFont* font = pango_font_map_load_font(map, context, wanted.get())) {
        FontDescPtr got(pango_font_describe(font));
        if (const char* name = pango_font_description_get_family(got.get())) {
            // Copied, because name belongs to got and is freed with it.
            family = name;
        }
        g_object_unref(font);
    }
    g_object_unref(context);
    return family;
}

}  // namespace vprinter
