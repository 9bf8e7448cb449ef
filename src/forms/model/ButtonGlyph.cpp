#include "forms/model/ButtonGlyph.h"

namespace kestrane::forms {

namespace {

// The enabled cell, one letter a pixel.
constexpr const char* Printer[TGlyphBitmap::Cell] = {
    "................",  //
    "....BBBBBBBB....",  // the sheet, standing in the paper slot
    "....BbbbbbbB....",  //
    "....BbBBBBbB....",  //
    "....BbbbbbbB....",  //
    "....BbBBBbbB....",  //
    "..kkBbbbbbbBkk..",  //
    ".kllBBBBBBBBllk.",  // the printer's top
    "kllllllllllllllk",  //
    "kggggggggggggggk",  //
    "kgggggggggggyygk",  // the lamp
    "kggggggggggggggk",  //
    "kddddddddddddddk",  //
    "kdkkkkkkkkkkkkdk",  // the paper exit
    ".kkkkkkkkkkkkkk.",  //
    "................",  //
};

TRgb Colour(char c) {
    switch (c) {
        case 'k':
            return {64, 64, 64};
        case 'd':
            return {112, 112, 112};
        case 'g':
            return {160, 160, 160};
        case 'l':
            return {208, 208, 208};
        case 'B':
            return {80, 136, 208};
        case 'b':
            return {176, 216, 255};
        case 'y':
            return {0, 176, 0};
        default:
            return GlyphTransparent;
    }
}

// The disabled look: the brightness of each colour, lifted towards the button face.
TRgb Greyed(TRgb c) {
    if (c == GlyphTransparent)
        return c;
    const int luma = (c.R * 299 + c.G * 587 + c.B * 114) / 1000;
    const auto g = static_cast<uint8_t>(96 + luma / 2);
    return {g, g, g};
}

}  // namespace

TGlyphBitmap TestButtonGlyph() {
    TGlyphBitmap bitmap;
    bitmap.Pixels.resize(size_t(TGlyphBitmap::Width * TGlyphBitmap::Height));
    for (int y = 0; y < TGlyphBitmap::Height; ++y) {
        for (int x = 0; x < TGlyphBitmap::Cell; ++x) {
            const TRgb c = Colour(Printer[y][x]);
            bitmap.Pixels[size_t(y * TGlyphBitmap::Width + x)] = c;
            bitmap.Pixels[size_t(y * TGlyphBitmap::Width + TGlyphBitmap::Cell + x)] = Greyed(c);
        }
    }
    return bitmap;
}

}  // namespace kestrane::forms
