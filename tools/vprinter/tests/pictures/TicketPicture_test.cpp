// Tickets drawn as pictures, measured on the PNG read back: paper width, where the red ink is,
// how tall double-height characters come out, and that bad input harms no later ticket.
#include <gtest/gtest.h>

#include <cairo.h>
#include <iconv.h>

#include <algorithm>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decoder/Decoder.h"
#include "decoder/ReceiptBuilder.h"
#include "pictures/TicketPicture.h"
#include "device/EscPos.h"

namespace vprinter {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using TBytes = std::vector<std::uint8_t>;

// The seven lines of the printer test that the property dialog prints.
const std::vector<std::string> DialogText = {
    "******** 开始测试 ********", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "",
    "Velmora餐饮管理系统 V7.0",   "厨房打印机驱动程序测试！",   "******** 测试完毕 ********",
};

std::string Gb2312(const std::string& utf8) {
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    // Ample room: a GB2312 character takes at most two bytes, and no UTF-8 character takes less
    // than one, so iconv cannot run out of output.
    std::string out(utf8.size() * 2 + 1, '\0');
    // iconv wants a non-const pointer but only reads the input; it moves the pointer, not the
    // text.
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // A character that GB2312 lacks fails the test here; the result is then only the part
    // converted before it.
    EXPECT_NE(done, static_cast<size_t>(-1)) << utf8;
    // outLeft is what iconv did not use. For 测, three bytes in UTF-8, out has 7 bytes and 5 are
    // left, so the result is the two bytes B2 E2.
    out.resize(out.size() - outLeft);
    return out;
}

// Bytes as the driver sends a job: its own encoder, line by line.
class TJob {
  public:
    // Each line is converted to GB2312 before encoding, so the length passed on is in GB2312
    // bytes, not characters. It must fit in 16 bits.
    TJob& Lines(const std::vector<std::string>& lines, std::uint16_t mode, std::uint16_t red) {
        for (const std::string& line : lines) {
            const std::string gb = Gb2312(line);
            kestrane::EncodeTextLn(FBuffer, reinterpret_cast<const std::uint8_t*>(gb.data()),
                                   static_cast<std::uint16_t>(gb.size()), mode, red);
        }
        return *this;
    }
    TJob& Feed(std::uint16_t lines) {
        kestrane::EncodeFeed(FBuffer, lines);
        return *this;
    }
    TJob& Cut() {
        kestrane::EncodeNewPage(FBuffer);
        return *this;
    }
    // Copies the bytes and leaves the buffer as it was, so a job can be taken again or continued.
    TBytes Take() { return TBytes(FBuffer.FData, FBuffer.FData + FBuffer.FSize); }

  private:
    kestrane::TFIFOBuffer FBuffer;
};

// Runs a job through the same two steps each time: the decoder turns bytes into events, the
// builder gathers the events into tickets. Text after the last cut comes back as a ticket too,
// with Cut false.
std::vector<TTicket> Print(const TBytes& bytes) {
    TDecoder decoder;
    TReceiptBuilder receipt;
    for (const TEvent& event : decoder.Feed(bytes)) {
        receipt.Apply(event);
    }
    return receipt.Tickets();
}

// Parts are strings with a length, so a part may hold zero bytes, provided its literal has the s
// suffix; a plain literal would end at the first zero.
TBytes Concat(std::initializer_list<std::string> parts) {
    TBytes out;
    for (const std::string& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct TPixel {
    int R, G, B, A;
    // Judged by how far red stands out, so the paler edge pixels of red letters count too: (255,
    // 200, 200) is red by 55, while a grey of any depth has a difference of 0.
    bool Red() const { return A >= 128 && R - std::max(G, B) > 24; }
    // Excludes red, so no pixel is counted as both. White paper and pale greys of 200 or more are
    // neither.
    bool Dark() const { return A >= 128 && !Red() && std::max({R, G, B}) < 200; }
};

class TImage {
  public:
    // Cairo returns an error surface, never null, when the file cannot be read, so the status can
    // be asked and the surface destroyed in either case.
    explicit TImage(const std::string& path)
        : FSurface(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {
        EXPECT_EQ(cairo_surface_status(FSurface.get()), CAIRO_STATUS_SUCCESS) << path;
    }
    bool Ok() const { return cairo_surface_status(FSurface.get()) == CAIRO_STATUS_SUCCESS; }
    // A picture that failed to load measures 0 by 0, so loops over its pixels do not run and At()
    // is not reached.
    int Width() const { return Ok() ? cairo_image_surface_get_width(FSurface.get()) : 0; }
    int Height() const { return Ok() ? cairo_image_surface_get_height(FSurface.get()) : 0; }

    // Does not check its arguments: x and y must lie within Width() and Height(), on an image that
    // is Ok(). Rows are found by the stride, which may be more than four bytes a pixel.
    TPixel At(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(FSurface.get()) +
                                   y * cairo_image_surface_get_stride(FSurface.get());
        std::uint32_t argb;
        // The pixel is one 32-bit number in the machine's byte order with alpha on top. memcpy
        // reads it without relying on alignment.
        std::memcpy(&argb, row + 4 * x, 4);
        const int a = static_cast<int>(argb >> 24);
        // Premultiplied in the surface.
        auto channel = [a](std::uint32_t v) { return a == 0 ? 0 : static_cast<int>(v * 255 / a); };
        // Colours are scaled back by alpha: at alpha 128 a stored 64 becomes 64 * 255 / 128 = 127.
        // Alpha 0 gives 0 and avoids the division.
        return {channel((argb >> 16) & 0xFF), channel((argb >> 8) & 0xFF), channel(argb & 0xFF), a};
    }

    // Rows with ink, grouped into bands separated by rows without any.
    struct TBand {
        int Top = 0, Bottom = 0;  // bottom exclusive
        // Start values that any inked column replaces through min and max. Right is the last inked
        // column itself, unlike Bottom.
        int Left = 1 << 30, Right = -1;
        long Red = 0, Dark = 0;
        int Height() const { return Bottom - Top; }
    };
    std::vector<TBand> Bands() const {
        std::vector<TBand> bands;
        bool open = false;
        for (int y = 0; y < Height(); ++y) {
            // Each row is measured on its own first, then added to the open band if it has ink.
            TBand row;
            for (int x = 0; x < Width(); ++x) {
                const TPixel p = At(x, y);
                if (p.Red() || p.Dark()) {
                    row.Red += p.Red();
                    row.Dark += p.Dark();
                    row.Left = std::min(row.Left, x);
                    row.Right = std::max(row.Right, x);
                }
            }
            const bool ink = row.Red + row.Dark > 0;
            // Ink after a blank row opens a new band. Ink in rows 10 to 12 and in row 15 gives two
            // bands, 10 to 13 and 15 to 16, bottoms exclusive.
            if (ink && !open) {
                bands.push_back(TBand{y, y + 1});
            }
            if (ink) {
                TBand& b = bands.back();
                b.Bottom = y + 1;
                b.Red += row.Red;
                b.Dark += row.Dark;
                b.Left = std::min(b.Left, row.Left);
                b.Right = std::max(b.Right, row.Right);
            }
            open = ink;
        }
        return bands;
    }

  private:
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> FSurface;
};

class TTicketPictureTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps parallel runs apart. A parameterised test has a slash in its
        // name, which makes a folder within a folder, so create_directories is needed below.
        FDir = fs::temp_directory_path() /
               ("kestrane-picture-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override {
        // After a failure the pictures stay on disk to be looked at.
        if (!HasFailure()) {
            fs::remove_all(FDir);
        }
    }
    std::string Draw(const TTicket& ticket, const std::string& name) {
        const std::string path = (FDir / name).string();
        // Each drawing replaces FInfo, so it describes the latest picture only.
        FInfo = DrawTicket(ticket, path);
        return path;
    }

    fs::path FDir;
    TPictureInfo FInfo;
};

TEST_F(TTicketPictureTest, DialogTestTextInBlackThenRed) {
    // Both copies stand before the single cut and so end up on one ticket, with two lines fed
    // between them.
    const std::vector<TTicket> tickets =
        Print(TJob().Lines(DialogText, 16, 0).Feed(2).Lines(DialogText, 8, 1).Cut().Take());
    ASSERT_EQ(tickets.size(), 1u);
    const TImage image(Draw(tickets[0], "dialog.png"));
    ASSERT_TRUE(image.Ok());
    EXPECT_EQ(image.Width(), 608);  // 76 mm at 8 px/mm
    EXPECT_EQ(FInfo.MissingGlyphs, 0) << "no font for some characters";

    // Six lines with ink in each copy: the fourth is empty.
    const auto bands = image.Bands();
    ASSERT_EQ(bands.size(), 12u);
    for (size_t i = 0; i < bands.size(); ++i) {
        // Bands 0 to 5 are the black copy, 6 to 11 the red one.
        const bool red = i >= 6;
        SCOPED_TRACE("band " + std::to_string(i));
        EXPECT_GT(red ? bands[i].Red : bands[i].Dark, 200);
        // Not one pixel of the other colour is allowed, which also covers the soft edges of the
        // letters.
        EXPECT_EQ(red ? bands[i].Dark : bands[i].Red, 0);
        EXPECT_GE(bands[i].Left, 0);
        EXPECT_LT(bands[i].Right, image.Width());
    }
    // Every red pixel of the picture lies within the red lines' rows.
    long redOutside = 0;
    for (int y = 0; y < image.Height(); ++y) {
        if (y >= bands[6].Top && y < bands[11].Bottom) {
            continue;
        }
        for (int x = 0; x < image.Width(); ++x) {
            redOutside += image.At(x, y).Red();
        }
    }
    EXPECT_EQ(redOutside, 0);
    // The empty fourth line: a line pitch more between the third and the fifth.
    const int pitch = bands[2].Top - bands[1].Top;
    // Bands 2 and 3 are the third and fifth lines. Tops are measured on ink, which starts at
    // different heights in different text, so a range is checked: with a pitch of 40 it would be
    // 61 to 79.
    EXPECT_GT(bands[3].Top - bands[2].Top, pitch + 20);
    EXPECT_LT(bands[3].Top - bands[2].Top, 2 * pitch);
}

// ESC ! 0x10 makes single-byte characters tall, FS ! 0x08 double-byte ones; neither touches
// the other kind.
struct THeightCase {
    std::string Name;
    std::string Text;  // GB2312
    std::string Modes;
    bool Tall;
};

class TDoubleHeight : public TTicketPictureTest, public testing::WithParamInterface<THeightCase> {};

TEST_P(TDoubleHeight, IsTwiceTheInkOfTheSameTextInSingleHeight) {
    const THeightCase& c = GetParam();
    // Sets both modes back to plain. The s suffix is needed because the string contains zero
    // bytes.
    const std::string plain = "\x1b!\x00\x1c!\x00"s;
    // The high bit of the first byte marks GB2312 text, which must be put between FS & and FS . to
    // be read as pairs.
    const std::string dbcs = c.Text[0] & 0x80 ? "\x1c&" : "";
    const std::string sbcs = c.Text[0] & 0x80 ? "\x1c." : "";
    // The same text twice on one ticket, first plain and then after the modes under test, so the
    // mode is the only difference between the two bands.
    const auto tickets = Print(
        Concat({plain, dbcs, c.Text, sbcs, "\n", c.Modes, dbcs, c.Text, sbcs, "\n", "\x1bi"}));
    ASSERT_EQ(tickets.size(), 1u);
    const TImage image(Draw(tickets[0], c.Name + ".png"));
    const auto bands = image.Bands();
    ASSERT_EQ(bands.size(), 2u);
    const double ratio = double(bands[1].Height()) / bands[0].Height();
    // Keeps the ratio meaningful: a speck or a missing glyph row would not be this tall.
    EXPECT_GT(bands[0].Height(), 12);
    EXPECT_NEAR(ratio, c.Tall ? 2.0 : 1.0, 0.1)
        << bands[0].Height() << " px single, " << bands[1].Height() << " px";
    // Tall characters are stretched, not widened.
    EXPECT_NEAR(bands[1].Right - bands[1].Left, bands[0].Right - bands[0].Left, 2);
}

// Both commands are tried on both kinds of text, and only the matching pair may come out tall. The
// names serve as test names and file names.
INSTANTIATE_TEST_SUITE_P(
    Modes, TDoubleHeight,
    testing::Values(THeightCase{"ascii_esc", "ABCDgjpq", "\x1b!\x10", true},
                    THeightCase{"ascii_fs", "ABCDgjpq", "\x1c!\x08", false},
                    THeightCase{"gb_fs", "\xB3\xF8\xB7\xBF\xB4\xF2\xD3\xA1", "\x1c!\x08", true},
                    THeightCase{"gb_esc", "\xB3\xF8\xB7\xBF\xB4\xF2\xD3\xA1", "\x1b!\x10", false}),
    [](const auto& info) { return info.param.Name; });

// 40 single-byte or 20 double-byte characters fill a line; one more goes on in the next row.
TEST_F(TTicketPictureTest, ColumnsOfTheRoll) {
    struct TCase {
        std::string Text;
        size_t Rows;
    };
    const std::string gbChar = "\xB2\xE2";  // 测
    std::string gb20, gb21;
    for (int i = 0; i < 20; ++i) {
        gb20 += gbChar;
    }
    gb21 = gb20 + gbChar;
    // Rows are counted as bands. Twenty pairs fill the 40 columns, so the single H of the last
    // case already goes to a second row.
    const std::vector<TCase> cases = {{std::string(40, 'H'), 1},
                                      {std::string(41, 'H'), 2},
                                      {"\x1c&" + gb20 + "\x1c.", 1},
                                      {"\x1c&" + gb21 + "\x1c.", 2},
                                      {"\x1c&" + gb20 + "\x1c.H", 2}};
    int fullWidth = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto tickets = Print(Concat({cases[i].Text, "\n\x1bi"}));
        const TImage image(Draw(tickets.at(0), "columns.png"));
        const auto bands = image.Bands();
        ASSERT_EQ(bands.size(), cases[i].Rows);
        // A full line spans most of the paper and stays clear of its edges.
        const int span = bands[0].Right - bands[0].Left;
        // 32 pixels are 4 mm at 8 pixels to the millimetre.
        EXPECT_GT(bands[0].Left, 32);
        EXPECT_LT(bands[0].Right, image.Width() - 32);
        // The first case, 40 times H, sets the width that the later ones are held to, so it must
        // stay first. Twenty pairs must span the same width within 16 pixels.
        if (i == 0) {
            fullWidth = span;
            EXPECT_GT(span, 420);
        } else {
            EXPECT_NEAR(span, fullWidth, 16);
        }
    }
}

TEST_F(TTicketPictureTest, BadInputHarmsNoLaterTicket) {
    const std::string good = Gb2312("厨房打印机驱动程序测试！");
    const TBytes bytes = Concat({
        "\x07\x80\xff", "\x1bx", "\x1czz", "\x1br\x05",  // unknown bytes and commands
        "\x1c&\xA1\x20\xA1\xA1\xff\xff\xB0\x1c.", "\n",  // pairs that are no character
        "\x1c&\xB0", "\n\x1bi",                          // a lead byte left without its pair
        "\x1c&", good, "\x1c.\n\x1bi",                   // a good ticket after the cut
        "tail\n",                                        // printed, never cut
    });
    const auto tickets = Print(bytes);
    // Two cuts give two tickets, and the uncut tail makes the third.
    ASSERT_EQ(tickets.size(), 3u);
    EXPECT_FALSE(tickets[2].Cut);
    // Both lines of the damaged first ticket still leave ink; the good ticket and the tail have
    // one line each.
    std::vector<size_t> expectBands = {2, 1, 1};
    for (size_t i = 0; i < tickets.size(); ++i) {
        SCOPED_TRACE(i);
        const TImage image(Draw(tickets[i], "bad-" + std::to_string(i) + ".png"));
        ASSERT_TRUE(image.Ok());
        EXPECT_EQ(image.Width(), 608);
        auto bands = image.Bands();
        // An uncut ticket ends in a dashed line that is a band of its own, the last one, and is
        // not text.
        if (!tickets[i].Cut) {
            bands.pop_back();  // the dashed line where the roll goes on
        }
        EXPECT_EQ(bands.size(), expectBands[i]);
    }
    EXPECT_EQ(FInfo.MissingGlyphs, 0);

    // Text that is no UTF-8 at all, as another source might hand it over.
    TTicket odd;
    // Marked as cut so that no dashed line adds a second band.
    odd.Cut = true;
    // Bypasses the decoder. FF and FE never occur in UTF-8, 01 is a control character, E6 B5 lacks
    // its third byte, and F4 90 80 80 lies beyond the last code point, U+10FFFF.
    AppendToLine(odd.Lines.emplace_back(), "\xff\xfe\x01\xe6\xb5 ok \xf4\x90\x80\x80", TColour::Red,
                 true);
    const TImage image(Draw(odd, "odd.png"));
    // The readable "ok" in the middle must survive the broken bytes around it, all on one row.
    EXPECT_EQ(image.Bands().size(), 1u);
}

TEST(TicketFont, IsTheCjkFont) {
    // The pixel bounds in these tests depend on the font, so the one found on the machine has to
    // be the one asked for and not a substitute.
    EXPECT_EQ(ResolvedTicketFont(), TicketFont);
}

}  // namespace
}  // namespace vprinter
