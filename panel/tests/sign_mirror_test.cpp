// The sign on the panel: the current-display screen switches the display task's mirror on, which
// draws the sign's frame every 19th display cycle under the manager's display mutex, placed and
// framed by the sign's size; the MULTI text screen pages the text of the message on the sign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/screens/messages/current_display.h"
#include "panel/screens/messages/current_multi_string.h"
#include "panel/tests/panel_display_board.h"
#include "runtime/os_wrappers.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace sign_mirror_test {
namespace {

namespace {

using panel_test::PanelDisplayBoard;
using panel_test::SignSize;

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines) {
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Ticks until the mirror next starts a bitmap (at most limit); -1 when it does not.
long TicksUntilDraw(PanelDisplayBoard& b, long limit) {
    b.Board().Heard();
    for (long t = 1; t <= limit; ++t) {
        b.Board().Advance(1);
        if (HasLine(b.Board().Heard(), "d ")) {
            return t;
        }
    }
    return -1;
}

struct MirrorCase {
    const char* name;
    SignSize size;
    bool right;       // Right pressed: the right end of a wide sign
    int x;            // LCD column of the first column shown
    int y;            // LCD row of the sign's top row
    int firstColumn;  // sign column shown first
    int columns;      // sign columns shown
};

TEST(SignMirrorTest, DrawsTheSignWhereItsSizePlacesIt) {
    const MirrorCase cases[] = {
        {"96 x 16 framed", {16, 96}, false, 72, 24, 0, 96},
        {"240 x 32 between lines", {32, 240}, false, 0, 16, 0, 240},
        {"288 x 32 left end", {32, 288}, false, 1, 16, 0, 239},
        {"288 x 32 right end", {32, 288}, true, 0, 16, 56, 232},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDisplayBoard b(c.size);
        b.StoreMessage(1, "[jl2]AB[jl3]MID[jl4]YZ");
        b.Activate(1);
        ASSERT_EQ(g_DataBase.Get(dbo::dmsActivateMsgError), 2u);
        b.Open(CLCD_CurrentDisplay::kMenuId);
        if (c.right) {
            b.Panel().Press({"right"});
            EXPECT_EQ(b.M().signMirrorPart, 2);
        } else {
            EXPECT_EQ(b.M().signMirrorPart, 1);
        }
        ASSERT_GT(TicksUntilDraw(b, 200), 0);
        b.Board().Pass(2);
        const int h = c.size.height;
        EXPECT_GT(b.ExpectLcdShowsSign(c.x, c.y, c.firstColumn, c.columns), 50);
        // The frame or lines one pixel outside the image.
        const int top = c.y - 1;
        const int bottom = c.y + h;
        if (c.size.width < 240) {
            for (int y = top; y <= bottom; ++y) {
                EXPECT_TRUE(b.Lcd(c.x - 1, y) && b.Lcd(c.x + c.columns, y)) << y;
            }
            for (int x = c.x - 1; x <= c.x + c.columns; ++x) {
                EXPECT_TRUE(b.Lcd(x, top) && b.Lcd(x, bottom)) << x;
            }
        } else {
            const int first = c.size.width == 240 ? 0 : (c.right ? 0 : 1);
            const int last = c.size.width == 240 || !c.right ? 239 : 231;
            for (int x = first; x <= last; ++x) {
                EXPECT_TRUE(b.Lcd(x, top) && b.Lcd(x, bottom)) << x;
            }
            if (c.size.width > 240) {
                const int edge = c.right ? 232 : 0;
                for (int y = top; y <= bottom; ++y) {
                    EXPECT_TRUE(b.Lcd(edge, y)) << y;
                }
            }
        }
        // The title above a sign lower than 48 pixels.
        EXPECT_EQ(b.Panel().Row(1), "CURRENT DISPLAY");
    }
}

TEST(SignMirrorTest, DrawsEveryNineteenthDisplayCycleWhileShown) {
    PanelDisplayBoard b({32, 240});
    b.Open(CLCD_CurrentDisplay::kMenuId);
    // The first cycle after the mirror is switched on draws at once, then every 19th.
    EXPECT_LE(TicksUntilDraw(b, 20), 10 + 14);
    EXPECT_EQ(TicksUntilDraw(b, 400), 190);
    EXPECT_EQ(TicksUntilDraw(b, 400), 190);
    EXPECT_FALSE(b.M().MirrorDrawing());
    // Esc leaves the screen and the mirror is off.
    b.Panel().Press({"esc"});
    EXPECT_EQ(b.M().signMirrorPart, 0);
    EXPECT_NE(b.Panel().Current(), CLCD_CurrentDisplay::kMenuId);
    EXPECT_EQ(TicksUntilDraw(b, 400), -1);
}

TEST(SignMirrorTest, SkipsAFrameWhileTheMutexIsHeldPastOneHundredTicks) {
    PanelDisplayBoard b({32, 240});
    b.Open(CLCD_CurrentDisplay::kMenuId);
    ASSERT_GT(TicksUntilDraw(b, 30), 0);
    // The next draw is due 190 ticks on: the mutex is taken before it and kept 150 ticks.
    b.Board().Advance(150);
    TX_MUTEX* mutex = b.M().DisplayMutex();
    ASSERT_NE(mutex, nullptr);
    b.Board().OnThread([&] { ASSERT_EQ(os_mutex_get(mutex, TX_NO_WAIT), OS_SUCCESS); });
    b.Board().Advance(40 + 50);
    // The mirror waits: the CAN tunnel sees the panel drawing.
    EXPECT_TRUE(b.M().MirrorDrawing());
    EXPECT_EQ(TicksUntilDraw(b, 60), -1);
    EXPECT_FALSE(b.M().MirrorDrawing());
    b.Board().OnThread([&] { os_mutex_put(mutex); });
    EXPECT_EQ(TicksUntilDraw(b, 10), -1);
    // Drawing goes on at its pace.
    EXPECT_GT(TicksUntilDraw(b, 300), 0);
    EXPECT_NE(panel_test::Record().console.find("warning Display ticks"), std::string::npos);
}

TEST(SignMirrorTest, ASignTallerThanThePanelIsTooLarge) {
    PanelDisplayBoard b({72, 96});
    b.Open(CLCD_CurrentDisplay::kMenuId);
    b.Board().Pass(3);
    EXPECT_EQ(b.Panel().Row(4), "TOO LARGE TO DISPLAY");
    EXPECT_FALSE(b.M().MirrorDrawing());
    // No title on a sign that tall, and no bitmap.
    EXPECT_EQ(b.Panel().Row(1), "");
    EXPECT_EQ(TicksUntilDraw(b, 200), -1);
}

TEST(SignMirrorTest, FollowsTheSignToItsNewSize) {
    PanelDisplayBoard b({32, 96});
    EXPECT_EQ(b.Mirror().GetHeight(), 32u);
    EXPECT_EQ(b.Mirror().GetWidth(), 96u);
    b.Board().OnThread([&] { b.Display().BuildDisplayConfiguration(16, 240, 15); });
    EXPECT_EQ(b.Mirror().GetHeight(), 16u);
    EXPECT_EQ(b.Mirror().GetWidth(), 240u);
    EXPECT_EQ(b.Mirror().BytesPerRow(), 30u);
}

TEST(SignMirrorTest, KeepsToTheRowsAndColumnsTheFrameHas) {
    // Before the sign's frame has a new size, the mirror keeps to the rows and bytes both
    // have: here a 16 x 240 frame drawn by a driver already 64 x 288.
    PanelDisplayBoard b({16, 240});
    b.StoreMessage(2, "[jl2]AB[jl4]YZ");
    b.Activate(2);
    ASSERT_EQ(b.Sign().width, 240);
    b.Board().OnThread([&] { b.Mirror().Init(64, 288, 0); });
    b.Open(CLCD_CurrentDisplay::kMenuId);
    b.Board().Pass(3);
    EXPECT_GT(b.ExpectLcdShowsSign(1, 0, 0, 239), 20);
    EXPECT_FALSE(b.M().MirrorDrawing());
}

TEST(CurrentDisplayTest, SetsTheStatusIconsByTheSignsWidthWhileShown) {
    struct Case {
        uint32_t height, width;
        uint8_t icons;
    };
    const Case cases[] = {{49, 192, 0}, {49, 193, 1}, {64, 208, 1}, {64, 209, 2},
                          {64, 224, 2}, {64, 225, 3}, {48, 240, 9}};
    PanelDisplayBoard b;
    b.Panel().LogIn(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        g_DataBase.Set(dbo::vmsSignHeightPixels, c.height, kDbSkipValidation);
        g_DataBase.Set(dbo::vmsSignWidthPixels, c.width, kDbSkipValidation);
        b.Board().OnThread([&] {
            b.M().statusIconSet = 9;
            b.M().GotoMenu(CLCD_CurrentDisplay::kMenuId, b.M().CurrentScreen());
        });
        b.Board().Pass();
        EXPECT_EQ(b.M().statusIconSet, c.icons);
        b.Panel().Press({"esc"});
        EXPECT_EQ(b.M().statusIconSet, 9);
        EXPECT_EQ(b.M().signMirrorPart, 0);
    }
}

TEST(CurrentDisplayTest, ClosesItselfAfterTheLogoutTimeUnlessLocal) {
    struct Case {
        uint32_t mode;
        bool closes;
    };
    for (const Case c :
         {Case{CLCD_Manager::kModeCentral, true}, Case{CLCD_Manager::kModeLocal, false}}) {
        SCOPED_TRACE(c.mode);
        PanelDisplayBoard b;
        // Nobody logged in (the screen needs no right): no logout meanwhile.
        g_DataBase.Set(dbo::fdotPanelTimeout, 3, kDbSkipValidation);
        b.Board().OnThread(
            [&] { b.M().GotoMenu(CLCD_CurrentDisplay::kMenuId, b.M().CurrentScreen()); });
        g_DataBase.Set(dbo::dmsControlMode, c.mode, kDbSkipValidation);
        // Left reloads the countdown: six passes.
        b.Panel().Press({"left"});
        b.Board().Pass(4);
        EXPECT_EQ(b.Panel().Current(), CLCD_CurrentDisplay::kMenuId);
        b.Panel().Press({"left"});
        b.Board().Pass(5);
        EXPECT_EQ(b.Panel().Current(), CLCD_CurrentDisplay::kMenuId);
        b.Board().Pass(2);
        EXPECT_EQ(b.Panel().Current() != CLCD_CurrentDisplay::kMenuId, c.closes);
        EXPECT_EQ(b.M().signMirrorPart, c.closes ? 0 : 1);
    }
}

TEST(CurrentDisplayTest, EnterShowsTheMultiTextOfTheMessageOnTheSign) {
    PanelDisplayBoard b;
    b.StoreMessage(3, "[jl2]AB[jl3]MID[jl4]YZ");
    b.Activate(3);
    b.Open(CLCD_CurrentDisplay::kMenuId);
    b.Panel().Press({"enter"});
    EXPECT_EQ(b.Panel().Current(), CLCD_CurrentMultiString::kMenuId);
    EXPECT_EQ(b.M().signMirrorPart, 0);
    EXPECT_EQ(b.Panel().Rows(),
              (std::vector<std::string>{"MULTI MESSAGE STRING", "[jl2]AB[jl3]MID[jl4]YZ", "", "",
                                        "", "", "", ""}));
    // Esc: the current display again, mirroring.
    b.Panel().Press({"esc"});
    EXPECT_EQ(b.Panel().Current(), CLCD_CurrentDisplay::kMenuId);
    EXPECT_EQ(b.M().signMirrorPart, 1);
}

TEST(CurrentMultiStringTest, PagesTheTextSixRowsAtATime) {
    PanelDisplayBoard b;
    std::string text;
    for (int i = 0; i < 250; ++i) {
        text += char('A' + i % 26);
    }
    const auto slice = [&](size_t row) { return text.substr(row * 38, 38); };
    const uint8_t source[5] = {3, 0, 5, 0, 0};
    g_DataBase.SetText(dbo::dmsMsgTableSource, source, 5, kDbSkipValidation);
    g_DataBase.SetText(dbo::currentBufferMultiString, text.data(), uint32_t(text.size()),
                       kDbSkipValidation);
    b.Open(CLCD_CurrentDisplay::kMenuId);
    b.Panel().Press({"enter"});
    using Rows = std::vector<std::string>;
    const Rows first{"MULTI MESSAGE STRING",
                     slice(0),
                     slice(1),
                     slice(2),
                     slice(3),
                     slice(4),
                     slice(5),
                     "(MORE)"};
    EXPECT_EQ(b.Panel().Rows(), first);
    // Page 2 has one row; nothing of page 1 stays.
    b.Panel().Press({"down"});
    const Rows second{"MULTI MESSAGE STRING", slice(6), "", "", "", "", "", ""};
    EXPECT_EQ(b.Panel().Rows(), second);
    // There is no page 3.
    b.Panel().Press({"down"});
    b.Board().Pass();
    EXPECT_EQ(b.Panel().Rows(), second);
    auto& screen = static_cast<CLCD_CurrentMultiString&>(*b.M().CurrentScreen());
    EXPECT_EQ(screen.Page(), 2u);
    b.Panel().Press({"up"});
    EXPECT_EQ(b.Panel().Rows(), first);
    b.Panel().Press({"up"});
    EXPECT_EQ(screen.Page(), 1u);
    // A blank sign: no text, no "(MORE)".
    const uint8_t blank[5] = {7, 0, 1, 0, 0};
    g_DataBase.SetText(dbo::dmsMsgTableSource, blank, 5, kDbSkipValidation);
    b.Panel().Press({"enter", "enter"});
    EXPECT_EQ(b.Panel().Rows(), (Rows{"MULTI MESSAGE STRING", "", "", "", "", "", "", ""}));
}

}  // namespace

}  // namespace
}  // namespace sign_mirror_test
