// Layout rules of the renderer: segment placement, vertical placement, full justification
// gaps and the multiSyntaxError values of the text rules.

#include "render/render_layout.h"

#include <gtest/gtest.h>

#include "render/tests/render_fixture.h"

namespace render_layout_test {
namespace {

using render_test::Sign;

TEST(RenderLayout, CentredSegmentStartsHalfTheSpareWidthIn) {
    Sign sign(RenderSignGeometry{.width = 96, .height = 16});
    // Each case expects x0 + (96 - width) / 2 with integer division: width 30 leaves 66 spare
    // columns and starts at 33, width 31 leaves 65 and rounds down to 32, x0 = 10 moves the
    // 30-wide case to 43, and a 96-wide segment has nothing spare and starts at 0.
    struct Case {
        uint16_t width;
        int32_t x0;
        int32_t start;
    } cases[] = {{30, 0, 33}, {31, 0, 32}, {30, 10, 43}, {96, 0, 0}};
    for (const Case& c : cases) {
        CMessage m;
        m.text_rectangles[0] = {c.x0, 0, c.x0 + 96, 16};
        // Only the centre width is set, so justification 3 is expected to centre this line's
        // single segment.
        m.line_justification[0] = 3;
        m.line_cells[0][0].centre_width = c.width;
        render_layout::EndLine(m);
        // The segment start and the cell's absolute x are both expected to carry the same column.
        EXPECT_EQ(m.line_cells[0][0].centre_x, c.start) << c.width;
        EXPECT_EQ(m.line_cells[0][0].absolute_x, c.start) << c.width;
    }
}

TEST(RenderLayout, SegmentsWiderThanTheRectangleTurnLeftJustified) {
    Sign sign;
    CMessage m;
    m.SetWholeSignRectangles(96, 16);
    // A centre and a right segment of 50 columns each need 100 columns, more than the 96 of the
    // whole-sign rectangle, so EndLine is expected to rewrite the justification from 4 to 2 and
    // start the line at column 0.
    m.line_justification[0] = 4;
    m.line_cells[0][0].centre_width = 50;
    m.line_cells[0][0].right_width = 50;
    render_layout::EndLine(m);
    EXPECT_EQ(m.line_justification[0], 2);
    EXPECT_EQ(m.line_cells[0][0].absolute_x, 0);
}

TEST(RenderLayout, LinesArePlacedByPageJustification) {
    Sign sign;
    // The three lines take 7 + 2 + 7 + 2 + 7 = 25 of the 27 rows, leaving 2 spare: justification 2
    // starts them at the top row 5, 3 splits the spare and starts at 6, and 4 pushes them down to
    // 7 so the last one ends at row 32.
    struct Case {
        uint8_t page;
        int16_t first;
    } cases[] = {{2, 5}, {3, 6}, {4, 7}};
    for (const Case& c : cases) {
        CMessage m;
        m.text_rectangles[0] = {0, 5, 96, 32};  // 27 rows
        m.page_justification[0] = c.page;
        for (int i = 0; i < 3; ++i) {
            m.line_cells[0][i].height = 7;
        }
        // Spacing is set only on the first two lines, so it acts as the gap below a line and the
        // last line adds none; each next line starts 7 + 2 = 9 rows lower.
        m.line_cells[0][0].line_spacing = 2;
        m.line_cells[0][1].line_spacing = 2;
        m.current_line = 2;
        render_layout::LayoutLines(m);
        EXPECT_EQ(m.line_cells[0][0].y, c.first) << int(c.page);
        EXPECT_EQ(m.line_cells[0][1].y, c.first + 9) << int(c.page);
        EXPECT_EQ(m.line_cells[0][2].y, c.first + 18) << int(c.page);
    }
}

// On this character-matrix sign each line takes a 7-row character cell counted down from the
// rectangle top at row 7, and a shorter line sits at the bottom of its cell: the 5-row line starts
// at 9 and the 7-row line fills rows 14 to 20.
TEST(RenderLayout, CharacterMatrixTopJustificationCountsFromTheRectangleTop) {
    RenderSignGeometry g{.width = 30,
                         .height = 21,
                         .signType = 4,
                         .characterWidth = 5,
                         .characterHeight = 7,
                         .moduleId = 0};
    Sign sign(g);
    CMessage m;
    m.text_rectangles[0] = {0, 7, 30, 21};
    m.page_justification[0] = 2;
    m.line_cells[0][0].height = 5;
    m.line_cells[0][1].height = 7;
    m.current_line = 1;
    render_layout::LayoutLines(m);
    EXPECT_EQ(m.line_cells[0][0].y, 7 + 7 - 5);
    EXPECT_EQ(m.line_cells[0][1].y, 7 + 14 - 7);
}

TEST(RenderLayout, FullJustificationSpreadsTheRemainderFromBothEnds) {
    line_cell line;
    line.characters = {'a', 'b', 'c', 'd', 'e'};
    line.character_widths = {4, 4, 4, 4, 4};
    render_layout::JustifyLine(line, 0, 27);  // G = 1, remainder 3: gaps 2, 1, 2, 2
    // The last character starts at 23 and is 4 wide, so the spread text reaches the end column 27.
    EXPECT_EQ(line.character_positions, (std::vector<int32_t>{0, 6, 11, 17, 23}));
    line.characters = {'a'};
    line.character_widths = {4};
    // With one character there is no gap to widen, so it stays at the start column 5.
    render_layout::JustifyLine(line, 5, 27);
    EXPECT_EQ(line.character_positions, (std::vector<int32_t>{5}));
}

TEST(RenderLayout, TextRulesGiveTheirSyntaxErrors) {
    RenderSignGeometry character{.width = 30,
                                 .height = 14,
                                 .signType = 4,
                                 .characterWidth = 5,
                                 .characterHeight = 7,
                                 .moduleId = 0};
    // This line-matrix sign has 7-row lines, so text in a 14-row font does not fit.
    RenderSignGeometry line{.width = 60, .height = 32, .signType = 5, .characterHeight = 7};
    // With 16-row lines a 32-row sign holds two lines whatever the font or page justification, and
    // a third line makes the text too big.
    RenderSignGeometry rows{.width = 60, .height = 32, .signType = 5, .characterHeight = 16};
    // Within a line, a left segment after a centre one, any segment after full justification, or
    // full justification after moving text gives kMultiTagConflict, while left then right is
    // accepted; the character-matrix case gives kMultiUnsupportedTag.
    struct Case {
        RenderSignGeometry geometry;
        const char* text;
        MultiParseResult result;
    } cases[] = {
        {{}, "[jl3]A[jl2]B", kMultiTagConflict},
        {{}, "[jl2]ABC[jl4]DEF", kMultiOk},
        {{}, "[jl5]AB[jl2]C", kMultiTagConflict},
        {{}, "[jl2][mvcl20,1,1,AB]C[jl5]D", kMultiTagConflict},
        {character, "[jl5][fo3]AB", kMultiUnsupportedTag},
        {line, "[fo1]AB", kMultiTextTooBig},  // 14 rows in 7-row lines
        {{}, "[fo4]zzzs", kMultiTextTooBig},  // 3 x 26 + 19 > 96
        {{}, "[fo4]zzzr", kMultiOk},          // exactly 96
        // A 33-pixel left segment touches a 30-pixel centre one, which starts at 33.
        {{}, "[fo4][jl2]tm[jl3]jjj", kMultiTextTooBig},
        {{}, "[fo4][jl2]tl[jl3]jjj", kMultiOk},
        {{}, "[fo4][jl3]jjj[jl4]vk", kMultiTextTooBig},  // centre ends at 63, right starts there
        {{}, "[fo4][jl3]jjj[jl4]vj", kMultiOk},
        {{.width = 96, .height = 20}, "A[nl]B", kMultiTextTooBig},
        // A rectangle left empty keeps no height below its placed lines.
        {{}, "[tr1,1,48,16]AB", kMultiOk},
        {{}, "[tr1,1,48,16][tr49,1,48,16]CD", kMultiOk},
        // Lines of a line-matrix sign take a character row each, whatever their font.
        {rows, "[fo3][jp4]BC[nl]1", kMultiOk},
        {rows, "[fo3][jp3]BC[nl]1", kMultiOk},
        {rows, "[fo3]A[nl]B[nl]C", kMultiTextTooBig},
    };
    // Each case builds a new Sign from its geometry, so nothing carries from one text to the next.
    for (const Case& c : cases) {
        Sign sign(c.geometry);
        EXPECT_EQ(sign.Validate(c.text), c.result) << c.text;
    }
}

TEST(RenderLayout, LeftAndRightSegmentsReachTheRectangleEdges) {
    Sign sign(RenderSignGeometry{.width = 96, .height = 7});
    ASSERT_EQ(sign.Load("[fo4][jl2]cc[jl4]ee[jl3]"), kMultiOk);
    // First lit column 0 and last 95 show the left "cc" segment starting at the left edge and the
    // right "ee" segment ending at the right edge.
    EXPECT_EQ(sign.LitColumns(0, 7), (std::pair<int32_t, int32_t>{0, 95}));
    // Row 3 is dark at columns 6 and 85 and lit at 86, so the space between the two segments stays
    // unlit.
    EXPECT_FALSE(sign.Lit(6, 3));
    EXPECT_FALSE(sign.Lit(85, 3));
    EXPECT_TRUE(sign.Lit(86, 3));
}

TEST(RenderLayout, SegmentWidthsLeaveOutTheSpaceBeforeTheirFirstCharacter) {
    // Font 3 puts 1 pixel between characters; a segment starts without it.
    Sign sign(RenderSignGeometry{.width = 96, .height = 7});
    ASSERT_EQ(sign.Load("[fo3][jl2]AB[jl4]12"), kMultiOk);
    // Neither A nor 1 is preceded by the font's 1-pixel gap, so they sit flush at columns 0 and
    // 95.
    EXPECT_EQ(sign.LitColumns(0, 7), (std::pair<int32_t, int32_t>{0, 95}));
    ASSERT_EQ(sign.Load("[fo3][jl2]A[jl3]BC[jl4]1"), kMultiOk);
    EXPECT_TRUE(sign.Lit(42, 3));  // B of the 11-pixel centre segment at (96 - 11) / 2
    EXPECT_FALSE(sign.Lit(41, 3));
    EXPECT_TRUE(sign.Lit(93, 6));  // 1 ends at the right edge
    EXPECT_FALSE(sign.Lit(95, 6));
    ASSERT_EQ(sign.Load("[fo3]ABC"), kMultiOk);  // 17 pixels
    // 17 pixels centred in 96 start at (96 - 17) / 2 = 39 and end at 39 + 17 - 1 = 55.
    EXPECT_EQ(sign.LitColumns(0, 7), (std::pair<int32_t, int32_t>{39, 55}));
}

TEST(RenderLayout, CentredTextDrawsWhereTheLayoutPutIt) {
    Sign sign(RenderSignGeometry{.width = 96, .height = 7});
    ASSERT_EQ(sign.Load("[fo4]jjj"), kMultiOk);  // 30 pixels
    // (96 - 30) / 2 = 33, so the 30 columns run 33 to 62.
    EXPECT_EQ(sign.LitColumns(0, 7), (std::pair<int32_t, int32_t>{33, 62}));
    ASSERT_EQ(sign.Load("[fo4]jjja"), kMultiOk);  // 31 pixels
    // With 31 pixels (96 - 31) / 2 rounds down to 32 and the text still ends at 62, so the odd
    // column goes on the left.
    EXPECT_EQ(sign.LitColumns(0, 7), (std::pair<int32_t, int32_t>{32, 62}));
}

TEST(RenderLayout, AnEmptyLineTakesTheCurrentFontHeight) {
    Sign sign(RenderSignGeometry{.width = 96, .height = 30});
    // [nl0] ends a line with no extra spacing, so the first 'a' line covers rows 0 to 6, the empty
    // line keeps the 7-row height of font 4 for rows 7 to 13, and the last 'a' starts at row 14.
    ASSERT_EQ(sign.Load("[fo4][jp2]a[nl0][nl0]a"), kMultiOk);
    EXPECT_TRUE(sign.Lit(47, 0));
    EXPECT_FALSE(sign.Lit(47, 7));
    EXPECT_FALSE(sign.Lit(47, 13));
    EXPECT_TRUE(sign.Lit(47, 14));
    EXPECT_TRUE(sign.Lit(47, 20));
}

TEST(RenderLayout, MixedFontsShareTheBottomEdge) {
    Sign sign(RenderSignGeometry{.width = 96, .height = 14});
    ASSERT_EQ(sign.Load("[jl2][fo1]I[fo4]a"), kMultiOk);
    // Rows 7 to 13 are the lower half of the 14-row sign; the last lit column there belongs to the
    // font-4 'a', the second character.
    const auto [first, last] = sign.LitColumns(7, 14);
    ASSERT_GE(last, 0);
    // The 'a' is lit at rows 7 and 13 but not 6, so it fills the bottom seven rows and ends on the
    // sign's last row 13.
    EXPECT_TRUE(sign.Lit(last, 13));
    EXPECT_TRUE(sign.Lit(last, 7));
    EXPECT_FALSE(sign.Lit(last, 6));
}

}  // namespace
}  // namespace render_layout_test
