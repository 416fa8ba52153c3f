// The sign on the panel: the current-display screen switches the display task's mirror on, which
// draws the sign's frame every 19th display cycle under the manager's display mutex, placed and
// framed by the sign's size; the MULTI text screen pages the text of the message on the sign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/store/global_database.h"
#include "database/store/object_ids.h"
#include "panel/current_display.h"
#include "panel/tests/panel_display_board.h"
#include "runtime/os_wrappers.h"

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
        int lit = 0;
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < c.columns; ++i) {
                const bool sign = b.Sign().Lit(c.firstColumn + i, y);
                lit += sign ? 1 : 0;
                ASSERT_EQ(b.Lcd(c.x + i, c.y + y), sign)
                    << "sign column " << c.firstColumn + i << " row " << y;
            }
        }
        EXPECT_GT(lit, 50);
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

}  // namespace
