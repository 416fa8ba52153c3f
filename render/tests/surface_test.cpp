// The drawing surface stores pixels per depth, clips, and measures text as it draws it.
#include "render/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/font_base.h"
#include "render/tests/render_db_fixture.h"
#include "runtime/debug_print.h"

namespace surface_test {
namespace {

// A font whose glyphs are given as rows of '.' and '#'; unknown codes are 0 wide.
class GridFont : public CFontBase {
public:
    // The spacing values are returned unchanged by CharSpacing and LineSpacing; line spacing
    // defaults to 0.
    GridFont(int height, int spacing, int lineSpacing = 0)
        : m_height(height), m_spacing(spacing), m_lineSpacing(lineSpacing) {}
    // Glyphs are keyed by the unsigned byte of the code, so a later Add for the same code replaces
    // the earlier rows.
    void Add(char code, std::vector<std::string> rows) { m_glyphs[uint8_t(code)] = rows; }
    int Height() override { return m_height; }
    // A glyph's width is taken from its first row only.
    int CharWidth(uint8_t code) override {
        auto it = m_glyphs.find(code);
        return it == m_glyphs.end() ? 0 : int(it->second[0].size());
    }
    bool PixelIsSet(uint8_t code, int column, int row) override {
        auto it = m_glyphs.find(code);
        // Any row or column outside the stored strings reads unlit, so a lookup never indexes past
        // a glyph's rows.
        if (it == m_glyphs.end() || row < 0 || row >= int(it->second.size()) || column < 0 ||
            column >= int(it->second[row].size())) {
            return false;
        }
        return it->second[row][column] == '#';
    }
    int CharSpacing() override { return m_spacing; }
    int LineSpacing() override { return m_lineSpacing; }
    const char* Name() override { return "grid"; }

private:
    int m_height;
    int m_spacing;
    int m_lineSpacing;
    // Rows of '.' and '#' per code, top row first.
    std::map<uint8_t, std::vector<std::string>> m_glyphs;
};

// Two-row font: 'A' a 2-wide block, 'B' a 1-wide bar, 'C' a 3-wide hollow glyph.
void AddLetters(GridFont& font) {
    font.Add('A', {"##", "##"});
    font.Add('B', {"#", "#"});
    font.Add('C', {"#.#", "..."});
}

// Row y of a surface as '.' and '#' (any non-zero pixel is '#').
std::string Row(const CSurface& surface, int y) {
    std::string out;
    for (int x = 0; x < surface.Width(); ++x) {
        out += surface.GetPixel(x, y) != 0 ? '#' : '.';
    }
    return out;
}

// Colours are 15-bit values with red in bits 0 to 4, green in bits 5 to 9 and blue in bits 10 to
// 14, as the BMP test below confirms; amber is full red with part green.
constexpr uint32_t kRed = 0x001F;
constexpr uint32_t kGreen = 0x03E0;
constexpr uint32_t kBlue = 0x7C00;
constexpr uint32_t kAmber = 0x037F;

TEST(Surface, AllocateKeepsBufferForSameGeometryAndReplacesItOtherwise) {
    CSurface surface;
    // Allocate takes height, then width, then bits per pixel: 16 rows of 96 pixels at 2 bytes each
    // give 3072 bytes.
    uint8_t* first = surface.Allocate(16, 96, 15);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(surface.Size(), 3072u);
    EXPECT_TRUE(surface.IsAllocated());
    surface.SetPixel(5, 5, 0x1234);
    // The same geometry returns the same buffer with its contents, and GetPixel reads a 15-bit
    // pixel back in the upper 16 bits, so 0x1234 returns as 0x12340000.
    EXPECT_EQ(surface.Allocate(16, 96, 15), first);
    EXPECT_EQ(surface.GetPixel(5, 5), 0x12340000u);

    uint8_t* second = surface.Allocate(16, 96, 1);
    ASSERT_NE(second, nullptr);
    // A 1-bit surface still stores one byte per pixel, 16 x 96 = 1536, and the replacement buffer
    // starts zeroed.
    EXPECT_EQ(surface.Size(), 1536u);
    EXPECT_EQ(surface.BitsPerPixel(), 1);
    for (uint32_t i = 0; i < surface.Size(); ++i) {
        ASSERT_EQ(second[i], 0) << i;
    }
}

TEST(Surface, AllocateRefusesBadGeometryAndLeavesNoBuffer) {
    struct Case {
        int32_t height, width;
        uint8_t bits;
    };
    // The cases cover depths 4 and 16, zero and negative sides, 70000 x 70000 pixels at 2 bytes,
    // whose size does not fit in 32 bits, and 0x40000000 x 4 at one byte per pixel, which reaches
    // 2^32.
    const Case cases[] = {{16, 96, 4}, {16, 96, 16}, {0, 96, 1},         {16, 0, 1},
                          {-1, 96, 8}, {16, -96, 8}, {70000, 70000, 15}, {0x40000000, 4, 8}};
    for (const Case& c : cases) {
        CSurface surface;
        // A valid buffer is allocated first so each case shows that a refused Allocate also drops
        // the buffer it had.
        ASSERT_NE(surface.Allocate(2, 2, 8), nullptr);
        EXPECT_EQ(surface.Allocate(c.height, c.width, c.bits), nullptr)
            << c.height << "x" << c.width << "@" << int(c.bits);
        EXPECT_FALSE(surface.IsAllocated());
        EXPECT_EQ(surface.Size(), 0u);
        // SetPixel, Fill and Clear on the now unallocated surface must do nothing, and the read
        // returns 0.
        surface.SetPixel(0, 0, 1);
        EXPECT_EQ(surface.GetPixel(0, 0), 0u);
        surface.Fill(0);
        surface.Clear();
    }
}

TEST(Surface, PixelStorageAndReadBackPerDepth) {
    struct Case {
        uint8_t bits;
        uint32_t colour;
        std::vector<uint8_t> stored;
        uint32_t readBack;
    };
    // At 15 bits a pixel is two bytes, high byte first; 8 bits keep the low byte; 1 bit stores 1
    // for any non-zero colour and reads back kOneBitLit; 2 bits store red as bit 0 and green as
    // bit 1, ignore blue, and read back as kRed and kGreen, so amber stores 3.
    const Case cases[] = {
        {15, kAmber, {0x03, 0x7F}, 0x037F0000},
        {15, 0x7FFF, {0x7F, 0xFF}, 0x7FFF0000},
        {8, 0x1234, {0x34}, 0x34},
        {1, kBlue, {1}, CSurface::kOneBitLit},
        {1, 0, {0}, 0},
        {2, kAmber, {3}, kRed | kGreen},
        {2, kRed, {1}, kRed},
        {2, kGreen, {2}, kGreen},
        {2, kBlue, {0}, 0},
    };
    for (const Case& c : cases) {
        CSurface surface;
        ASSERT_NE(surface.Allocate(3, 4, c.bits), nullptr);
        surface.SetPixel(2, 1, c.colour);
        // Byte offset of pixel (2, 1) in a 4-wide surface: 6 pixels in, times the bytes per pixel,
        // so 6 at one byte and 12 at two.
        const uint32_t index = (1 * 4 + 2) * uint32_t(c.stored.size());
        EXPECT_EQ(0, std::memcmp(surface.Pixels() + index, c.stored.data(), c.stored.size()))
            << int(c.bits) << " " << c.colour;
        EXPECT_EQ(surface.GetPixel(2, 1), c.readBack) << int(c.bits) << " " << c.colour;
        // A 2-bit pixel written with what it reads back as keeps its bits.
        surface.SetPixel(0, 0, surface.GetPixel(2, 1));
        // At 15 bits the read-back value has its colour above bit 15, and writing it back stores
        // 0; at the other depths the read-back form stores unchanged.
        EXPECT_EQ(surface.GetPixel(0, 0), c.bits == 15 ? 0 : c.readBack) << int(c.bits);
    }
}

TEST(Surface, PixelsOutsideTheSurfaceReadZeroAndAreNotWritten) {
    CSurface surface;
    ASSERT_NE(surface.Allocate(3, 4, 8), nullptr);
    // Every byte is set to 7 so any stray write shows.
    std::memset(surface.Pixels(), 7, surface.Size());
    // Includes the INT32 extremes, which must not wrap into the buffer.
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT32_MIN, 1}, {1, INT32_MAX}};
    for (const auto& p : outside) {
        EXPECT_EQ(surface.GetPixel(p[0], p[1]), 0u);
        surface.SetPixel(p[0], p[1], 9);
    }
    for (uint32_t i = 0; i < surface.Size(); ++i) {
        ASSERT_EQ(surface.Pixels()[i], 7) << i;
    }
}

TEST(Surface, FillRowColumnAndClearWithKeep) {
    CSurface surface;
    ASSERT_NE(surface.Allocate(3, 4, 15), nullptr);
    surface.FillRow(1, kRed);
    // Where row 1 and column 2 cross, the later FillColumn wins, so (2, 1) is green.
    surface.FillColumn(2, kGreen);
    EXPECT_EQ(Row(surface, 0), "..#.");
    EXPECT_EQ(Row(surface, 1), "####");
    EXPECT_EQ(surface.GetPixel(2, 1), kGreen << 16);
    EXPECT_EQ(surface.GetPixel(3, 1), kRed << 16);

    // With keep 1, Clear leaves row 1 as it was; with keep 0 the same Clear blanks it.
    surface.SetKeep(1);
    surface.Clear();
    EXPECT_EQ(Row(surface, 1), "####");
    surface.SetKeep(0);
    surface.Clear();
    EXPECT_EQ(Row(surface, 1), "....");

    surface.Fill(kAmber);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(Row(surface, y), "####");
    }
    EXPECT_EQ(surface.GetPixel(3, 2), kAmber << 16);
    surface.Fill(0);
    EXPECT_EQ(Row(surface, 2), "....");
}

// Fill and FillRow leave each pixel as SetPixel would, at every depth, and only in their rows.
TEST(Surface, FillEncodesEveryPixelAsSetPixelDoes) {
    for (const int depth : {1, 2, 8, 15}) {
        // The colours mix zero, a red-only low bit, a single green bit, a value with red and green
        // bits and full white, so each depth's encoding of each field is compared.
        for (const uint32_t colour : {0u, 1u, 0x0200u, 0xA5u, 0x7FFFu}) {
            CSurface filled;
            CSurface drawn;
            ASSERT_NE(filled.Allocate(3, 5, depth), nullptr);
            ASSERT_NE(drawn.Allocate(3, 5, depth), nullptr);
            filled.FillRow(1, colour);
            // Row 3 lies past the last row of this 3-row surface.
            filled.FillRow(3, colour);  // outside the surface: nothing
            for (int x = 0; x < 5; ++x) {
                drawn.SetPixel(x, 1, colour);
            }
            // The filled buffer must match the one SetPixel built byte for byte, including the
            // untouched rows 0 and 2.
            ASSERT_EQ(std::vector<uint8_t>(filled.Pixels(), filled.Pixels() + filled.Size()),
                      std::vector<uint8_t>(drawn.Pixels(), drawn.Pixels() + drawn.Size()))
                << "FillRow, depth " << depth << ", colour " << colour;
            // Fill covers all rows, and drawn is brought to the same state pixel by pixel.
            filled.Fill(colour);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 5; ++x) {
                    drawn.SetPixel(x, y, colour);
                }
            }
            ASSERT_EQ(std::vector<uint8_t>(filled.Pixels(), filled.Pixels() + filled.Size()),
                      std::vector<uint8_t>(drawn.Pixels(), drawn.Pixels() + drawn.Size()))
                << "Fill, depth " << depth << ", colour " << colour;
        }
    }
}

class SurfaceText : public ::testing::Test {
protected:
    // Each test starts with a 2-row, 24-column 15-bit surface, both fonts holding the same letters
    // and amber as foreground.
    void SetUp() override {
        ASSERT_NE(surface.Allocate(2, 24, 15), nullptr);
        AddLetters(narrow);
        AddLetters(wide);
        surface.SetForeground(kAmber);
    }
    // Draws a run and returns the cursor after it.
    int32_t Draw(GridFont& font, const char* text, int32_t x, int32_t spacing, bool lineStart,
                 bool hidden = false) {
        surface.DrawText(font, text, uint32_t(std::strlen(text)), x, 0, all, hidden, spacing,
                         lineStart, false, nullptr);
        return x;
    }
    CSurface surface;
    // narrow has height 2, spacing 1 and line spacing 2; wide has height 2, spacing 2 and line
    // spacing 3.
    GridFont narrow{2, 1, 2};
    GridFont wide{2, 2, 3};
    SurfaceRect all{0, 0, 24, 2};
};

TEST_F(SurfaceText, FontSpacingAndAveragedBoundaryBetweenFonts) {
    // A is 2 wide, then 1 column of spacing, then the 1-wide B: the cursor ends at 4.
    int32_t x = Draw(narrow, "AB", 0, -1, true);
    EXPECT_EQ(x, 4);
    // Spacing 1 then 2 without [sc]: (1 + 2 + 1) / 2 = 2 before the first character.
    x = Draw(wide, "AB", x, -1, false);
    // The wide run adds the 2-column boundary, A of 2, its own spacing 2 and B of 1, reaching 11.
    EXPECT_EQ(x, 4 + 2 + 2 + 2 + 1);
    EXPECT_EQ(Row(surface, 0), "##.#..##..#.............");
    // And back: (2 + 1 + 1) / 2 = 2.
    x = Draw(narrow, "A", x, -1, false);
    EXPECT_EQ(x, 11 + 2 + 2);
    // A given spacing applies to the boundary too.
    x = Draw(narrow, "BB", x, 3, false);
    // With spacing 3 the first B starts at 15 + 3 = 18 and the second at 18 + 1 + 3 = 22, leaving
    // the cursor at 23; rows 0 and 1 match because A and B are solid.
    EXPECT_EQ(Row(surface, 1), "##.#..##..#..##...#...#.");
    EXPECT_EQ(x, 23);
}

TEST_F(SurfaceText, MeasureMatchesDrawAndReportsFirstSpace) {
    int32_t x = 0;
    int32_t spacing = -1;
    uint8_t largest = 9;
    uint32_t overflow = 77;
    // MeasureText updates x, spacing, largest and overflow through references, and advances x
    // exactly as drawing the same run does.
    EXPECT_EQ(surface.MeasureText(narrow, "AB", 2, x, all, spacing, largest, overflow, false, true),
              2);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(spacing, 0);  // a run that starts a line has no first space
    EXPECT_EQ(largest, 2);  // reset at line start, then the font's
    // A run that fits sets overflow to 0, whatever it held before.
    EXPECT_EQ(overflow, 0u);

    spacing = -1;
    overflow = 77;
    // With spacing -1 on a run that does not start a line, the reported first space is the 2
    // columns averaged from both fonts' spacing.
    surface.MeasureText(wide, "AB", 2, x, all, spacing, largest, overflow, false, false);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(spacing, 2);
    // Both fonts are 2 rows high, so largest here matches the fonts' line spacing, 2 for narrow
    // and 3 for wide, and keeps the largest seen.
    EXPECT_EQ(largest, 3);

    spacing = 4;
    // A given spacing of 4 is used as is and reported back: 11 + 4 + 3 = 18; the narrow font does
    // not lower largest.
    surface.MeasureText(narrow, "C", 1, x, all, spacing, largest, overflow, false, false);
    EXPECT_EQ(x, 18);
    EXPECT_EQ(spacing, 4);
    EXPECT_EQ(largest, 3);
}

TEST_F(SurfaceText, MeasureOverflowAddsTheIndexOfTheFirstCharacterThatDoesNotFit) {
    const SurfaceRect rect{10, 0, 20, 2};  // 10 wide
    struct Case {
        const char* text;
        bool moving;
        uint32_t overflow;
        int32_t x;
    };
    // The cursor is compared with the rectangle's 10-column width, not its left edge: 8 fits and
    // overflow becomes 0, while a run reaching 11 adds the index of the first character past the
    // limit to the 100 held and stops measuring after it, so "CCCC" ends at 11 rather than 15;
    // moving text leaves 100 untouched.
    const Case cases[] = {
        {"AAA", false, 0, 8},      // 2 + 3 + 3
        {"AAAA", false, 103, 11},  // the fourth does not fit: index 3
        {"CCCC", false, 102, 11},  // 3 + 4 + 4
        {"AAAAA", true, 100, 14},  // moving text is measured whole
    };
    for (const Case& c : cases) {
        int32_t x = 0;
        int32_t spacing = -1;
        uint8_t largest = 0;
        uint32_t overflow = 100;
        surface.MeasureText(narrow, c.text, uint32_t(std::strlen(c.text)), x, rect, spacing,
                            largest, overflow, c.moving, true);
        EXPECT_EQ(overflow, c.overflow) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
    }
}

TEST_F(SurfaceText, RemembersSpacingPerSurface) {
    // Another render on another surface in between must not change this surface's boundary.
    CSurface other;
    ASSERT_NE(other.Allocate(2, 24, 1), nullptr);
    // The narrow A at line start ends the cursor at 2.
    int32_t x = Draw(narrow, "A", 0, -1, true);
    int32_t ox = 0;
    // other is a 1-bit surface drawn and measured with the wide font in between.
    other.DrawText(wide, "AA", 2, ox, 0, all, false, -1, true, false, nullptr);
    int32_t mx = 0;
    int32_t spacing = -1;
    uint8_t largest = 0;
    uint32_t overflow = 0;
    other.MeasureText(wide, "A", 1, mx, all, spacing, largest, overflow, false, true);
    // The narrow-to-narrow boundary stays the narrow spacing 1, so the second A starts at 3 and
    // the cursor ends at 5; a remembered wide run would have made it (2 + 1 + 1) / 2 = 2.
    x = Draw(narrow, "A", x, -1, false);
    EXPECT_EQ(Row(surface, 0), "##.##...................");
    EXPECT_EQ(x, 5);
}

TEST_F(SurfaceText, BackgroundFillsGapsAndUnlitCellsAndHiddenShowsOnlyBackground) {
    surface.SetBackground(kBlue);
    // C is 3 wide with an unlit middle on row 0, then 1 column of spacing and the 1-wide B at
    // column 4, so the cursor ends at 5.
    int32_t x = Draw(narrow, "CB", 0, -1, true);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(surface.GetPixel(0, 0), kAmber << 16);
    EXPECT_EQ(surface.GetPixel(1, 0), kBlue << 16);  // unlit glyph cell
    EXPECT_EQ(surface.GetPixel(3, 0), kBlue << 16);  // the gap
    EXPECT_EQ(surface.GetPixel(4, 1), kAmber << 16);
    // Column 5 lies past the run, so the background stops where the run ends.
    EXPECT_EQ(surface.GetPixel(5, 0), 0u);

    // A hidden run advances like a drawn one, 1 + 2 + 1 + 2 columns from 5 to 11, and paints only
    // background.
    x = Draw(narrow, "AA", x, -1, false, true);
    EXPECT_EQ(x, 5 + 3 + 3);
    for (int px = 5; px < 11; ++px) {
        EXPECT_EQ(surface.GetPixel(px, 0), kBlue << 16) << px;
    }

    surface.SetBackground(CSurface::kNoColour);
    surface.Fill(0);
    // Hidden text with no background colour writes nothing yet still moves the cursor to 5.
    x = Draw(narrow, "AA", 0, -1, true, true);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(Row(surface, 0), "........................");
}

TEST_F(SurfaceText, ClipKeepsGlyphsAndBackgroundInsideTheRectangle) {
    surface.SetBackground(kBlue);
    const SurfaceRect clip{3, 0, 8, 1};
    int32_t x = 1;
    // Static so the lambda passed to DebugSetSink can append to it without a capture.
    static std::string debug;
    debug.clear();
    DebugSetSink([](const char* text) { debug += text; });
    // Trace level 1 lets the draw report to the sink; level and sink are reset right after so
    // later tests stay quiet.
    DebugSetTraceLevel(1);
    surface.DrawText(narrow, "AAA", 3, x, 0, clip, false, 2, true, false, nullptr);
    DebugSetTraceLevel(0);
    DebugSetSink(nullptr);
    // One line for each lit pixel left of the clip (two columns, one row inside it).
    EXPECT_EQ(debug, "error1\rerror1\r");
    // The first A sits at 1, then spacing 2 and A twice: 1 + 2 + 4 + 4 = 11; the clip does not
    // hold back the cursor.
    EXPECT_EQ(x, 1 + 2 + 4 + 4);
    // Lit pixels at 1, 2 (left of the clip), 5, 6, 9, 10 (right of it); gaps 3-4 and 7-8.
    EXPECT_EQ(Row(surface, 0), "...#####................");
    EXPECT_EQ(surface.GetPixel(3, 0), kBlue << 16);
    EXPECT_EQ(surface.GetPixel(5, 0), kAmber << 16);
    // The clip's lower bound of 1 keeps row 1 empty.
    EXPECT_EQ(Row(surface, 1), "........................");
}

TEST_F(SurfaceText, FullJustificationTakesListedPositions) {
    const int32_t positions[] = {0, 6, 20};
    uint32_t next = 0;
    // next is the index of the next listed position, advanced through the pointer for each
    // character placed.
    const JustifiedPositions justified{positions, 3, &next};
    int32_t x = 17;
    surface.DrawText(narrow, "AB", 2, x, 0, all, false, 5, false, false, &justified);
    // A and B took positions 0 and 6, and next moved to 2.
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(x, 17);  // the cursor stays
    surface.DrawText(narrow, "AA", 2, x, 0, all, false, 5, false, false, &justified);
    EXPECT_EQ(next, 3u);  // the list ran out: the last character is not drawn
    // A at 0-1, B at 6 and the third A at 20-21; the given spacing 5 plays no part while positions
    // are listed.
    EXPECT_EQ(Row(surface, 0), "##....#.............##..");

    // Inside moving text the list is ignored.
    surface.Fill(0);
    x = 0;
    next = 0;
    surface.DrawText(narrow, "AB", 2, x, 0, all, false, 1, true, true, &justified);
    EXPECT_EQ(next, 0u);
    // The list is left unread and the 1-column spacing comes before the first character even at
    // line start, so A lands at 1 and B at 4.
    EXPECT_EQ(Row(surface, 0), ".##.#...................");
}

TEST_F(SurfaceText, GlyphWiderThanTheSurfaceIsCutAtItsEdges) {
    GridFont big(40, 1);
    // A 30-wide, 40-row solid glyph drawn at (-3, -5) covers columns -3 to 26 and rows -5 to 34,
    // past the 24 x 2 surface on every side.
    big.Add('W', std::vector<std::string>(40, std::string(30, '#')));
    int32_t x = -3;
    const SurfaceRect huge{-100, -100, 100, 100};
    surface.DrawText(big, "W", 1, x, -5, huge, false, -1, true, false, nullptr);
    // The cursor moves by the full glyph width, -3 + 30 = 27, though only 24 columns are drawn.
    EXPECT_EQ(x, 27);
    EXPECT_EQ(Row(surface, 0), std::string(24, '#'));
    EXPECT_EQ(Row(surface, 1), std::string(24, '#'));
}

// ---- BMP drawing

std::vector<uint8_t> ReadFile(const std::string& name) {
    // The file is read whole in binary; a missing file yields an empty vector, which the tests
    // assert against.
    std::ifstream in(std::string(DMS_TEST_DATA_DIR) + "/bmp/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Expected colours written by the fixture generator: "w h", then rows of hex colours.
std::vector<std::vector<uint32_t>> ReadExpected(const std::string& name) {
    // A missing file leaves w and h at 0 and returns no rows; std::hex stays set after the first
    // value, so every colour reads as hex.
    std::ifstream in(std::string(DMS_TEST_DATA_DIR) + "/bmp/" + name);
    int w = 0, h = 0;
    in >> w >> h;
    std::vector<std::vector<uint32_t>> rows(h, std::vector<uint32_t>(w));
    for (auto& row : rows) {
        for (auto& value : row) {
            in >> std::hex >> value;
        }
    }
    return rows;
}

TEST(SurfaceBmp, DrawsPillowImagesPixelExact) {
    struct Case {
        const char* bmp;
        const char* expected;
    };
    // The top-down file is checked against the same expected colours as its bottom-up twin, so row
    // order must not change the picture.
    const Case cases[] = {
        {"rgb24_2x2.bmp", "rgb24_2x2.txt"},         {"rgb24_5x3.bmp", "rgb24_5x3.txt"},
        {"rgb24_5x3_topdown.bmp", "rgb24_5x3.txt"}, {"pal8_3x3.bmp", "pal8_3x3.txt"},
        {"gray8_7x2.bmp", "gray8_7x2.txt"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = ReadFile(c.bmp);
        const auto expected = ReadExpected(c.expected);
        ASSERT_FALSE(file.empty()) << c.bmp;
        ASSERT_FALSE(expected.empty()) << c.expected;
        CSurface surface;
        ASSERT_NE(surface.Allocate(8, 10, 15), nullptr);
        // The image's top-left lands at surface column 2, row 3.
        EXPECT_TRUE(surface.DrawBmp(file.data(), uint32_t(file.size()), 2, 3)) << c.bmp;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                const int row = y - 3;
                const int column = x - 2;
                // Surface pixels outside the image stay 0.
                uint32_t want = 0;
                if (row >= 0 && row < int(expected.size()) && column >= 0 &&
                    column < int(expected[0].size())) {
                    want = expected[row][column];
                }
                // Expected colours are 15-bit values; GetPixel returns them in the upper 16 bits.
                ASSERT_EQ(surface.GetPixel(x, y), want << 16) << c.bmp << " at " << x << "," << y;
            }
        }
    }
}

TEST(SurfaceBmp, FirstStoredRowLandsAtTheBottom) {
    const std::vector<uint8_t> file = ReadFile("rgb24_2x2.bmp");
    // A 14-byte file header, a 40-byte info header and two rows of 2 pixels at 3 bytes, each row
    // padded from 6 to 8 bytes.
    ASSERT_EQ(file.size(), 14u + 40u + 2u * 8u);
    // The first stored row (bytes 54-61) is the lower row of the picture: white, then blue 7,
    // green 128, red 0; two filler bytes.
    const uint8_t firstRow[8] = {0xFF, 0xFF, 0xFF, 7, 128, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(file.data() + 54, firstRow, 8));
    CSurface surface;
    ASSERT_NE(surface.Allocate(2, 2, 15), nullptr);
    ASSERT_TRUE(surface.DrawBmp(file.data(), uint32_t(file.size()), 0, 0));
    // Stored first, the white pixel lands in the bottom row y = 1.
    EXPECT_EQ(surface.GetPixel(0, 1), 0x7FFFu << 16);
    // Each 8-bit channel keeps its top 5 bits: green 128 becomes 16 in bits 5 to 9, and blue 7
    // shifts down to 0.
    EXPECT_EQ(surface.GetPixel(1, 1), uint32_t(128 >> 3 << 5 | 7 >> 3 << 10) << 16);
}

TEST(SurfaceBmp, ImagePartlyOutsideTheSurfaceIsCut) {
    const std::vector<uint8_t> file = ReadFile("rgb24_5x3.bmp");
    const auto expected = ReadExpected("rgb24_5x3.txt");
    CSurface surface;
    ASSERT_NE(surface.Allocate(2, 2, 15), nullptr);
    // At offset (-4, -2) only the image pixel in column 4, row 2 falls on the surface, at (0, 0).
    ASSERT_TRUE(surface.DrawBmp(file.data(), uint32_t(file.size()), -4, -2));
    EXPECT_EQ(surface.GetPixel(0, 0), expected[2][4] << 16);
    EXPECT_EQ(surface.GetPixel(1, 0), 0u);
    EXPECT_EQ(surface.GetPixel(0, 1), 0u);
    // An image placed entirely off the surface is cut to nothing, and DrawBmp still returns true.
    EXPECT_TRUE(surface.DrawBmp(file.data(), uint32_t(file.size()), INT32_MAX, INT32_MIN));
}

TEST(SurfaceBmp, RefusesOtherDepthsAndMalformedFilesWithoutDrawing) {
    // 1-bit and 32-bit images are refused along with files whose headers, sizes, offsets, palette,
    // RLE data or signature are bad.
    const char* files[] = {
        "mono1_8x2.bmp",
        "rgba32_2x2.bmp",
        "bad_4bit.bmp",
        "bad_truncated_pixels.bmp",
        "bad_truncated_header.bmp",
        "bad_width.bmp",
        "bad_height.bmp",
        "bad_offset.bmp",
        "bad_offset_wrap.bmp",
        "bad_header_size.bmp",
        "bad_negative_width.bmp",
        "bad_palette_count.bmp",
        "bad_palette_index.bmp",
        "bad_rle8.bmp",
        "bad_signature.bmp",
    };
    for (const char* name : files) {
        const std::vector<uint8_t> file = ReadFile(name);
        ASSERT_FALSE(file.empty()) << name;
        CSurface surface;
        ASSERT_NE(surface.Allocate(8, 8, 15), nullptr);
        // An exactly sized heap copy, so a read past the end is caught under ASan.
        std::vector<uint8_t> copy(file);
        EXPECT_FALSE(surface.DrawBmp(copy.data(), uint32_t(copy.size()), 0, 0)) << name;
        // A refused file must leave every pixel of the surface 0.
        for (uint32_t i = 0; i < surface.Size(); ++i) {
            ASSERT_EQ(surface.Pixels()[i], 0) << name;
        }
    }
    CSurface surface;
    ASSERT_NE(surface.Allocate(8, 8, 15), nullptr);
    // Null data is refused even with a non-zero size.
    EXPECT_FALSE(surface.DrawBmp(nullptr, 100, 0, 0));
    const std::vector<uint8_t> good = ReadFile("rgb24_2x2.bmp");
    // Every prefix shorter than the good file, from empty up, must be refused.
    for (uint32_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + size);
        EXPECT_FALSE(surface.DrawBmp(cut.data(), size, 0, 0)) << size;
    }
}

// ---- Settings read from the database

class SurfaceSign : public RenderDbTest {
protected:
    // The database fixture is set up first, then a 2 x 16 15-bit surface with both fonts and amber
    // foreground.
    void SetUp() override {
        RenderDbTest::SetUp();
        ASSERT_NE(surface.Allocate(2, 16, 15), nullptr);
        AddLetters(narrow);
        AddLetters(wide);
        surface.SetForeground(kAmber);
    }
    CSurface surface;
    // These fonts keep the default line spacing of 0.
    GridFont narrow{2, 1};
    GridFont wide{2, 2};
    SurfaceRect all{0, 0, 16, 2};
};

TEST_F(SurfaceSign, SimulationModeClearsButDrawsNothing) {
    surface.FillRow(0, kRed);
    // In control mode 6, Fill with a colour leaves the surface untouched: (0, 1) stays 0 and the
    // red row 0 survives.
    SetControlMode(6);
    surface.Fill(0x7FFF);
    EXPECT_EQ(surface.GetPixel(0, 1), 0u);
    EXPECT_EQ(surface.GetPixel(0, 0), kRed << 16);
    int32_t x = 3;
    surface.DrawText(narrow, "AB", 2, x, 0, all, false, -1, true, false, nullptr);
    // DrawText neither draws nor moves the cursor in this mode.
    EXPECT_EQ(x, 3);
    EXPECT_EQ(Row(surface, 1), "................");
    // Fill(0) still clears, so row 0 loses its red.
    surface.Fill(0);
    EXPECT_EQ(Row(surface, 0), "................");

    SetControlMode(2);
    // Back in mode 2, Fill paints every pixel again.
    surface.Fill(0x7FFF);
    EXPECT_EQ(Row(surface, 1), "################");
}

TEST_F(SurfaceSign, CharacterMatrixSignsPlaceCharactersSideBySide) {
    // Sign types 4 and 132 place characters with no spacing, A B A A filling columns 0 to 6 and
    // ending at 7; types 5 and 1 use the fonts' spacing with the (1 + 2 + 1) / 2 = 2 boundary,
    // ending at 12.
    struct Case {
        uint32_t signType;
        const char* row;
        int32_t x;
    };
    // "AB" at line start, then "AA" with the wide font.
    const Case cases[] = {
        {4, "#######.........", 7},
        {132, "#######.........", 7},
        {5, "##.#..##..##....", 12},
        {1, "##.#..##..##....", 12},
    };
    for (const Case& c : cases) {
        // The sign type is a setting the surface reads, so the same fonts and text lay out
        // differently per case.
        SetSignType(c.signType);
        surface.Fill(0);
        int32_t x = 0;
        surface.DrawText(narrow, "AB", 2, x, 0, all, false, -1, true, false, nullptr);
        surface.DrawText(wide, "AA", 2, x, 0, all, false, -1, false, false, nullptr);
        EXPECT_EQ(Row(surface, 1), c.row) << c.signType;
        EXPECT_EQ(x, c.x) << c.signType;

        int32_t mx = 0;
        int32_t spacing = -1;
        uint8_t largest = 0;
        uint32_t overflow = 0;
        surface.MeasureText(narrow, "AB", 2, mx, all, spacing, largest, overflow, false, true);
        spacing = -1;
        surface.MeasureText(wide, "AA", 2, mx, all, spacing, largest, overflow, false, false);
        // Measuring the same two runs must end where drawing did, under each sign type.
        EXPECT_EQ(mx, c.x) << c.signType;
    }
}

}  // namespace
}  // namespace surface_test
