// The picture of the test button: 32 x 16 pixels, two 16 x 16 cells side by side, the first
// (a grey printer with a light-blue sheet standing in it) for the enabled button, the second
// the same printer in greys for the disabled one. Magenta, the colour of the bottom-left
// pixel, is transparent. Drawn here in code so that every view uses the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::forms {

struct TRgb {
    uint8_t R, G, B;
    bool operator==(const TRgb&) const = default;
};

inline constexpr TRgb GlyphTransparent{255, 0, 255};

struct TGlyphBitmap {
    static constexpr int Width = 32;
    static constexpr int Height = 16;
    static constexpr int Cell = 16;
    std::vector<TRgb> Pixels;  // row by row from the top, Width x Height

    TRgb At(int x, int y) const { return Pixels[size_t(y * Width + x)]; }
};

TGlyphBitmap TestButtonGlyph();

}  // namespace kestrane::forms
