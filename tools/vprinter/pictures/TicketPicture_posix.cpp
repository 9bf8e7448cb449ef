/*
 * Draws a ticket as a PNG: the rows from LayOut fix the picture's height, the paper is filled
 * first on a transparent surface, and the characters go on top, one cell at a time. The pen keeps
 * two text layouts, one that measures a character untransformed and one that draws it under the
 * cell's scaling. The cairo and pango objects held in the smart pointers are released on every way
 * out, exceptions included.
 */
#include "pictures/TicketPicture.h"

#include "pictures/TicketLayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vprinter {

const char* const PictureExtension = "png";

namespace {

struct TRgb {
    double R, G, B;
};
constexpr TRgb Paper{1.0, 1.0, 1.0};
constexpr TRgb BlackInk{0.10, 0.10, 0.10};
constexpr TRgb RedInk{0.80, 0.05, 0.05};
constexpr TRgb UncutMark{0.6, 0.6, 0.6};

// The release function is part of the type, so the deleter holds no state and a pointer needs no
// function passed to its constructor.
template <typename T, void (*Free)(T*)>
struct TDeleter {
    void operator()(T* p) const { Free(p); }
};
using TSurfacePtr =
    std::unique_ptr<cairo_surface_t, TDeleter<cairo_surface_t, cairo_surface_destroy>>;
using TCairoPtr = std::unique_ptr<cairo_t, TDeleter<cairo_t, cairo_destroy>>;
// g_object_unref takes an untyped pointer and so does not fit the deleter's signature; this
// wrapper does.
void UnrefObject(PangoLayout* layout) {
    g_object_unref(layout);
}
using TLayoutPtr = std::unique_ptr<PangoLayout, TDeleter<PangoLayout, UnrefObject>>;
using TFontDescPtr = std::unique_ptr<PangoFontDescription,
                                     TDeleter<PangoFontDescription, pango_font_description_free>>;
using TMetricsPtr =
    std::unique_ptr<PangoFontMetrics, TDeleter<PangoFontMetrics, pango_font_metrics_unref>>;

void SetColour(cairo_t* cr, const TRgb& c) {
    cairo_set_source_rgb(cr, c.R, c.G, c.B);
}

// Expects an empty path and leaves it empty, since fill and stroke both consume it. The uncut
// branch leaves its dash and line width set in cr, which matters to anyone who strokes something
// later.
void DrawPaper(cairo_t* cr, double paperEnd, bool cut) {
    SetColour(cr, Paper);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, PaperWidthPx, 0);
    if (!cut) {
        cairo_line_to(cr, PaperWidthPx, paperEnd);
        cairo_line_to(cr, 0, paperEnd);
        cairo_close_path(cr);
        cairo_fill(cr);
        // Still on the roll: mark where the paper would go on.
        SetColour(cr, UncutMark);
        cairo_set_line_width(cr, 2);
        const double dash[] = {8, 6};
        cairo_set_dash(cr, dash, 2, 0);
        // A 2 px line is centred on its path, so one pixel up it covers exactly the paper's last
        // two pixel rows.
        cairo_move_to(cr, 0, paperEnd - 1);
        cairo_line_to(cr, PaperWidthPx, paperEnd - 1);
        cairo_stroke(cr);
        return;
    }
    // Down the right edge, then along the tear to the left edge.
    const std::vector<double> tear = TearOffsets();
    for (size_t i = 0; i < tear.size(); ++i) {
        // The width, 608, is no multiple of 6: step 101 lies at 606, and step 102 would be at 612,
        // past the left edge, so it is held at 608.
        const double fromRight = std::min<double>(static_cast<double>(i) * 6, PaperWidthPx);
        cairo_line_to(cr, PaperWidthPx - fromRight, paperEnd + tear[i]);
    }
    cairo_line_to(cr, 0, paperEnd + tear.back());
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A layout for the ticket's font, hinting off: unhinted outlines scale cleanly to double
// height, so a tall character is the same shape stretched, as the printer's head fires each
// dot row twice.
TLayoutPtr TicketLayout(cairo_t* cr) {
    TLayoutPtr layout(pango_cairo_create_layout(cr));
    // Borrowed from the layout, so it is not unreferenced here.
    PangoContext* context = pango_layout_get_context(layout.get());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    TFontDescPtr font(pango_font_description_from_string(TicketFont));
    // An absolute size is in device units, so 22 stays 22 px whatever resolution the font map
    // assumes.
    pango_font_description_set_absolute_size(font.get(), FontPx * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    // The options and language were changed behind the layout's back; this makes it discard what
    // it computed from the old context.
    pango_layout_context_changed(layout.get());
    return layout;
}

// Keeps a bare pointer to the cairo context, which must outlive it. Build it before any transform
// is set, because the measuring layout keeps the scale it was created under.
class TPen {
  public:
    // Measures in the surface's own units: the layout that draws follows the transforms.
    explicit TPen(cairo_t* cr) : FCr(cr), FMeasure(TicketLayout(cr)), FDraw(TicketLayout(cr)) {
        PangoContext* context = pango_layout_get_context(FMeasure.get());
        TMetricsPtr metrics(pango_context_get_metrics(
            context, pango_layout_get_font_description(FMeasure.get()), nullptr));
        const double ascent = pango_font_metrics_get_ascent(metrics.get()) / double(PANGO_SCALE);
        const double descent = pango_font_metrics_get_descent(metrics.get()) / double(PANGO_SCALE);
        // The font's box centred in the character cell.
        FBaseline = (CharHeightPx - (ascent + descent)) / 2 + ascent;
    }

    // Draws one character in its cell; bottom is the row's common bottom edge.
    void Draw(const TCell& cell, double left, double bottom) {
        const int length = static_cast<int>(cell.Utf8.size());
        pango_layout_set_text(FMeasure.get(), cell.Utf8.data(), length);
        // Counted on the measuring layout only, so each drawn character is counted once.
        FMissing += pango_layout_get_unknown_glyphs_count(FMeasure.get());
        PangoRectangle logical;
        pango_layout_get_extents(FMeasure.get(), nullptr, &logical);
        const double advance = logical.width / double(PANGO_SCALE);
        const double layoutBaseline =
            pango_layout_get_baseline(FMeasure.get()) / double(PANGO_SCALE);
        const double cellWidth = cell.Columns * ColumnWidthPx;
        // A glyph wider than its cell is narrowed to fit, as the printer's matrix would be.
        const double squeeze = advance > cellWidth ? cellWidth / advance : 1.0;
        const double stretch = cell.Tall ? 2.0 : 1.0;

        cairo_save(FCr);
        SetColour(FCr, cell.Colour == TColour::Red ? RedInk : BlackInk);
        // The origin becomes the cell's top left corner, 24 px above bottom or 48 px for a tall
        // cell; this is what makes mixed heights share their lower edge.
        cairo_translate(FCr, left, bottom - stretch * CharHeightPx);
        cairo_scale(FCr, squeeze, stretch);
        // Coordinates are now in scaled units, hence the division. An advance of 22 in a 24 px
        // cell starts at 1; in a 12 px cell squeeze is 12/22, the cell measures 22 units and the
        // start is 0. The vertical part moves the layout's own baseline onto the common one.
        cairo_move_to(FCr, (cellWidth / squeeze - advance) / 2, FBaseline - layoutBaseline);
        pango_layout_set_text(FDraw.get(), cell.Utf8.data(), length);
        // Makes the drawing layout follow the scale just set; it must come after the transform and
        // before showing.
        pango_cairo_update_layout(FCr, FDraw.get());
        pango_cairo_show_layout(FCr, FDraw.get());
        cairo_restore(FCr);
    }

    int Missing() const { return FMissing; }

  private:
    cairo_t* FCr;
    TLayoutPtr FMeasure;
    TLayoutPtr FDraw;
    double FBaseline = 0;
    int FMissing = 0;
};

}  // namespace

TPictureInfo DrawTicket(const TTicket& ticket, const std::string& pngPath) {
    const std::vector<TRow> rows = LayOut(ticket);
    int textHeight = 0;
    for (const TRow& row : rows) {
        textHeight += row.Height();
    }
    const int paperEnd = TopMarginPx + textHeight + BottomMarginPx;
    // One single-height row gives 16 + 34 + 24 = 74 px of paper; a cut adds 12 px below it for the
    // tear.
    const int height = paperEnd + (ticket.Cut ? TearDepthPx + 2 : 0);

    TSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PaperWidthPx, height));
    TCairoPtr cr(cairo_create(surface.get()));
    // cairo_create never returns null, and a context made on a failed surface carries that
    // surface's error, so this one check covers both.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cairo: ") +
                                 cairo_status_to_string(cairo_status(cr.get())));
    }
    DrawPaper(cr.get(), paperEnd, ticket.Cut);

    TPen pen(cr.get());
    double top = TopMarginPx;
    for (const TRow& row : rows) {
        const double bottom = top + (row.Tall ? 2 : 1) * CharHeightPx;
        double left = PrintAreaLeft;
        for (const TCell& cell : row.Cells) {
            pen.Draw(cell, left, bottom);
            left += cell.Columns * ColumnWidthPx;
        }
        top += row.Height();
    }

    cairo_surface_flush(surface.get());
    const cairo_status_t written = cairo_surface_write_to_png(surface.get(), pngPath.c_str());
    if (written != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot write " + pngPath + ": " +
                                 cairo_status_to_string(written));
    }
    return TPictureInfo{PaperWidthPx, height, pen.Missing()};
}

// Asks for the same family and size as the drawing does. The result is empty when no font can be
// loaded.
std::string ResolvedTicketFont() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    TFontDescPtr wanted(pango_font_description_from_string(TicketFont));
    pango_font_description_set_absolute_size(wanted.get(), FontPx * PANGO_SCALE);
    std::string family;
    if (PangoFont* font = pango_font_map_load_font(map, context, wanted.get())) {
        TFontDescPtr got(pango_font_describe(font));
        if (const char* name = pango_font_description_get_family(got.get())) {
            // Copied, because the name belongs to the description, which is freed at the end of
            // this block.
            family = name;
        }
        g_object_unref(font);
    }
    g_object_unref(context);
    return family;
}

}  // namespace vprinter
