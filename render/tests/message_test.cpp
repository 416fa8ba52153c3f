// A message resets, loads its defaults and keeps its indexes and text within bounds.
#include "render/message.h"

#include <gtest/gtest.h>

#include "render/multi_colour.h"
#include "render/tests/fake_multi_environment.h"

namespace message_test {
namespace {

using namespace multi_objects;

// Each test gets its own environment, installed for the test's lifetime, so every CMessage built
// here reads its defaults from these values.
class MessageTest : public ::testing::Test {
protected:
    FakeMultiEnvironment env;
};

// Justification is read from the environment when the message is constructed. The 4 and 2 set just
// before it therefore appear in every rectangle, while page_justification_given stays 0.
TEST_F(MessageTest, FreshMessage) {
    env.Set(kDefaultJustificationLine, 4);
    env.Set(kDefaultJustificationPage, 2);
    CMessage m;
    EXPECT_EQ(m.text_length, 0u);
    EXPECT_EQ(m.TextLength(), 0u);
    EXPECT_EQ(m.next_page_start, 0u);
    EXPECT_EQ(m.current_page_start, 0u);
    EXPECT_EQ(m.foreground_colour, 0x7FE0u);
    EXPECT_EQ(m.character_background_colour, kNoColour);
    EXPECT_EQ(m.character_spacing, -1);
    EXPECT_EQ(m.target_surface, nullptr);
    EXPECT_EQ(m.element_kind, kElementNone);
    for (uint32_t r = 0; r < CMessage::kRectangles; ++r) {
        EXPECT_EQ(m.line_justification[r], 4);
        EXPECT_EQ(m.page_justification[r], 2);
        EXPECT_EQ(m.page_justification_given[r], 0);
    }
    // Indexes [11][19] are where CurrentLine clamps out-of-range indexes, so this checks that
    // construction initialises the far end of line_cells and of moving_texts.
    EXPECT_EQ(m.line_cells[11][19].character_spacing, -1);
    EXPECT_EQ(m.moving_texts[19].offset, kMovingTextNotStarted);
}

TEST_F(MessageTest, ResetKeepsOrRestartsFlashRegions) {
    // Flags 1 and 3 keep the flash regions and the current flash region. largest_font_line_spacing
    // is cleared only when the flags are exactly 1: with 0, 2 or 3 it keeps 9.
    const struct {
        uint32_t flags;
        bool flash_kept;
        bool largest_spacing_cleared;
    } cases[] = {{0, false, false}, {1, true, true}, {3, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        CMessage m;
        m.flash_regions[4] = flash_region{kFlashShowing, 7};
        m.current_flash_region = 5;
        // A reference into m, so the checks after Reset read the message's own cell.
        line_cell& cell = m.line_cells[2][3];
        cell.largest_font_line_spacing = 9;
        cell.line_spacing = 5;
        cell.height = 14;
        cell.characters.assign(3, 'A');
        m.moving_texts[2].offset = 17;
        m.current_line = 3;
        m.error_position = 44;
        m.element_kind = kElementText;
        m.foreground_colour = 1;

        // Whatever the flags, Reset clears the cell sizes and characters, moving-text offsets,
        // current line, error position and element kind, and it returns the foreground colour to
        // 0x7FE0.
        m.Reset(c.flags);
        EXPECT_EQ(m.flash_regions[4].phase, c.flash_kept ? kFlashShowing : kFlashNotStarted)
            << c.flags;
        EXPECT_EQ(m.current_flash_region, c.flash_kept ? 5u : 0u);
        EXPECT_EQ(cell.largest_font_line_spacing, c.largest_spacing_cleared ? 0 : 9) << c.flags;
        EXPECT_EQ(cell.line_spacing, 0);
        EXPECT_EQ(cell.height, 0);
        EXPECT_TRUE(cell.characters.empty());
        EXPECT_EQ(m.moving_texts[2].offset, kMovingTextNotStarted);
        EXPECT_EQ(m.current_line, 0u);
        EXPECT_EQ(m.error_position, 0u);
        EXPECT_EQ(m.element_kind, kElementNone);
        EXPECT_EQ(m.foreground_colour, 0x7FE0u);
    }
}

// Load converts colour numbers through the classic table: 2 becomes 0x031F and 5 becomes 0x7C00.
// The page background takes the same converted value as the background, and the font comes from
// the constructor's default of 1.
TEST_F(MessageTest, DefaultsLoadConvertsColours) {
    env.Set(kDefaultForegroundColor, 2);
    env.Set(kDefaultBackgroundColor, 5);
    env.Set(kDefaultFlashOn, 7);
    env.Set(kDefaultPageOffTime, 4);
    message_defaults d;
    d.Load();
    EXPECT_EQ(d.foreground_number, 2);
    EXPECT_EQ(d.foreground_colour, 0x031Fu);
    EXPECT_EQ(d.background_colour, 0x7C00u);
    EXPECT_EQ(d.page_background_colour, 0x7C00u);
    EXPECT_EQ(d.flash_on_time, 7);
    EXPECT_EQ(d.page_off_time, 4);
    EXPECT_EQ(d.font, 1);
}

TEST_F(MessageTest, WorkingDefaultsFromCacheUntilReloaded) {
    CMessage m;
    m.defaults.Load();
    // Changed after Load, so the LoadWorkingDefaults that follows still sees the cached font 1.
    // Only the second Load picks up font 2.
    env.Set(kDefaultFont, 2);
    m.LoadWorkingDefaults();
    EXPECT_EQ(m.current_font, 1);
    EXPECT_EQ(m.foreground_colour, multi_colour_to_rgb15(9));
    EXPECT_EQ(m.character_background_colour, 0u);
    EXPECT_EQ(m.page_on_time, 30);
    m.defaults.Load();
    m.LoadWorkingDefaults();
    EXPECT_EQ(m.current_font, 2);

    // With kFeatureDatabaseDefaults set, LoadWorkingDefaults reads the environment directly
    // without another Load. Font 3, background 4 (0x6300) and line justification 5 appear at once,
    // and the hand-set flash_mode survives.
    env.Set(kSpecialFeatureSet, kFeatureDatabaseDefaults);
    env.Set(kDefaultFont, 3);
    env.Set(kDefaultBackgroundColor, 4);
    env.Set(kDefaultJustificationLine, 5);
    m.flash_mode = 2;
    m.LoadWorkingDefaults();
    EXPECT_EQ(m.current_font, 3);
    EXPECT_EQ(m.character_background_colour, 0x6300u);
    EXPECT_EQ(m.page_background_colour, 0x6300u);
    EXPECT_EQ(m.line_justification[0], 5);
    EXPECT_EQ(m.flash_mode, 2);  // not a default
}

// text_length can hold any value; TextLength clamps it to kTextSize. A value of 2501 is clamped,
// while a value inside the buffer is returned as it is.
TEST_F(MessageTest, TextLengthNeverPassesTheBuffer) {
    CMessage m;
    m.text_length = 2501;
    EXPECT_EQ(m.TextLength(), CMessage::kTextSize);
    m.text_length = 12;
    EXPECT_EQ(m.TextLength(), 12u);
}

TEST_F(MessageTest, CurrentLineClampsItsIndexes) {
    CMessage m;
    m.current_text_rectangle = 40;
    m.current_line = 20;
    EXPECT_EQ(&m.CurrentLine(), &m.line_cells[11][19]);
}

// Numbers 0 to 9 index the classic table, and any other number, up to the largest uint32_t, gives
// 0. In multi_rgb_to_rgb15, red goes in the low bits: 255,128,0 gives 0x1F | (0x10 << 5) = 0x021F.
TEST(MultiColour, ClassicTable) {
    const uint32_t expected[] = {0,      0x001F, 0x031F, 0x03E0, 0x6300,
                                 0x7C00, 0x6018, 0x7FFF, 0x019F, 0x037F};
    for (uint32_t n = 0; n < 10; ++n) {
        EXPECT_EQ(multi_colour_to_rgb15(n), expected[n]) << n;
    }
    EXPECT_EQ(multi_colour_to_rgb15(10), 0u);
    EXPECT_EQ(multi_colour_to_rgb15(0xFFFFFFFF), 0u);
    EXPECT_EQ(multi_rgb_to_rgb15(255, 128, 0), 0x021Fu);
    EXPECT_EQ(multi_rgb_to_rgb15(255, 255, 255), 0x7FFFu);
}

}  // namespace
}  // namespace message_test
