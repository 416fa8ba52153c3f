// The built-in fonts have their stated properties and render every printable character.
#include "render/pavor_font.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/builtin_fonts.h"
#include "render/surface.h"
#include "runtime/gp_buffer.h"
#include "runtime/tests/kernel_fixture.h"

namespace pavor_font_test {
namespace {

struct FontCase {
    const char* file;
    int charSpacing;
};
const FontCase kFonts[] = {{"14X10_NARROW.FNT", 1}, {"14X10_FHWA_TYPE_E.FNT", 2}};

// Each built-in font is checked against the same shape rules: 14 rows, line spacing 2, a 4-column
// blank space, a 2-column '!', no glyph outside codes 33 to 126, and only its character spacing
// differing.
TEST(PavorFont, BuiltinFontsHaveTheStatedProperties) {
    // A third built-in font would go unchecked by the kFonts loop, so the count is pinned to the
    // two listed there.
    ASSERT_EQ(g_BuiltinFontCount, 2u);
    for (const FontCase& c : kFonts) {
        CPavorFont font;
        ASSERT_TRUE(font.Load(c.file)) << c.file;
        EXPECT_STREQ(font.Name(), c.file);
        EXPECT_EQ(font.Height(), 14) << c.file;
        EXPECT_EQ(font.LineSpacing(), 2) << c.file;
        EXPECT_EQ(font.CharSpacing(), c.charSpacing) << c.file;
        EXPECT_EQ(font.Reserved(), 0);

        EXPECT_EQ(font.CharWidth(' '), 4) << c.file;
        for (int row = 0; row < 14; ++row) {
            EXPECT_FALSE(font.PixelIsSet(' ', 0, row));
        }
        ASSERT_EQ(font.CharWidth('!'), 2) << c.file;
        for (int row = 0; row < 14; ++row) {
            // The '!' stroke fills rows 0 to 9, rows 10 and 11 stay blank, and rows 12 and 13 form
            // the dot, in both columns.
            const bool lit = row <= 9 || row >= 12;
            EXPECT_EQ(font.PixelIsSet('!', 0, row), lit) << c.file << " row " << row;
            EXPECT_EQ(font.PixelIsSet('!', 1, row), lit) << c.file << " row " << row;
        }
        for (int code = 0; code < 32; ++code) {
            EXPECT_EQ(font.CharWidth(uint8_t(code)), 0) << c.file << " code " << code;
        }
        // Codes 127 to 255 and the control codes below 32 both report width 0, so a surface gives
        // them no columns.
        for (int code = 127; code < 256; ++code) {
            EXPECT_EQ(font.CharWidth(uint8_t(code)), 0) << c.file << " code " << code;
        }
        // Every printable character is drawn, at most 10 columns wide.
        for (int code = 33; code < 127; ++code) {
            const int width = font.CharWidth(uint8_t(code));
            // Ten columns is the widest glyph allowed; RenderAll relies on it to fit 16 characters
            // on its 200-column surface.
            EXPECT_GE(width, 2) << c.file << " " << char(code);
            EXPECT_LE(width, 10) << c.file << " " << char(code);
            int lit = 0;
            for (int column = 0; column < width; ++column) {
                for (int row = 0; row < 14; ++row) {
                    lit += font.PixelIsSet(uint8_t(code), column, row);
                }
            }
            EXPECT_GT(lit, 0) << c.file << " " << char(code);
        }
    }
}

TEST(PavorFont, PixelsOutsideTheGlyphAreUnlit) {
    CPavorFont font;
    ASSERT_TRUE(font.Load("14X10_FHWA_TYPE_E.FNT"));
    const int width = font.CharWidth('M');
    ASSERT_GT(width, 0);
    // 'M' has both outer columns lit on every row.
    EXPECT_TRUE(font.PixelIsSet('M', width - 1, 13));
    EXPECT_TRUE(font.PixelIsSet('M', 0, 13));
    // Column index width is one past the last column, so it must read unlit even though 'M' lights
    // both of its edges.
    EXPECT_FALSE(font.PixelIsSet('M', width, 0));
    EXPECT_FALSE(font.PixelIsSet('M', 0, 14));
    EXPECT_FALSE(font.PixelIsSet('M', -1, 0));
    EXPECT_FALSE(font.PixelIsSet('M', 0, -1));
    // Codes 0 and 255 have width 0, so every pixel of them reads unlit.
    EXPECT_FALSE(font.PixelIsSet(0, 0, 0));
    EXPECT_FALSE(font.PixelIsSet(255, 0, 0));
}

// A name of 50 characters is refused while 49 is accepted. An accepted but unknown name loads the
// first built-in font yet keeps the given name.
TEST(PavorFont, LoadRefusesBadNamesAndFallsBackToTheFirstFont) {
    CPavorFont font;
    EXPECT_FALSE(font.Load(nullptr));
    // A refused load takes no buffer, and the font stays undefined with height and widths of 0.
    EXPECT_FALSE(font.HoldsBuffer());
    const std::string fifty(50, 'A');
    EXPECT_FALSE(font.Load(fifty.c_str()));
    EXPECT_FALSE(font.HoldsBuffer());
    EXPECT_EQ(font.Height(), 0);
    EXPECT_EQ(font.CharWidth('A'), 0);

    const std::string fortyNine(49, 'A');
    ASSERT_TRUE(font.Load(fortyNine.c_str()));
    EXPECT_STREQ(font.Name(), fortyNine.c_str());
    EXPECT_EQ(font.CharSpacing(), 1);  // the narrow font, row 0
    EXPECT_TRUE(font.HoldsBuffer());
    // Names are compared exactly.
    ASSERT_TRUE(font.Load("14x10_fhwa_type_e.fnt"));
    EXPECT_EQ(font.CharSpacing(), 1);
    ASSERT_TRUE(font.Load("14X10_FHWA_TYPE_E.FNT"));
    EXPECT_EQ(font.CharSpacing(), 2);
    // Free drops the buffer and the font reads as undefined again.
    font.Free();
    EXPECT_FALSE(font.HoldsBuffer());
    EXPECT_EQ(font.Height(), 0);
}

TEST(PavorFontBase, SetImageRefusesImagesShorterThanTheirGlyphs) {
    // The image is exactly large enough for a header and 4 glyph bytes. Byte 160 holds the height,
    // and byte 176 + code holds each glyph's byte count.
    std::vector<uint8_t> image(CPavorFontBase::kGlyphOffset + 4, 0);
    image[160] = 14;
    // With height 14 each column takes 2 bytes, so 4 bytes give 2 columns. No code below 'A' has
    // bytes, so 'A' starts at kGlyphOffset.
    image[176 + 'A'] = 4;  // two columns of two bytes
    image[CPavorFontBase::kGlyphOffset + 2] = 0x01;
    image[CPavorFontBase::kGlyphOffset + 3] = 0x20;

    CPavorFont font;  // used as a plain reader of images
    ASSERT_TRUE(font.SetImage(image.data(), uint32_t(image.size())));
    EXPECT_EQ(font.CharWidth('A'), 2);
    EXPECT_FALSE(font.PixelIsSet('A', 0, 0));
    // Column 1 is bytes 0x01 and 0x20. The first byte lights row 0, and bit 5 of the second lights
    // row 13 but not row 12.
    EXPECT_TRUE(font.PixelIsSet('A', 1, 0));
    EXPECT_TRUE(font.PixelIsSet('A', 1, 13));
    EXPECT_FALSE(font.PixelIsSet('A', 1, 12));

    image[176 + 'B'] = 2;  // announces two bytes that are not there
    // Glyph 'B' would need bytes 4 and 5 past kGlyphOffset, which lie beyond the image. The whole
    // image is refused, and the font is left empty rather than half set.
    EXPECT_FALSE(font.SetImage(image.data(), uint32_t(image.size())));
    EXPECT_EQ(font.Height(), 0);
    EXPECT_EQ(font.CharWidth('A'), 0);
    EXPECT_FALSE(font.PixelIsSet('A', 1, 0));
    // An image shorter than the glyph offset, or a null image, is refused outright.
    EXPECT_FALSE(font.SetImage(image.data(), CPavorFontBase::kGlyphOffset - 1));
    EXPECT_FALSE(font.SetImage(nullptr, 1000));

    // Height 0 gives no columns rather than a division by zero.
    image[176 + 'B'] = 0;
    // Only A's 4 bytes remain announced. With height 0 its width still comes out as 0 columns.
    image[160] = 0;
    ASSERT_TRUE(font.SetImage(image.data(), uint32_t(image.size())));
    EXPECT_EQ(font.CharWidth('A'), 0);
    EXPECT_FALSE(font.PixelIsSet('A', 0, 0));
}

// Every printable character of both fonts as the sign draws them, 16 to a line, compared with
// render/tests/data/builtin_fonts.txt. Set DMS_UPDATE_GOLDEN=1 to rewrite that file.
std::string RenderAll() {
    std::ostringstream out;
    for (const FontCase& c : kFonts) {
        CPavorFont font;
        if (!font.Load(c.file)) {
            // Failing to load returns the message as the rendering, so the golden comparison fails
            // and shows it.
            return "cannot load " + std::string(c.file);
        }
        out << c.file << ": height " << font.Height() << ", line spacing " << font.LineSpacing()
            << ", character spacing " << font.CharSpacing() << "\n\n";
        // Lines start at codes 32, 48 and so on up to 112. The last line holds only the 15 codes
        // 112 to 126.
        for (int first = 32; first < 127; first += 16) {
            std::string text;
            for (int code = first; code < first + 16 && code < 127; ++code) {
                text += char(code);
            }
            CSurface surface;
            // Sixteen glyphs of at most 10 columns, plus 15 gaps of at most 2, need 190 columns,
            // which fits within 200.
            surface.Allocate(14, 200, 1);
            surface.SetForeground(0x7FFF);
            int32_t x = 0;
            const SurfaceRect clip{0, 0, 200, 14};
            surface.DrawText(font, text.data(), uint32_t(text.size()), x, 0, clip, false, -1, true,
                             false, nullptr);
            out << "characters " << first << "-" << first + int(text.size()) - 1 << ": " << text
                << "\n";
            for (int y = 0; y < 14; ++y) {
                std::string row;
                // Only columns up to x are printed, so each line's width follows what DrawText
                // advanced.
                for (int px = 0; px < x; ++px) {
                    row += surface.GetPixel(px, y) != 0 ? '#' : '.';
                }
                out << row << "\n";
            }
            out << "\n";
        }
    }
    return out.str();
}

TEST(PavorFont, GoldenRenderingOfEveryPrintableCharacter) {
    const std::string path = std::string(DMS_TEST_DATA_DIR) + "/builtin_fonts.txt";
    const std::string actual = RenderAll();
    const char* update = std::getenv("DMS_UPDATE_GOLDEN");
    // The golden file is rewritten only when the variable is exactly "1". The comparison below
    // then reads back what was just written.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path) << actual;
    }
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() != actual) {
        // On a mismatch the actual rendering is written to the working directory for diffing.
        std::ofstream("builtin_fonts.actual.txt") << actual;
    }
    EXPECT_EQ(expected.str(), actual)
        << "rendering differs from " << path << "; see builtin_fonts.actual.txt";
}

// With the general-purpose pool created, a loaded font holds one 256 KB block of it.
class PavorFontPool : public testing_support::KernelTest {
protected:
    void TearDown() override {
        // The pool is cleared before the kernel fixture tears down, so no later test allocates
        // from a pool that no longer exists.
        CPavorFont::UsePool(nullptr);
        KernelTest::TearDown();
    }
};

TEST_F(PavorFontPool, LoadTakesOneBlockAndFreeReturnsIt) {
    CGPBuffer pool;
    Boot([&](uint8_t* memory) {
        // Room for one font buffer, not for two.
        ASSERT_TRUE(pool.Create(&memory, CPavorFont::kBufferSize + CPavorFont::kBufferSize / 2));
    });
    CPavorFont::UsePool(&pool);
    InThread([&] {
        CPavorFont first;
        CPavorFont second;
        const std::string fifty(50, 'N');
        EXPECT_FALSE(first.Load(fifty.c_str()));
        EXPECT_EQ(pool.Outstanding(), 0u) << "a refused name takes no buffer";

        ASSERT_TRUE(first.Load("14X10_NARROW.FNT"));
        EXPECT_EQ(pool.Outstanding(), 1u);
        EXPECT_EQ(first.CharWidth(' '), 4);
        // The only block is held by the first font, so the second load fails.
        EXPECT_FALSE(second.Load("14X10_FHWA_TYPE_E.FNT")) << "no buffer free";
        EXPECT_FALSE(second.HoldsBuffer());

        // Loading again reuses nothing: the old buffer goes back first.
        ASSERT_TRUE(first.Load("14X10_FHWA_TYPE_E.FNT"));
        EXPECT_EQ(pool.Outstanding(), 1u);
        first.Free();
        EXPECT_EQ(pool.Outstanding(), 0u);
        ASSERT_TRUE(second.Load("14X10_FHWA_TYPE_E.FNT"));
        EXPECT_EQ(second.CharSpacing(), 2);
        EXPECT_EQ(pool.Outstanding(), 1u);
    });
    // Both fonts have gone out of scope with the lambda, so their destructors have returned every
    // block.
    EXPECT_EQ(pool.Outstanding(), 0u) << "the destructor returns the buffer";
    Shutdown();
}

}  // namespace
}  // namespace pavor_font_test
