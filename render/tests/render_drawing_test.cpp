// Element drawing: produced texts, field status objects, flashing at other frame rates,
// moving text without width, graphic statuses and graphic data limits.

#include <gtest/gtest.h>

#include <string>

#include "render/render_fields.h"
#include "render/render_glyph_cache.h"
#include "render/render_graphics.h"
#include "render/render_moving_text.h"
#include "render/render_objects.h"
#include "render/tests/render_fixture.h"
#include "store/data_base.h"
#include "store/object_ids.h"

namespace render_drawing_test {
namespace {

using render_test::Sign;
namespace ro = render_objects;

// Seconds count that the local-time object is set to; the time-field cases read it back as 14:05
// on a Tuesday, and RunningClock adds whole days of 86400 seconds to it.
constexpr uint32_t kTuesday1405 = 1796738700;

// Builds a message holding one element of the given kind, format and field code, and returns the
// text RenderProduceText writes, cut to the count it returns; snprintf truncates a format longer
// than the element's buffer.
std::string Produce(uint32_t kind, const char* format, uint16_t field = 0) {
    CMessage m;
    m.element_kind = kind;
    std::snprintf(m.element.format, sizeof m.element.format, "%s", format);
    m.element.field = field;
    char out[kProducedTextSize];
    const uint32_t n = RenderProduceText(m, out, sizeof out);
    return std::string(out, n);
}

TEST(RenderFields, ProducedTextsFollowTheirFormats) {
    Sign sign;
    sign.store.Set(ro::kControllerLocalTime, kTuesday1405);
    // 0xD8 is read back as -40 by both the Celsius and the Fahrenheit cases, the one temperature
    // where both scales agree, so one expected text serves both.
    sign.store.Set(ro::kTempMaxAmbient, 0xD8);  // -40
    // The mph case expects 62 and the km/h case 100 from this one value; sensor 2 holds the same
    // 100 for the sensor element after the loop.
    sign.store.Set(ro::kCurrentSpeed, 100);
    sign.store.Set(ro::SensorValue(2), 100);
    struct Case {
        uint32_t kind;
        const char* format;
        const char* text;
    } cases[] = {
        {kElementTimeField, "%#I:%M", " 2:05"},
        {kElementTimeField, "%H:%M", "14:05"},
        {kElementTimeField, "%a", "TUE"},
        {kElementTimeField, "%A", "TUESDAY"},
        {kElementTimeField, "%d/%m/%y %Y", "08/12/26 2026"},
        {kElementCelsiusField, "%3d", "-40"},
        {kElementFahrenheitField, "%3d", "-40"},
        {kElementSpeedMphField, "%3d", " 62"},
        {kElementSpeedKmhField, "%2d", "100"},
        {kElementCelsiusField, "-7", "-7"},  // maker fields carry the finished number
        {kElementCelsiusField, "%n%s", "%n%s"},
    };
    // The %2d km/h case shows a width smaller than the number widens rather than cuts; the last
    // two cases show that a plain number and a format holding %n or %s are returned as they stand.
    for (const Case& c : cases) {
        EXPECT_EQ(Produce(c.kind, c.format), c.text) << c.format;
    }
    // A speed-sensor element takes its number from the sensor index and unit fields rather than
    // the fixed speed object; with unit 1 the 100 of sensor 2 comes out as 62, like the mph field.
    CMessage m;
    m.element_kind = kElementSpeedSensor;
    // The doubled percent makes snprintf store the format %3d itself.
    std::snprintf(m.element.format, sizeof m.element.format, "%%3d");
    m.element.sensor = 2;
    m.element.unit = 1;
    char out[kProducedTextSize];
    EXPECT_EQ(std::string(out, RenderProduceText(m, out, sizeof out)), " 62");
}

TEST(RenderFields, RemoteTextIsCutToItsRangeAndToTheTextBuffer) {
    Sign sign;
    // 303 bytes, with END at offsets 300 to 302, so each case probes the end of the text.
    const std::string remote = std::string(300, 'R') + "END";
    sign.store.SetText(ro::kRemoteText, remote.data(), static_cast<uint32_t>(remote.size()));
    struct Case {
        uint16_t offset;
        uint8_t length;
        std::string text;
    } cases[] = {
        {300, 2, "EN"},
        {300, 200, "END"},
        {303, 5, ""},
        {400, 5, ""},
        {0, 255, std::string(50, 'R')},
    };
    // Offset 300 length 2 gives EN; length 200 stops at the text's end after 3 bytes; offset 303
    // is exactly the end and 400 lies past it, both empty; offset 0 length 255 is expected to give
    // only 50 bytes.
    for (const Case& c : cases) {
        CMessage m;
        m.element_kind = kElementRemoteText;
        m.element.remote_offset = c.offset;
        m.element.remote_length = c.length;
        char out[kProducedTextSize];
        EXPECT_EQ(std::string(out, RenderProduceText(m, out, sizeof out)), c.text) << c.offset;
    }
}

// Drawing on the sign writes each field's text and code to one status row per field, in field
// order, plus the count of rows used; [f2] gives 14:05 and [f8] 08.
TEST(RenderFields, DrawingOnTheSignFillsTheFieldStatusRowsButATrialRenderDoesNot) {
    Sign sign(RenderSignGeometry{.width = 120, .height = 16});
    sign.store.Set(ro::kControllerLocalTime, kTuesday1405);
    ASSERT_EQ(sign.Load("[f2] [f8]"), kMultiOk);
    CDataBase& db = sign.store.Database();
    uint32_t length = 0;
    EXPECT_STREQ(db.GetText(ro::MultiFieldValue(0), &length), "14:05");
    EXPECT_STREQ(db.GetText(ro::MultiFieldValue(1), &length), "08");
    EXPECT_EQ(sign.store.Get(ro::MultiFieldCode(0)), 2u);
    EXPECT_EQ(sign.store.Get(ro::MultiFieldCode(1)), 8u);
    EXPECT_EQ(sign.store.Get(ro::kMultiFieldRows), 2u);
    sign.player->NextFrame();  // a redraw fills the same rows again
    // The count staying at 2 shows the rows restart with each draw instead of being appended.
    EXPECT_EQ(sign.store.Get(ro::kMultiFieldRows), 2u);

    // The trial flag is set before Load because loading already draws; the status objects must
    // stay at their zero values.
    Sign trial(RenderSignGeometry{.width = 120, .height = 16});
    trial.player->Message().trial_render = 1;
    ASSERT_EQ(trial.Load("[f2] [f8]"), kMultiOk);
    EXPECT_EQ(trial.store.Get(ro::kMultiFieldRows), 0u);
    EXPECT_EQ(trial.store.Get(ro::MultiFieldCode(0)), 0u);
}

TEST(RenderFields, FieldsPastTheLastStatusRowReuseItAndTouchNothingBeyond) {
    Sign sign(RenderSignGeometry{.width = 400, .height = 16});
    sign.store.Set(ro::kControllerLocalTime, kTuesday1405);
    CDataBase& db = sign.store.Database();
    // A marker byte in the object stored after the field table; it must read back unchanged after
    // the fields are drawn.
    db.SetText(dbo::lampFailureStuckOn, "\x01", 1, 0);
    std::string text;
    // Fourteen fields, more than the table holds, as the row count is expected to stop at
    // kFieldStatusRows and the last row to hold the final field's value.
    for (int i = 0; i < 14; ++i) {
        text += "[f8] ";
    }
    ASSERT_EQ(sign.Load(text.c_str()), kMultiOk);
    uint32_t length = 0;
    const char* last = db.GetText(ro::MultiFieldValue(ro::kFieldStatusRows - 1), &length);
    EXPECT_EQ(std::string(last, length), "08");
    EXPECT_EQ(sign.store.Get(ro::kMultiFieldRows), ro::kFieldStatusRows);
    const char* lamp = db.GetText(dbo::lampFailureStuckOn, &length);
    EXPECT_EQ(std::string(lamp, length), "\x01") << "the row after the table is not a field row";
}

// A clock that moves on at every read: the measuring and the drawing pass see other days.
class RunningClock : public CRenderSignStore {
public:
    using CRenderSignStore::CRenderSignStore;
    // Returns the base time on even reads and one day later on odd ones, so any second read of the
    // clock within a frame sees a different day.
    uint32_t GetVolatile(const DbObject& object) override {
        if (object.id == ro::kControllerLocalTime.id) {
            return kTuesday1405 + 86400 * (reads++ % 2);  // TUESDAY, WEDNESDAY
        }
        return CRenderSignStore::GetVolatile(object);
    }
    // Counts every read of the local time; the test resets it after loading so only the frame's
    // reads count.
    uint32_t reads = 0;
};

// Renders the same full-justified field first with a fixed clock for the expected row, then with
// the running clock; if measuring and drawing read different days the positions would shift and
// the pixels would differ.
TEST(RenderFields, AFieldIsReadOncePerScanSoFullJustificationKeepsItsPositions) {
    RenderSignGeometry g{.width = 120, .height = 16};
    Sign fixed(g);
    fixed.store.Set(ro::kControllerLocalTime, kTuesday1405);
    ASSERT_EQ(fixed.Load("[jl5][f7,4]"), kMultiOk);
    std::vector<uint32_t> expected;
    for (int32_t x = 0; x < 120; ++x)
        expected.push_back(fixed.Colour(x, 8));

    RunningClock clock(g);  // installed in place of the fixture's store
    CRender render;
    // Height, width, then bits per pixel, as in the fixture; at 15 bits the colour sits in the
    // upper 16 bits of a pixel, hence the shift by 16 below.
    render.AllocateSurface(16, 120, 15);
    CRenderPlayer player(render);
    // 11 is the byte length of the MULTI text.
    ASSERT_EQ(player.Load("[jl5][f7,4]", 11), kMultiOk);
    clock.reads = 0;
    player.NextFrame();
    // At least one read shows the field really is refreshed on the new frame.
    EXPECT_GE(clock.reads, 1u);
    for (int32_t x = 0; x < 120; ++x) {
        EXPECT_EQ(render.Surface().GetPixel(x, 8) >> 16, expected[x]) << x;
    }
}

TEST(RenderFields, AFieldThatDoesNotFitIsTooBig) {
    // The field's first character is the one that does not fit.
    Sign sign;
    sign.store.SetText(ro::kRemoteText, "ab", 2);
    // In font 4 zzzr is 96 pixels and zzzq 95; [hc61] adds one character of width 1 and the remote
    // text ab 3 pixels, so zzzq plus one and zzo (93) plus three fit, while after zzzr neither
    // does.
    EXPECT_EQ(sign.Validate("[fo4][jl2]zzzr[ms47,r0,2]"), kMultiTextTooBig);
    EXPECT_EQ(sign.Validate("[fo4][jl2]zzzr[hc61]"), kMultiTextTooBig);
    EXPECT_EQ(sign.Validate("[fo4][jl2]zzzq[hc61]"), kMultiOk);
    EXPECT_EQ(sign.Validate("[fo4][jl2]zzo[ms47,r0,2]"), kMultiOk);
}

TEST(RenderFlash, PhasesLastTheirTimeInFramesOfTheRendererRate) {
    struct Case {
        uint8_t rate;
        const char* text;
        const char* shown;  // per frame
    } cases[] = {
        {10, "[flt5o3]A", "11111000111110001"},
        {4, "[flt5o3]A", "11001100"},  // ceil(5 x 4 / 10), ceil(3 x 4 / 10),
        {10, "[flo3t5]A", "00011111000111110"},
    };
    for (const Case& c : cases) {
        Sign sign(RenderSignGeometry{.width = 20, .height = 14});
        // At rate 10 each tenth of a phase lasts one frame, so t5o3 shows 5 frames on and 3 off;
        // [flo3t5] starts with the off phase.
        sign.render.frame_rate = c.rate;
        // [fo1] selects a built-in font, so A draws lit pixels whatever the case.
        ASSERT_EQ(sign.Load(std::string("[fo1]") + c.text), kMultiOk);
        std::string shown;
        for (size_t f = 0; f < std::strlen(c.shown); ++f) {
            if (f > 0)
                sign.player->NextFrame();
            // A frame counts as shown when any column of rows 0 to 13 holds a lit pixel.
            shown += sign.LitColumns(0, 14).first >= 0 ? '1' : '0';
        }
        EXPECT_EQ(shown, c.shown) << c.text << " at " << int(c.rate);
    }
}

TEST(RenderMovingText, TextWithoutWidthNeitherStepsNorDraws) {
    // Font 4 has glyphs only for lowercase letters and '.', so each Z has no width and every case,
    // empty text included, moves text of width 0.
    for (const char* text : {"[mvcl40,2,1,]", "[mvcr40,2,1,Z]", "[mvll40,2,1,ZZ]", "[mvlr40,2,1,Z]",
                             "[mvcl40,0,0,Z]A"}) {
        Sign sign(RenderSignGeometry{.width = 64, .height = 7});
        ASSERT_EQ(sign.Load(std::string("[fo4]") + text), kMultiOk) << text;
        // NextFrame must keep returning true while the offset stays kMovingTextNotStarted.
        for (int f = 0; f < 5; ++f) {
            EXPECT_TRUE(sign.player->NextFrame()) << text;
        }
        const moving_text_entry& e = sign.player->Message().moving_texts[0];
        EXPECT_EQ(e.text_width, 0u) << text;
        EXPECT_EQ(e.offset, kMovingTextNotStarted) << text;
    }
}

TEST(RenderMovingText, LinearLeftHoldsAtItsEndForItsCount) {
    moving_text_entry e;
    e.mode = 3;
    // Window 10 wide, text 14: the end offset is 10 - 14 = -4, reached in two steps of 2.
    e.width = 10;
    e.text_width = 14;
    e.step = 2;
    e.frames_per_step = 1;
    e.linear_count = 3;
    std::vector<int32_t> x;
    for (int f = 0; f < 12; ++f)
        x.push_back(RenderAdvanceMovingText(e));
    // Reaches the end at frame 2, then holds 3 frames more.
    EXPECT_EQ(x, (std::vector<int32_t>{0, -2, -4, -4, -4, -4, 0, -2, -4, -4, -4, -4}));
}

TEST(RenderMovingText, CircularLeftFillsTheWindowWithCopies) {
    Sign sign(RenderSignGeometry{.width = 96, .height = 7});
    // 40 pixels of text (lit 20, unlit 14, lit 6), step 2: 4 copies, at 0, 40, 80 and 120.
    ASSERT_EQ(sign.Load("[fo4][jl2][mvcl96,2,1,t..f]"), kMultiOk);
    EXPECT_EQ(sign.player->Message().moving_texts[0].text_width, 40u);
    for (int32_t x : {0, 19, 34, 40, 80, 95})
        EXPECT_TRUE(sign.Lit(x, 3)) << x;
    // 20 and 33 bound the unlit run of the first copy; 60 and 73 are the same run in the copy
    // starting at 40.
    for (int32_t x : {20, 33, 60, 73})
        EXPECT_FALSE(sign.Lit(x, 3)) << x;
    sign.player->NextFrame();  // two pixels on: copies at -2, 38, 78, 118
    for (int32_t x : {0, 17, 32, 78, 95})
        EXPECT_TRUE(sign.Lit(x, 3)) << x;
    // Two pixels on, the unlit runs have moved to 18-31 and 58-71.
    for (int32_t x : {18, 31, 58, 71})
        EXPECT_FALSE(sign.Lit(x, 3)) << x;
}

// A 48-wide window is placed like text: at 0 when left, at (96 - 48) / 2 = 24 when centred, at 48
// when right; a 96-wide one fills the sign. In the last case j (10 wide) plus the window is 48,
// centred at 24, so j takes 24-33 and the window 34-71.
TEST(RenderMovingText, WindowIsPlacedByTheLineJustificationAlsoAsThePagesFirstElement) {
    struct Case {
        const char* text;
        int32_t first;
        int32_t last;
    } cases[] = {
        {"[fo4][jl2][mvcl48,1,1,t]", 0, 47},
        {"[fo4][jl3][mvcl48,1,1,t]", 24, 71},
        {"[fo4][jl4][mvcl48,1,1,t]", 48, 95},
        {"[fo4][jl3][mvcl96,1,1,t]", 0, 95},
        // After a text on the line the window follows it, the segment centred as a whole.
        {"[fo4][jl3]j[mvcl38,1,1,t]", 24, 71},
    };
    for (const Case& c : cases) {
        Sign sign(RenderSignGeometry{.width = 96, .height = 7});
        ASSERT_EQ(sign.Load(c.text), kMultiOk) << c.text;
        EXPECT_EQ(sign.LitColumns(0, 7), (std::pair<int32_t, int32_t>{c.first, c.last})) << c.text;
    }
}

TEST(RenderMovingText, CircularTextOfSeveralRunsRepeatsAsAWhole) {
    // A red run 4 pixels wide and a green one 6 wide: the text repeats every 10 pixels.
    constexpr uint32_t kRed = 0x001F;
    constexpr uint32_t kGreen = 0x03E0;
    struct Case {
        const char* text;
        uint32_t frame;
        int32_t firstRed;  // the pattern red, red, red, red, green x 6 from here
    } cases[] = {
        {"[fo4][jl2][mvcl48,1,1,[cf1]d[cf3]f]", 0, 0},
        {"[fo4][jl2][mvcl48,1,1,[cf1]d[cf3]f]", 3, 7},  // 3 pixels on to the left
        // Circular right: O starts at 10 - 48 + 1 = -37, then (-37 - 1) mod 10 = -8.
        {"[fo4][jl2][mvcr48,1,1,[cf1]d[cf3]f]", 1, 8},
        {"[fo4][jl2][mvcr48,1,1,[cf1]d[cf3]f]", 3, 0},
    };
    for (const Case& c : cases) {
        Sign sign(RenderSignGeometry{.width = 48, .height = 7});
        ASSERT_EQ(sign.Load(c.text), kMultiOk) << c.text;
        for (uint32_t f = 0; f < c.frame; ++f)
            sign.player->NextFrame();
        for (int32_t x = 0; x < 48; ++x) {
            // Reduces x - firstRed into 0..9 even when negative by adding 10 before the second
            // modulo; phases 0 to 3 are red, the rest green.
            const int32_t phase = ((x - c.firstRed) % 10 + 10) % 10;
            EXPECT_EQ(sign.Colour(x, 3), phase < 4 ? kRed : kGreen)
                << c.text << " frame " << c.frame << " x " << x;
        }
    }
}

TEST(RenderGraphics, StatusBecomesInUseUnlessPermanentAndTrialsLeaveItAlone) {
    struct Case {
        uint8_t status;
        bool trial;
        uint32_t after;
    } cases[] = {{4, false, 5}, {6, false, 6}, {5, false, 5}, {4, true, 4}};
    for (const Case& c : cases) {
        Sign sign(RenderSignGeometry{.width = 16, .height = 16});
        // Graphic number 3 in row 7, 2 by 2 pixels; [g3,4,5] places it at column 4 row 5 counted
        // from 1, so pixel 3,4 is its first and 5,6 lies just outside.
        sign.store.AddGraphic(7, 3, 2, 2, 2, {1, 1, 1, 1}, false, {}, c.status);
        sign.player->Message().trial_render = c.trial ? 1 : 0;
        ASSERT_EQ(sign.Load("[g3,4,5]"), kMultiOk);
        EXPECT_EQ(sign.store.Get(ro::GraphicStatus(7)), c.after) << int(c.status);
        EXPECT_EQ(sign.Colour(3, 4), render_test::kAmber);
        EXPECT_EQ(sign.Colour(5, 6), 0u);
    }
    Sign sign;
    sign.store.AddGraphic(0, 3, 2, 2, 2, {1, 1, 1, 1}, false, {}, 1);  // not ready
    EXPECT_EQ(sign.Validate("[g3]"), kMultiGraphicNotDefined);
}

TEST(RenderGraphics, TransparentBlackOfATwentyFourBitGraphicIsNotDrawn) {
    Sign sign(RenderSignGeometry{.width = 16, .height = 16});
    // One row of two pixels stored as blue, green, red: the first is black, the transparent
    // colour, and the second pure red.
    sign.store.AddGraphic(0, 1, 1, 2, 4, {0, 0, 0, 0, 0, 255}, true, {0, 0, 0});
    ASSERT_EQ(sign.Load("[cb1][g1,1,1]"), kMultiOk);
    EXPECT_EQ(sign.Colour(0, 0), 0u);
    EXPECT_EQ(sign.Colour(1, 0), 0x1Fu);  // red
}

TEST(RenderGraphics, PixelDataIsReadWithinEachBlockAndStopsAfterTheLastBlock) {
    Sign sign(RenderSignGeometry{.width = 64, .height = 64});
    sign.store.Set(ro::kGraphicBlockSize, 16);
    // 4096 one-byte pixels would need 256 blocks; only 63 exist and block 0 holds 10 bytes.
    std::vector<uint8_t> pixels(63 * 16, 1);
    sign.store.AddGraphic(0, 1, 64, 64, 2, pixels);
    sign.store.SetText(ro::GraphicBlock(0, 0), std::string(10, '\1').data(), 10);
    ASSERT_EQ(sign.Load("[g1,1,1]"), kMultiOk);
    EXPECT_TRUE(sign.Lit(9, 0));
    EXPECT_FALSE(sign.Lit(10, 0));  // past block 0's stored bytes
    EXPECT_TRUE(sign.Lit(16, 0));
    // 1008 pixels end at row 1008 / 64 = 15, column 1008 % 64 - 1 = 47, so 47,15 is lit and 48,15
    // is not.
    EXPECT_TRUE(sign.Lit(63 * 16 % 64 - 1, 63 * 16 / 64));
    EXPECT_FALSE(sign.Lit(63 * 16 % 64, 63 * 16 / 64));  // beyond block 62
}

TEST(RenderGraphics, ClassicColoursAndTwoColourModules) {
    Sign sign;
    // Colour 1 gives 0x1F in 15 bits, the value the tests treat as red; colour 10 gives black.
    EXPECT_EQ(RenderRgb24ToRgb15(RenderColourToRgb24(1)), 0x1Fu);
    EXPECT_EQ(RenderColourToRgb24(7), 0xFFFFFFu);
    EXPECT_EQ(RenderColourToRgb24(10), 0u);
    // With module ID 12, colour 8 maps to 0x00FFFF and colour 7 to black.
    sign.store.Set(dbo::brenModuleID, 12);
    EXPECT_EQ(RenderColourToRgb24(8), 0x00FFFFu);
    EXPECT_EQ(RenderColourToRgb24(7), 0u);
}

TEST(RenderBitmap, AFileThatDisappearedIsNotDrawn) {
    Sign sign(RenderSignGeometry{.width = 16, .height = 16});
    // The file holds only the BM signature, so the parser accepts the reference but drawing lights
    // nothing.
    sign.store.AddFile("Bitmaps/X.BMP", {'B', 'M'});  // present for the parser, not a BMP
    EXPECT_EQ(sign.Load("[ms47,g,0,0,X.BMP]"), kMultiOk);
    EXPECT_EQ(sign.LitColumns(0, 16).first, -1);
}

}  // namespace

namespace {

TEST(RenderGlyphCache, ReadsLikeTheFontTableAndForgetsAtEachScan) {
    Sign sign(RenderSignGeometry{.width = 64, .height = 30});
    // Font 5: 30 rows; 'x' 20 columns (75 bytes, read through the table each time), 'o' 2.
    sign.store.Set(CNTCIPFont::FontNumber(4), 5);
    sign.store.Set(CNTCIPFont::FontHeight(4), 30);
    std::vector<uint8_t> checker(75);
    for (size_t i = 0; i < checker.size(); ++i)
        checker[i] = static_cast<uint8_t>(0xA5 ^ i);
    sign.store.Set(CNTCIPFont::CharacterWidth(4, 'x'), 20);
    sign.store.SetText(CNTCIPFont::CharacterBitmap(4, 'x'), checker.data(), 75);
    sign.store.Set(CNTCIPFont::CharacterWidth(4, 'o'), 2);
    sign.store.SetText(CNTCIPFont::CharacterBitmap(4, 'o'), "\xF0\x0F\xFF", 3);  // 24 bits

    CRenderGlyphCache cache;
    CNTCIPFont table(4);
    cache.Select(4);
    // q and 0 have no glyph in the slot, and rows and columns from -1 to past the glyph edges
    // check the out-of-range answers too.
    for (uint8_t code : {uint8_t('x'), uint8_t('o'), uint8_t('q'), uint8_t(0)}) {
        EXPECT_EQ(cache.CharWidth(code), table.CharWidth(code)) << code;
        for (int row = -1; row <= 30; ++row)
            for (int column = -1; column <= 20; ++column)
                ASSERT_EQ(cache.PixelIsSet(code, column, row), table.PixelIsSet(code, column, row))
                    << code << " " << column << "," << row;
    }

    // [fo4] is slot 3 of the fixture, where c is 3 columns wide, so the last lit column is 2.
    ASSERT_EQ(sign.Load("[fo4][jl2]c"), kMultiOk);
    EXPECT_EQ(sign.LitColumns(0, 30).second, 2);
    // Widening c to 5 columns must show on the next frame, which holds only if the cache keeps no
    // glyph from one scan to the next.
    sign.store.Set(CNTCIPFont::CharacterWidth(3, 'c'), 5);
    sign.store.SetText(CNTCIPFont::CharacterBitmap(3, 'c'), std::string(5, '\xFF').data(), 5);
    sign.player->NextFrame();  // the next frame draws the changed glyph
    EXPECT_EQ(sign.LitColumns(0, 30).second, 4);
}

}  // namespace
}  // namespace render_drawing_test
