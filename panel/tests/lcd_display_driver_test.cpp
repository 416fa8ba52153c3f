// The panel mirror driver on its own: the 1-bit image of a surface or a frame and where each end
// of a sign of any width lands on the panel, widths that are no multiple of 8 included.
#include "panel/link/lcd_display_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/frame.h"
#include "panel/link/frame_to_bitmap.h"
#include "panel/tests/panel_link_board.h"
#include "render/surface.h"

namespace lcd_display_driver_test {
namespace {

namespace {

// A surface whose pixel (x, y) is lit when (x + 3 * y) % 7 == 0.
void Pattern(CSurface& s, int32_t height, int32_t width, uint8_t bitsPerPixel) {
    // An ASSERT in a void helper only returns from Pattern; the test goes on and fails later on
    // the unfilled surface.
    ASSERT_NE(s.Allocate(height, width, bitsPerPixel), nullptr);
    s.Fill(0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if ((x + 3 * y) % 7 == 0) {
                s.SetPixel(x, y, 0x7FFF);
            }
        }
    }
}

// Rows are packed 1 bit per pixel, leftmost pixel in the high bit. For x = 10, that is byte 1 with
// mask 0x80 >> 2 = 0x20.
bool Bit(const uint8_t* image, uint32_t bytesPerRow, int x, int y) {
    return (image[size_t(y) * bytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
}

TEST(LcdDisplayDriverTest, PacksEveryDepthAndStaysWithinASmallerSurface) {
    for (uint8_t depth : {1, 2, 15}) {
        SCOPED_TRACE(int(depth));
        CSurface s;
        Pattern(s, 10, 21, depth);
        CLCDDisplayDriver d;
        ASSERT_TRUE(d.Init(10, 21, 0));
        // A width of 21 needs ceil(21 / 8) = 3 bytes per row.
        EXPECT_EQ(d.BytesPerRow(), 3u);
        d.PackFrame(&s);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 21; ++x) {
                ASSERT_EQ(Bit(d.Image(), 3, x, y), (x + 3 * y) % 7 == 0) << x << " " << y;
            }
        }
        // Larger than the surface (a new size not yet given to the surface): dark beyond it.
        ASSERT_TRUE(d.Init(16, 40, 0));
        d.PackFrame(&s);
        // After Init(16, 40) rows take 5 bytes. (0, 0) is lit in the pattern. (28, 0) would be
        // lit, since 28 % 7 == 0, but lies past the surface's width of 21. (7, 14) would be lit,
        // since 49 % 7 == 0, but lies past its height of 10. Both are dark.
        EXPECT_TRUE(Bit(d.Image(), 5, 0, 0));
        EXPECT_FALSE(Bit(d.Image(), 5, 28, 0));
        EXPECT_FALSE(Bit(d.Image(), 5, 7, 14));
    }
}

TEST(LcdDisplayDriverTest, ConvertsAFrameAndReusesItsBufferOnlyForTheSameSize) {
    frame_to_bitmap converter;
    const uint8_t* image = nullptr;
    EXPECT_FALSE(converter.Convert(nullptr, &image));
    disp::frame f;
    ASSERT_TRUE(f.Create(3, 11, 0, 2));
    f.SetPixel(disp::pixel(0, 0, 1));
    f.SetPixel(disp::pixel(10, 2, 2));
    f.SetPixel(disp::pixel(8, 1, 3));
    ASSERT_TRUE(converter.Convert(&f, &image));
    EXPECT_EQ(converter.BytesPerRow(), 2u);
    // An 11-wide frame takes 2 bytes per row over 3 rows, and any nonzero value is lit. (0, 0)
    // gives byte 0 = 0x80, (8, 1) gives byte 3 = 0x80, and (10, 2) gives byte 5 = 0x20.
    EXPECT_EQ(std::vector<uint8_t>(image, image + 6),
              (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x80, 0x00, 0x20}));
    // A pixel put out again is dark in the next conversion of the same buffer.
    f.SetPixel(disp::pixel(0, 0, 0));
    ASSERT_TRUE(converter.Convert(&f, &image));
    // The reused buffer is cleared before packing, so a pixel turned off reads dark.
    EXPECT_EQ(image[0], 0x00);
    disp::frame g;
    ASSERT_TRUE(g.Create(2, 17, 0, 1));
    g.SetPixel(disp::pixel(16, 1, 1));
    ASSERT_TRUE(converter.Convert(&g, &image));
    // The 17-wide frame gets a new 3-byte row, and (16, 1) lands in byte 5 with mask 0x80.
    EXPECT_EQ(converter.BytesPerRow(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(image, image + 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x80}));
}

// Sign width and view, then where the shown part starts on the panel and which run of sign columns
// it covers.
struct EndCase {
    uint32_t width;
    uint8_t view;
    int x;
    int firstColumn;
    int columns;
};

TEST(LcdDisplayDriverTest, ShowsEachEndOfAWideSignWhateverItsWidthModEight) {
    // In every view-2 case listed, firstColumn + columns reaches the sign's last column (8 + 233 =
    // 241, 64 + 236 = 300), and firstColumn is a multiple of 8. View 1 starts at column 0, and a
    // 96-wide sign fits whole at x 72.
    const EndCase cases[] = {
        {241, 1, 1, 0, 239},  {241, 2, 0, 8, 233},  {250, 2, 0, 16, 234}, {252, 2, 0, 16, 236},
        {255, 2, 0, 16, 239}, {288, 2, 0, 56, 232}, {300, 2, 0, 64, 236}, {300, 1, 1, 0, 239},
        {96, 2, 72, 0, 96},   {239, 1, 0, 0, 239},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " view " << int(c.view));
        testing_support::PanelLinkBoard board(false);
        CSurface s;
        Pattern(s, 8, int32_t(c.width), 1);
        CLCDDisplayDriver d;
        ASSERT_TRUE(d.Init(8, c.width, 0));
        d.PackFrame(&s);
        const CLCDDisplayDriver::Placement p = d.Place(c.view);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, 28);
        EXPECT_EQ(p.firstColumn, c.firstColumn);
        EXPECT_EQ(p.shownColumns, c.columns);
        uint32_t result = 1;
        // DrawImage runs on the board's thread, and Advance lets the simulated panel take the
        // bytes before its screen is read. 0 is expected on success.
        board.Run([&] { result = d.DrawImage(board.Lcd(), c.view); });
        board.Advance(20);
        EXPECT_EQ(result, 0u);
        const sim::PanelScreen screen = board.Model().Screen();
        for (int y = 0; y < 8; ++y) {
            for (int i = 0; i < c.columns; ++i) {
                const int column = c.firstColumn + i;
                ASSERT_EQ(screen.GraphicPixel(c.x + i, 28 + y), (column + 3 * y) % 7 == 0)
                    << column << " " << y;
            }
        }
    }
}

TEST(LcdDisplayDriverTest, LeavesOutTheEdgesOffThePanel) {
    struct Case {
        uint32_t height, width;
        std::vector<std::string> outline;
    };
    const Case cases[] = {
        // A frame from (-1, -1) to (96 + 72, 64): only its sides are on the panel.
        {64, 96, {"r 1 71 0 71 63", "r 1 168 0 168 63"}},
        // A frame from (-1, 15) to (239, 48): no left side.
        {32, 239, {"r 1 0 15 239 15", "r 1 0 48 239 48", "r 1 239 15 239 48"}},
        {64, 240, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " x " << c.width);
        testing_support::PanelLinkBoard board(false);
        CLCDDisplayDriver d;
        ASSERT_TRUE(d.Init(c.height, c.width, 0));
        board.Run([&] { d.DrawImage(board.Lcd(), 1); });
        board.Advance(20);
        std::vector<std::string> outline;
        for (const sim::PanelTraceLine& line : board.Model().Trace(sim::PanelTrace::kLines)) {
            // rfind with position 0 is a prefix test that keeps only the "r " outline lines.
            if (line.text.rfind("r ", 0) == 0) {
                outline.push_back(line.text);
            }
        }
        // A 240-wide image produces no outline line at all.
        EXPECT_EQ(outline, c.outline);
    }
}

TEST(LcdDisplayDriverTest, DrawsNothingWithoutAnImage) {
    testing_support::PanelLinkBoard board(false);
    CLCDDisplayDriver d;
    uint32_t result = 0;
    board.Run([&] { result = d.DrawImage(board.Lcd(), 1); });
    // With no Init there is no image, and DrawImage is expected to return nonzero. A height of 0
    // makes Init fail.
    EXPECT_NE(result, 0u);
    EXPECT_FALSE(d.Init(0, 96, 0));
    EXPECT_EQ(d.DrawOnLcd(nullptr), 0);
    EXPECT_FALSE(d.Drawing());
    EXPECT_EQ(d.MirrorPart(), 0);
}

}  // namespace

}  // namespace
}  // namespace lcd_display_driver_test
