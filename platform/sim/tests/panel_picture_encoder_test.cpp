#include "platform/sim/panel_picture_encoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/panel_png_writer.h"
#include "platform/sim/png_file.h"

namespace panel_picture_encoder_test {
namespace {

constexpr size_t kPacked = size_t(sim::PanelScreen::kRowBytes) * sim::PanelScreen::kHeight;

// The picture the file shows, read back through libpng.
sim::RgbImage Decoded(const std::vector<uint8_t>& png) {
    char tmpl[] = "/tmp/dms-panel-picture-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(tmpl, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    sim::RgbImage image;
    EXPECT_TRUE(sim::ReadPng(tmpl, &image));
    std::filesystem::remove(tmpl);
    return image;
}

// A screen that changes a few LCD rows at a time (a clock line), its backlight, or everything:
// each file shows exactly the screen, and only the rows that changed are deflated again.
TEST(PanelPictureEncoder, EachPictureShowsTheScreenAndOnlyChangedRowsAreDeflatedAgain) {
    struct Step {
        int firstRow;  // rows changed: [firstRow, lastRow)
        int lastRow;
        bool backlight;
        uint64_t deflated;  // bands deflated by this picture
    };
    const Step steps[] = {
        {0, 64, true, 65},   // the first picture: every row and the border
        {40, 48, true, 8},   // the clock line
        {40, 48, false, 8},  // and the backlight off: colours only, no band
        {0, 0, false, 0},    // nothing changed
        {63, 64, true, 1},   // the last row
        {0, 64, true, 64},   // everything
    };
    sim::PanelPictureEncoder encoder;
    std::vector<uint8_t> packed(kPacked, 0);
    uint32_t seed = 7;
    for (const Step& step : steps) {
        for (int y = step.firstRow; y < step.lastRow; ++y) {
            for (int x = 0; x < sim::PanelScreen::kRowBytes; ++x) {
                seed = seed * 1103515245 + 12345;
                packed[size_t(y) * sim::PanelScreen::kRowBytes + size_t(x)] = uint8_t(seed >> 16);
            }
        }
        const uint64_t before = encoder.BandsDeflated();
        const std::vector<uint8_t> png = encoder.Encode(packed, step.backlight);
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(encoder.BandsDeflated() - before, step.deflated) << step.firstRow;
        const sim::RgbImage shown = Decoded(png);
        const sim::RgbImage expected = sim::RenderPanelPicture(packed, step.backlight);
        ASSERT_EQ(shown.width, expected.width);
        ASSERT_EQ(shown.height, expected.height);
        EXPECT_TRUE(shown.rgb == expected.rgb) << step.firstRow << " " << step.lastRow;
    }
    // A fresh encoder makes a file of the same picture.
    EXPECT_TRUE(Decoded(sim::EncodePanelPng(packed, true)).rgb ==
                sim::RenderPanelPicture(packed, true).rgb);
}

TEST(PanelPictureEncoder, AShortScreenGivesNoFile) {
    sim::PanelPictureEncoder encoder;
    EXPECT_TRUE(encoder.Encode(std::vector<uint8_t>(kPacked - 1, 0xFF), true).empty());
    EXPECT_TRUE(encoder.Encode({}, false).empty());
    EXPECT_FALSE(encoder.Encode(std::vector<uint8_t>(kPacked, 0xFF), true).empty());
}

}  // namespace
}  // namespace panel_picture_encoder_test
