#include "platform/sim/panel_screen.h"

#include <gtest/gtest.h>

namespace panel_screen_test {
namespace {

// The packed picture is what Pixel shows everywhere: text over graphics (a highlight inverts
// the glyph), text alone, graphics alone, every code of the font.
TEST(PanelScreen, PackedBitsAreThePixelsShown) {
    sim::PanelScreen screen;
    screen.FillRectangle(0, 0, 119, 23, true);  // a highlight under the first three text rows
    screen.DrawRectangle(130, 30, 239, 63, true);
    screen.SetPixel(77, 50, true);
    for (int row = 1; row <= sim::PanelScreen::kRows; ++row) {
        for (int column = 1; column <= sim::PanelScreen::kColumns; ++column) {
            screen.PutGlyph(column, row, uint8_t(row * 40 + column * 3));
        }
    }
    const std::vector<uint8_t> packed = screen.Packed();
    ASSERT_EQ(packed.size(), size_t(sim::PanelScreen::kRowBytes) * sim::PanelScreen::kHeight);
    int lit = 0;
    for (int y = 0; y < sim::PanelScreen::kHeight; ++y) {
        for (int x = 0; x < sim::PanelScreen::kWidth; ++x) {
            const bool bit = (packed[size_t(y) * sim::PanelScreen::kRowBytes + size_t(x / 8)] &
                              (0x80 >> (x % 8))) != 0;
            ASSERT_EQ(bit, screen.Pixel(x, y)) << x << "," << y;
            lit += bit;
        }
    }
    EXPECT_GT(lit, 1000);
}

}  // namespace
}  // namespace panel_screen_test
