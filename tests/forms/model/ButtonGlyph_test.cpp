// The test button's glyph: its two cells, enabled and disabled.
#include <gtest/gtest.h>

#include <cstddef>

#include "forms/model/ButtonGlyph.h"

namespace kestrane::forms::test {
namespace {

TEST(FormsGlyph, TwoCellsOfSixteenWithMagentaTransparent) {
    const TGlyphBitmap glyph = TestButtonGlyph();
    ASSERT_EQ(glyph.Pixels.size(), size_t(32 * 16));
    EXPECT_EQ(glyph.At(0, 15), GlyphTransparent);  // bottom-left: the transparent colour
    bool blue = false;
    int opaque = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const TRgb on = glyph.At(x, y);
            const TRgb off = glyph.At(x + 16, y);
            // The same shape in both cells.
            EXPECT_EQ(on == GlyphTransparent, off == GlyphTransparent) << x << "," << y;
            if (off != GlyphTransparent) {
                ++opaque;
                EXPECT_TRUE(off.R == off.G && off.G == off.B) << "disabled cell is grey";
            }
            if (on.B > 200 && on.R < on.B && on.G < on.B && on != GlyphTransparent)
                blue = true;
        }
    }
    EXPECT_TRUE(blue) << "the sheet is light blue";
    EXPECT_GT(opaque, 100);
}

}  // namespace
}  // namespace kestrane::forms::test
