// The brightness screens at the panel: automatic and manual control, the manual level from a
// typed percentage, the status line and its refresh, the French screen, and the master
// brightness with the second scaler kept under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/screens/configuration/brightness_control.h"
#include "panel/tests/panel_tree_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace brightness_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Rows = std::vector<std::string>;

// Reads a stored value from the global database, so each check sees what the screens wrote.
uint32_t Get(const DbObject& object) {
    return g_DataBase.Get(object);
}

// Opens the brightness control screen in automatic mode with a known illumination state; language
// 0 gives the English texts, and FrenchBrightnessTest passes 2.
class BrightnessTest : public ::testing::Test {
protected:
    explicit BrightnessTest(uint32_t language = 0) : panel_(language) {
        PanelManagerBoard::SetObject(dbo::dmsIllumControl, 2);
        PanelManagerBoard::SetObject(dbo::dmsIllumNumBrightLevels, 16);
        PanelManagerBoard::SetObject(dbo::dmsIllumManLevel, 3);
        // Status 128 of 255 is 50.2%, shown rounded up as 51%; the requested 255 is the DESIRED
        // 100% that appears while the limit status is other than 1.
        PanelManagerBoard::SetObject(dbo::dmsIllumBrightLevelStatus, 128);
        PanelManagerBoard::SetObject(dbo::illumRequestedLevel, 255);
        PanelManagerBoard::SetObject(dbo::illumLimitStatus, 1);
        // Logged in at 3, the key 3 leads to screen 44, the brightness control that each test
        // starts on.
        panel_.LogIn(3);
        panel_.Press({"3"});
    }

    PanelTreeBoard panel_;
};

TEST_F(BrightnessTest, AutomaticModeTakesNoDigitsAndUpSwitchesToManual) {
    ASSERT_EQ(panel_.Current(), 44);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"BRIGHTNESS CONTROL", "", "AUTOMATIC DIMMING", "DIMMING LEVEL: 51%", "",
                    "PRESS UP ARROW FOR MANUAL DIMMING", "", ""}));
    EXPECT_FALSE(panel_.M().EditCursorShown());
    // In automatic mode the digits and Enter change nothing: the manual level keeps 3 and row 8
    // stays blank.
    panel_.Press({"5", "enter"});
    EXPECT_EQ(Get(dbo::dmsIllumManLevel), 3u);
    EXPECT_EQ(panel_.Row(8), "");
    panel_.Press({"up"});
    EXPECT_EQ(Get(dbo::dmsIllumControl), 4u);
    EXPECT_EQ(panel_.Row(3), "MANUAL DIMMING");
    EXPECT_EQ(panel_.Row(6), "PRESS UP ARROW FOR AUTOMATIC DIMMING");
    // Manual mode opens the percentage entry at 0 with the edit cursor shown.
    EXPECT_EQ(panel_.Row(8), "ENTER PERCENTAGE: 0");
    EXPECT_TRUE(panel_.M().EditCursorShown());
    panel_.Press({"up"});
    EXPECT_EQ(Get(dbo::dmsIllumControl), 2u);
    EXPECT_EQ(panel_.Row(3), "AUTOMATIC DIMMING");
}

// The typed percentage of the 16 levels is truncated: 50% gives 8, 9% gives 1.44 stored as 1, and
// 5% gives 0.8 stored as 0. Controls 4, 5 and 6 all show the entry.
TEST_F(BrightnessTest, ManualPercentSetsTheLevel) {
    struct Case {
        uint32_t control;
        std::vector<std::string> keys;
        const char* shown;  // the percentage before Enter
        uint32_t level;     // dmsIllumManLevel of 16 levels
    };
    const Case cases[] = {
        {4, {"5", "0"}, "50", 8},
        // A digit that would pass 100 keeps the rightmost digits that fit.
        {5, {"1", "5", "0"}, "50", 8},
        {6, {"1", "0", "0"}, "100", 16},
        {4, {"9"}, "9", 1},
        {4, {"5"}, "5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PanelManagerBoard::SetObject(dbo::dmsIllumControl, c.control);
        PanelManagerBoard::SetObject(dbo::dmsIllumManLevel, 3);
        // Escape and 3 reopen the screen, so it reads the control and level just set before the
        // keys arrive.
        panel_.Press({"esc", "3"});
        panel_.Press(c.keys);
        EXPECT_EQ(panel_.Row(8), std::string("ENTER PERCENTAGE: ") + c.shown);
        panel_.Press({"enter"});
        EXPECT_EQ(Get(dbo::dmsIllumManLevel), c.level);
        EXPECT_EQ(panel_.Row(8), "ENTER PERCENTAGE: 0");
    }
    // Enter with nothing typed keeps the level.
    panel_.Press({"enter"});
    // The 0 is what the last case, 5%, stored.
    EXPECT_EQ(Get(dbo::dmsIllumManLevel), 0u);
}

// Limit statuses 2 and 3 name the cause on row 5 and add the desired 100% to row 4; the screen
// must show each change within eleven passes.
TEST_F(BrightnessTest, StatusLineShowsTheLimitAndRefreshesEveryEleventhPass) {
    EXPECT_EQ(panel_.Row(4), "DIMMING LEVEL: 51%");
    struct Case {
        uint32_t limit;
        const char* row4;
        const char* row5;
    };
    const Case cases[] = {
        {2, "DIMMING LEVEL: 51% (DESIRED 100%)", "LIMITED DUE TO TEMPERATURE"},
        {3, "DIMMING LEVEL: 51% (DESIRED 100%)", "LIMITED DUE TO PIXELS ON"},
        // Another value leaves row 5 as it was.
        {7, "DIMMING LEVEL: 51% (DESIRED 100%)", "LIMITED DUE TO PIXELS ON"},
        {1, "DIMMING LEVEL: 51%", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        PanelManagerBoard::SetObject(dbo::illumLimitStatus, c.limit);
        int passes = 0;
        // Passes the board until both rows match, capped at 20 so that a screen that never changes
        // still ends the loop; the check below demands at most 11 passes.
        while ((panel_.Row(4) != c.row4 || panel_.Row(5) != c.row5) && passes < 20) {
            panel_.Board().Pass();
            ++passes;
        }
        EXPECT_EQ(panel_.Row(4), c.row4);
        EXPECT_EQ(panel_.Row(5), c.row5);
        EXPECT_LE(passes, 11);
    }
    // Steady: drawn again every eleventh pass.
    PanelManagerBoard::SetObject(dbo::dmsIllumBrightLevelStatus, 255);
    int passes = 0;
    // Waits for the redraw that shows 100%, so the count below starts right after one. The
    // percentage takes three columns, hence no space before 100 and two spaces before 0.
    while (panel_.Row(4) != "DIMMING LEVEL:100%" && passes < 20) {
        panel_.Board().Pass();
        ++passes;
    }
    PanelManagerBoard::SetObject(dbo::dmsIllumBrightLevelStatus, 0);
    // Ten passes after that redraw still show the old 100% although the status is now 0; the
    // eleventh pass redraws.
    panel_.Board().Pass(10);
    EXPECT_EQ(panel_.Row(4), "DIMMING LEVEL:100%");
    panel_.Board().Pass();
    EXPECT_EQ(panel_.Row(4), "DIMMING LEVEL:  0%");
}

class FrenchBrightnessTest : public BrightnessTest {
protected:
    FrenchBrightnessTest() : BrightnessTest(2) {}
};

TEST_F(FrenchBrightnessTest, FrenchTexts) {
    EXPECT_EQ(panel_.Row(1), "CONTROLE DE LUMINOSITE");
    EXPECT_EQ(panel_.Row(3), "REGLAGE AUTOMATIQUE");
    EXPECT_EQ(panel_.Row(6), "POUR LUMINOSITE MANUELLE");
    panel_.Press({"up", "4", "2"});
    EXPECT_EQ(panel_.Row(3), "REGLAGE MANUEL");
    EXPECT_EQ(panel_.Row(6), "POUR LUMINOSITE AUTOMATIQUE");
    // Row 8 is read raw from column 9, for the 25 characters of the French entry text.
    EXPECT_EQ(panel_.RawRow(8).substr(9, 25), "ENTRER LE POURCENTAGE: 42");
    panel_.Press({"enter"});
    // 42% of 16 levels is 6.72, stored as 6.
    EXPECT_EQ(Get(dbo::dmsIllumManLevel), 6u);
}

// The master brightness takes 1 to 100 and lowers the second scaler to it when the second is
// higher. Typing 40 over a second scaler of 60 leaves both at 40, while 70 leaves 60 alone; 0 and
// 101 are refused and leave 50 and 60.
TEST(MasterBrightnessTest, KeepsTheSecondScalerUnderTheMaster) {
    PanelTreeBoard panel;
    panel.LogIn(3);
    struct Case {
        const char* typed;
        bool accepted;
        uint32_t second;  // before
        uint32_t master;  // after
        uint32_t secondAfter;
    };
    const Case cases[] = {
        {"40", true, 60, 40, 40}, {"70", true, 60, 70, 60},     {"101", false, 60, 50, 60},
        {"0", false, 60, 50, 60}, {"100", true, 100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PanelManagerBoard::SetObject(dbo::brenIllumBrightnessScaler, 50);
        PanelManagerBoard::SetObject(dbo::brenIllumBrightnessScaler2, c.second);
        // Escape up to six times back to screen 3, so every case starts from the same list
        // whatever screen the previous case ended on.
        for (int i = 0; i < 6 && panel.Current() != 3; ++i) {
            panel.Press({"esc"});
        }
        panel.Press({"4", "1", "2", "4", "5"});
        ASSERT_EQ(panel.Current(), 83);
        EXPECT_EQ(panel.Row(2), "RESTRICTIONS:>= 1 AND <= 100");
        EXPECT_EQ(panel.Row(8), "ENTER % OF MAXIMUM BRIGHTNESS");
        for (char digit : std::string(c.typed)) {
            panel.Press({std::string(1, digit)});
        }
        panel.Press({"enter"});
        // Accepted entries return to screen 60; refused ones stay on entry screen 83 with nothing
        // stored.
        EXPECT_EQ(panel.Current(), c.accepted ? 60 : 83);
        EXPECT_EQ(Get(dbo::brenIllumBrightnessScaler), c.master);
        EXPECT_EQ(Get(dbo::brenIllumBrightnessScaler2), c.secondAfter);
        if (c.accepted) {
            const std::string row = panel.Row(6);
            // The last word of row 6 is the new percentage as typed.
            EXPECT_EQ(row.substr(row.find_last_of(' ') + 1), c.typed);
        }
    }
}

}  // namespace

namespace {

// The thresholds in "CONFIGURE OPTIONS", as the administrator enters them.
class ThresholdTest : public ::testing::Test {
protected:
    // Stores a critical temperature of 85, a failed pixel limit of 20 and a legibility threshold
    // of 60, then logs in at 3.
    ThresholdTest() {
        PanelManagerBoard::SetObject(dbo::brenShutOffTemp, 85);
        PanelManagerBoard::SetObject(dbo::fdotMaxNumPixelFailure, 20);
        PanelManagerBoard::SetObject(dbo::brenLegibilityRatioThreshold, 60);
        panel_.LogIn(3);
    }
    // Goes back to screen 3 and opens the configure options list with 4, 1, 2. An empty screen key
    // stays on the list; any other key opens that entry.
    void Open(const char* screen) {
        for (int i = 0; i < 6 && panel_.Current() != 3; ++i) {
            panel_.Press({"esc"});
        }
        panel_.Press({"4", "1", "2"});
        if (*screen != '\0') {
            panel_.Press({screen});
        }
    }
    void Enter(const std::string& digits) {
        for (char c : digits) {
            panel_.Press({std::string(1, c)});
        }
        panel_.Press({"enter"});
    }
    // The setting of that length at the end of a list row (the last column stays blank).
    std::string Setting(int row, size_t length) {
        // A length of 3 reads columns 36 to 38, the columns just before column 39.
        return panel_.RawRow(row).substr(39 - length, length);
    }

    PanelTreeBoard panel_;
};

TEST_F(ThresholdTest, CriticalTemperatureTakesOnlyZeroBetweenBoundsOfZero) {
    Open("");
    // Row 2 of the list ends with the stored 85 before the entry opens.
    EXPECT_EQ(Setting(2, 3), "85 ");
    panel_.Press({"1"});
    ASSERT_EQ(panel_.Current(), 77);
    EXPECT_EQ(panel_.Rows(), (Rows{"CRITICAL TEMPERATURE", "", "", "CELSIUS:85", "", "", "",
                                   "PRESS ENTER TO SAVE"}));
    // ">-1,<1", compared signed: the stored 85 and a 5 typed over it are refused.
    panel_.Press({"enter"});
    EXPECT_EQ(panel_.Current(), 77);
    Enter("5");
    EXPECT_EQ(panel_.Current(), 77);
    EXPECT_EQ(Get(dbo::brenShutOffTemp), 85u);
    // Left, then Enter, stores 0 and returns to list 48, which shows 0 as DISABLED*.
    panel_.Press({"left", "enter"});
    EXPECT_EQ(panel_.Current(), 48);
    EXPECT_EQ(Get(dbo::brenShutOffTemp), 0u);
    EXPECT_EQ(Setting(2, 9), "DISABLED*");
}

// The cases run in order on one database. The refused pixel entries expect 0xFFFFFFFF because the
// first case disabled the limit, and a refused legibility entry keeps 60.
TEST_F(ThresholdTest, FailedPixelsAndLegibility) {
    EXPECT_EQ(panel_.Current(), 3);
    struct Case {
        const char* name;
        const char* screen;  // in the list
        std::vector<std::string> keys;
        bool accepted;
        const DbObject& object;
        uint32_t stored;
        const char* listed;  // the row's end
    };
    // Key 1 on screen 3 disables the limit as 0xFFFFFFFF, and key 2 enables it with a number from
    // 1 to 65535. Legibility takes 0 to 100 and lists 0 as DISABLED.
    const Case cases[] = {
        {"disable", "3", {"1"}, true, dbo::fdotMaxNumPixelFailure, 0xFFFFFFFF, "DISABLED"},
        {"enable 0",
         "3",
         {"2", "0", "enter"},
         false,
         dbo::fdotMaxNumPixelFailure,
         0xFFFFFFFF,
         "DISABLED"},
        {"enable 65536",
         "3",
         {"2", "6", "5", "5", "3", "6", "enter"},
         false,
         dbo::fdotMaxNumPixelFailure,
         0xFFFFFFFF,
         "DISABLED"},
        {"enable 65535",
         "3",
         {"2", "6", "5", "5", "3", "5", "enter"},
         true,
         dbo::fdotMaxNumPixelFailure,
         65535,
         "65535 "},
        {"legibility 101",
         "2",
         {"1", "0", "1", "enter"},
         false,
         dbo::brenLegibilityRatioThreshold,
         60,
         "60% "},
        {"legibility 100",
         "2",
         {"1", "0", "0", "enter"},
         true,
         dbo::brenLegibilityRatioThreshold,
         100,
         "100% "},
        {"legibility 0",
         "2",
         {"0", "enter"},
         true,
         dbo::brenLegibilityRatioThreshold,
         0,
         "DISABLED "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.screen);
        panel_.Press(c.keys);
        // Accepted entries return to list 48; refused ones stay on 79 for failed pixels or 78 for
        // legibility.
        EXPECT_EQ(panel_.Current(), c.accepted ? 48 : (c.screen[0] == '3' ? 79 : 78));
        EXPECT_EQ(Get(c.object), c.stored);
        panel_.Press({"esc", "esc"});
        Open("");
        // Screen key n is list row n + 1, so screen 3 is read from row 4.
        const int row = std::stoi(c.screen) + 1;
        EXPECT_EQ(Setting(row, std::string(c.listed).size()), c.listed) << panel_.RawRow(row);
    }
}

}  // namespace

}  // namespace
}  // namespace brightness_screens_test
