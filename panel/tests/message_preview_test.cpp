// The preview of the pending message: placed and framed by the sign's size, page by page, the
// pixel test's failures marked dark then lit where the image shows their columns, and the texts
// of a message it cannot show.
#include "panel/screens/messages/message_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/tests/panel_display_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace message_preview_test {
namespace {

namespace {

using panel_test::PanelDisplayBoard;
using panel_test::SignSize;
using Lines = std::vector<std::string>;

Lines Starting(const Lines& lines, const std::string& start) {
    Lines found;
    for (const std::string& line : lines) {
        if (line.rfind(start, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// Pixel test failures at (column, row), both from 1.
void SetFailures(const std::vector<std::pair<uint32_t, uint32_t>>& failures, uint32_t count = 0) {
    const uint32_t first = CDisplay::kFailureRows * (CDisplay::kTestDetection - 1);
    for (size_t i = 0; i < failures.size(); ++i) {
        g_DataBase.Set(dbo::pixelFailureXLocation, failures[i].first, kDbSkipValidation,
                       uint32_t(first + i));
        g_DataBase.Set(dbo::pixelFailureYLocation, failures[i].second, kDbSkipValidation,
                       uint32_t(first + i));
    }
    g_DataBase.Set(dbo::dmsPixelFailureTestRows, count != 0 ? count : uint32_t(failures.size()),
                   kDbSkipValidation);
}

// The next refresh of the preview (every fourth pass): the panel commands it sent.
Lines Refresh(PanelDisplayBoard& b) {
    b.Board().Heard();
    b.Board().Pass(5);
    return b.Board().Heard();
}

struct PlacementCase {
    const char* name;
    SignSize size;
    bool right;
    int x;
    int y;
    int firstColumn;
    int columns;
    Lines outline;  // the frame or lines drawn around the image
};

TEST(MessagePreviewTest, PlacesThePageByTheSignsSize) {
    const PlacementCase cases[] = {
        {"96 x 32 framed", {32, 96}, false, 72, 16, 0, 96, {"r 1 71 15 168 48"}},
        {"240 x 32 between two lines",
         {32, 240},
         false,
         0,
         16,
         0,
         240,
         {"r 1 0 15 239 15", "r 1 0 48 239 48"}},
        {"288 x 32 left part",
         {32, 288},
         false,
         1,
         16,
         0,
         239,
         {"r 1 1 15 239 15", "r 1 1 48 239 48", "r 1 0 15 0 48"}},
        {"288 x 32 right part",
         {32, 288},
         true,
         0,
         16,
         56,
         232,
         {"r 1 0 15 231 15", "r 1 0 48 231 48", "r 1 232 15 232 48"}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDisplayBoard b(c.size);
        // The sign shows the same message: the preview must show the sign's pixels.
        b.StoreMessage(4, "[jl2]AB[jl3]MID[jl4]YZ");
        b.Activate(4);
        ASSERT_EQ(g_DataBase.Get(dbo::dmsActivateMsgError), 2u);
        b.Open(CLCD_MessagePreview::kMenuId, 4);
        ASSERT_EQ(b.Panel().Current(), CLCD_MessagePreview::kMenuId);
        if (c.right) {
            b.Panel().Press({"right"});
        }
        const Lines heard = Refresh(b);
        EXPECT_EQ(b.Panel().Row(1), "PREVIEW MESSAGE FRAME 1/1");
        EXPECT_EQ(Starting(heard, "r "), c.outline);
        EXPECT_GT(b.ExpectLcdShowsSign(c.x, c.y, c.firstColumn, c.columns), 50);
        // Left goes back to the left part (columns 0..238 at column 1).
        if (c.right) {
            b.Panel().Press({"left"});
            Refresh(b);
            EXPECT_GT(b.ExpectLcdShowsSign(1, 16, 0, 239), 50);
        }
    }
}

TEST(MessagePreviewTest, TurnsThePagesAndGoesBackFromTheLast) {
    PanelDisplayBoard b;
    b.StoreMessage(2, "[jp3]ONE[np][jp3]TWO");
    b.Open(CLCD_MessagePreview::kMenuId, 2);
    auto& preview = static_cast<CLCD_MessagePreview&>(*b.M().CurrentScreen());
    EXPECT_EQ(b.Panel().Row(1), "PREVIEW MESSAGE FRAME 1/2");
    b.Panel().Press({"up"});
    EXPECT_EQ(preview.Page(), 1);
    b.Board().Heard();
    b.Panel().Press({"down"});
    EXPECT_EQ(b.Panel().Row(1), "PREVIEW MESSAGE FRAME 2/2");
    // The page is drawn again at once.
    EXPECT_EQ(Starting(b.Board().Heard(), "d ").size(), 1u);
    b.Panel().Press({"down"});
    EXPECT_EQ(preview.Page(), 2);
    b.Panel().Press({"up"});
    EXPECT_EQ(b.Panel().Row(1), "PREVIEW MESSAGE FRAME 1/2");
    // Enter turns the page, and on the last one returns to message control.
    b.Panel().Press({"enter"});
    EXPECT_EQ(preview.Page(), 2);
    EXPECT_EQ(b.Panel().Current(), CLCD_MessagePreview::kMenuId);
    b.Panel().Press({"enter"});
    EXPECT_EQ(b.Panel().Current(), CLCD_MessagePreview::kMessageControlId);
}

struct MarkerCase {
    const char* name;
    SignSize size;
    bool right;
    std::vector<std::pair<uint32_t, uint32_t>> failures;
    Lines pixels;
};

TEST(MessagePreviewTest, MarksTheFailedPixelsWhereTheImageShowsThem) {
    const MarkerCase cases[] = {
        {"96 x 32, corners and beyond it",
         {32, 96},
         false,
         {{1, 1}, {96, 32}, {97, 1}, {1, 33}, {0, 4}, {5, 0}},
         {"p 72 16", "p 167 47"}},
        {"240 x 32", {32, 240}, false, {{1, 1}, {240, 32}, {241, 2}}, {"p 0 16", "p 239 47"}},
        {"288 x 32 left part: columns 1..239",
         {32, 288},
         false,
         {{1, 1}, {239, 2}, {240, 3}, {288, 4}},
         {"p 1 16", "p 239 17"}},
        {"288 x 32 right part: columns 57..288",
         {32, 288},
         true,
         {{56, 1}, {57, 2}, {240, 3}, {288, 4}},
         {"p 0 17", "p 183 18", "p 231 19"}},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDisplayBoard b(c.size);
        b.StoreMessage(1, "LIT");
        SetFailures(c.failures);
        b.Open(CLCD_MessagePreview::kMenuId, 1);
        // The first draw of a page marks nothing, the second marks dark (here Right's redraw
        // of the right part), the third lit, and the next ones in the last colour.
        Lines heard = b.Board().Heard();
        EXPECT_TRUE(Starting(heard, "p ").empty());
        if (c.right) {
            b.Panel().Press({"right"});
            heard = b.Board().Heard();
        } else {
            heard = Refresh(b);
        }
        EXPECT_EQ(Starting(heard, "c "), Lines{"c 0"});
        EXPECT_EQ(Starting(heard, "p "), c.pixels);
        heard = Refresh(b);
        EXPECT_EQ(Starting(heard, "c "), Lines{"c 255"});
        EXPECT_EQ(Starting(heard, "p "), c.pixels);
        heard = Refresh(b);
        EXPECT_TRUE(Starting(heard, "c ").empty());
        EXPECT_EQ(Starting(heard, "p "), c.pixels);
    }
}

TEST(MessagePreviewTest, MarksAtMostFiveHundredFailures) {
    PanelDisplayBoard b;
    b.StoreMessage(1, "LIT");
    // Every row of the table names a pixel; the count says far more.
    std::vector<std::pair<uint32_t, uint32_t>> failures(1000, {3, 3});
    SetFailures(failures, 65535);
    b.Open(CLCD_MessagePreview::kMenuId, 1);
    Refresh(b);
    EXPECT_EQ(Starting(Refresh(b), "p ").size(), 500u);
}

TEST(MessagePreviewTest, KeepsToTheImageAfterTheSignObjectsChange) {
    // The objects already give a new size that the display has not loaded: the preview keeps
    // to the image it has.
    PanelDisplayBoard b({32, 96});
    b.StoreMessage(1, "LIT");
    g_DataBase.Set(dbo::vmsSignWidthPixels, 480, kDbSkipValidation);
    g_DataBase.Set(dbo::vmsSignHeightPixels, 64, kDbSkipValidation);
    SetFailures({{1, 1}, {200, 40}});
    b.Open(CLCD_MessagePreview::kMenuId, 1);
    b.Panel().Press({"right"});
    Refresh(b);
    const Lines heard = Refresh(b);
    EXPECT_EQ(Starting(heard, "d "), Lines{"d 72 16 167 47 (384 bytes)"});
    EXPECT_EQ(Starting(heard, "p "), Lines{"p 72 16"});
}

struct TextCase {
    const char* name;
    uint8_t memoryType;
    std::string text;
    uint32_t status;
    const char* title;
    bool drawn;
};

TEST(MessagePreviewTest, ShowsOnlyTheTitleForAMessageItCannotShow) {
    const TextCase cases[] = {
        {"valid", 3, "OK", 4, "PREVIEW MESSAGE FRAME 1/1", true},
        {"empty MULTI", 3, "", 4, "PREVIEW MESSAGE FRAME 1/0", false},
        {"not valid", 3, "OK", 1, "PREVIEW MESSAGE FRAME 1/0", false},
        {"an error", 3, "OK", 5, "PREVIEW MESSAGE FRAME 1/0", false},
        {"does not render", 3, "[fo99]OK", 4, nullptr, false},
        {"2500 bytes", 3, std::string(2500, 'W'), 4, nullptr, false},
        {"an unknown memory type", 9, "OK", 4, "PREVIEW MESSAGE FRAME 1/0", false},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDisplayBoard b;
        g_DataBase.SetText(dbo::dmsMessageMultiString, c.text.data(), uint32_t(c.text.size()),
                           kDbSkipValidation, 6);
        g_DataBase.Set(dbo::dmsMessageStatus, c.status, kDbSkipValidation, 6);
        b.Panel().LogIn(1);
        b.Board().OnThread([&] {
            b.M().SetPendingMessage(c.memoryType, 7);
            b.M().GotoMenu(CLCD_MessagePreview::kMenuId, b.M().CurrentScreen());
        });
        b.Board().Heard();
        b.Board().Pass();
        const Lines heard = b.Board().Heard();
        if (c.title != nullptr) {
            EXPECT_EQ(b.Panel().Row(1), c.title);
        } else {
            EXPECT_EQ(b.Panel().Row(1).rfind("PREVIEW MESSAGE FRAME 1/", 0), 0u);
        }
        EXPECT_EQ(Starting(heard, "d 72 16 167 47").size(), c.drawn ? 1u : 0u);
        for (int row = 2; row <= 8; ++row) {
            EXPECT_EQ(b.Panel().Row(row), "") << row;
        }
        // Keys and refreshes go on as usual.
        b.Panel().Press({"down", "up"});
        Refresh(b);
        EXPECT_EQ(b.Panel().Current(), CLCD_MessagePreview::kMenuId);
    }
}

TEST(MessagePreviewTest, ASignTallerThanThePanelIsTooLarge) {
    PanelDisplayBoard b({72, 96});
    b.StoreMessage(1, "TALL");
    b.Open(CLCD_MessagePreview::kMenuId, 1);
    EXPECT_EQ(b.Panel().Row(1), "PREVIEW MESSAGE FRAME 1/1");
    EXPECT_EQ(b.Panel().Row(4), "TOO LARGE TO DISPLAY");
    EXPECT_TRUE(Starting(Refresh(b), "d ").empty());
}

}  // namespace

}  // namespace
}  // namespace message_preview_test
