// The sign configuration screens at the panel over a display task with a built face: the number
// screens' ranges and what each stores (through the display task where it owns the object), the
// line lengths against the face, the module-type pages and the special feature bits, and a
// module-type record of size 0, which sets no limit and no rounding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/tests/panel_tree_board.h"
#include "panel/tests/sign_display.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace sign_screens_test {
namespace {

namespace {

using panel_test::ModuleRow;
using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using panel_test::SignDisplay;
using Keys = std::vector<std::string>;
using Rows = std::vector<std::string>;

// Builds a 39-character list row with the setting right-aligned. The two texts together must fit
// in 39 characters. For example, "1) MODULE TYPE" (14) and "RDLS-34MM RGB" (13) get 12 spaces
// between them.
std::string Line(const std::string& left, const std::string& right) {
    return left + std::string(39 - left.size() - right.size(), ' ') + right;
}

uint32_t Get(const DbObject& object, uint32_t row = 0) {
    return g_DataBase.Get(object, row);
}

// The id of the first module row, which the fixture uses as the sign's module.
constexpr uint32_t kRgb = 116;
constexpr uint32_t kEmpty = 99;  // a record of module size 0

// Thirteen module types: pages of 6, 6 and 1.
const ModuleTypeDescriptor kModules[] = {
    ModuleRow(kRgb, 8, 8, "RDLS-34MM RGB"), ModuleRow(1, 7, 5, "AMBER 7X5"),
    ModuleRow(2, 7, 5, "AMBER 7X5 TALL"),   ModuleRow(3, 16, 16, "RGB 16"),
    ModuleRow(4, 8, 8, "AMBER 8X8"),        ModuleRow(5, 9, 7, "WHITE 9X7"),
    ModuleRow(6, 8, 8, "GREEN 8X8"),        ModuleRow(7, 7, 5, "RED 7X5"),
    ModuleRow(8, 12, 6, "AMBER 12X6"),      ModuleRow(9, 8, 16, "AMBER 8X16"),
    ModuleRow(10, 10, 10, "RGB 10"),        ModuleRow(11, 7, 5, "WHITE 7X5"),
    ModuleRow(kEmpty, 0, 0, "EMPTY"),
};

// From the main menu.
const Keys kConfigureDisplay{"4", "1", "1"};
// Each list opens from the main menu: kConfigureDisplay ends on screen 47 and kLineLengths on
// screen 89.
const Keys kConfigureOptions{"4", "1", "2"};
const Keys kSpecialFeatures{"4", "1", "2", "4"};
const Keys kLineLengths{"4", "1", "2", "4", "6"};

// Builds a panel, then a display task with a 32 x 96 face, and logs in at level 3. panel_ is
// declared before sign_ because sign_ is built on panel_'s board.
class SignScreensTest : public ::testing::Test {
protected:
    // A sign of 32 x 96 pixels of 8 x 8 modules: four module lines of twelve modules.
    explicit SignScreensTest(uint32_t language = 0)
        : panel_(language), sign_(panel_.Board(), kModules, kRgb, 32, 96) {
        // Type 6 is listed as FULL by the matrix-type screen.
        PanelManagerBoard::SetObject(dbo::dmsSignType, 6);
        panel_.LogIn(3);
    }

    // Escapes at most six times, or until the main menu (3) is current, so the key list always
    // starts from the same screen.
    void Open(const Keys& list) {
        for (int i = 0; i < 6 && panel_.Current() != 3; ++i) {
            panel_.Press({"esc"});
        }
        panel_.Press(list);
    }
    // Each digit is pressed as its own key, then Enter is pressed.
    void Enter(const std::string& digits) {
        for (char c : digits) {
            panel_.Press({std::string(1, c)});
        }
        panel_.Press({"enter"});
    }

    PanelTreeBoard panel_;
    SignDisplay sign_;
};

TEST_F(SignScreensTest, NumberScreensStoreWhatTheirRangeAccepts) {
    struct Case {
        const char* name;
        Keys list;
        const char* screen;
        int menuId;
        const char* typed;
        bool accepted;
        const DbObject& object;
        uint32_t stored;     // the object afterwards
        const char* listed;  // the screen's list text afterwards
    };
    // The cases share one fixture and run in order. "height 256" is refused and keeps the 24
    // stored by "height 20" before it. The CAN length is stored in 8-pixel modules: 47 gives 5,
    // listed as 40. 2048 would be 256 modules and is refused. Bits typed as 3 over 0xF0 keep the
    // upper bits, giving 0xF3.
    const Case cases[] = {
        {"bits 6", kSpecialFeatures, "2", 61, "6", false, dbo::brenDisplayOptions, 0xF0, "0"},
        {"bits 3", kSpecialFeatures, "2", 61, "3", true, dbo::brenDisplayOptions, 0xF3, "3"},
        // Whole modules of 8 pixels.
        {"CAN pixels 47", kSpecialFeatures, "4", 63, "47", true, dbo::brenCANMaxLineLength, 5,
         "40"},
        {"CAN pixels 0", kSpecialFeatures, "4", 63, "0", true, dbo::brenCANMaxLineLength, 0,
         "DEFAULT"},
        // 256 modules would read back as the default.
        {"CAN pixels 2048", kSpecialFeatures, "4", 63, "2048", false, dbo::brenCANMaxLineLength, 0,
         "DEFAULT"},
        {"frames 11", kSpecialFeatures, "3", 62, "11", false, dbo::brenDisplayRate, 10, "10"},
        {"frames 0", kSpecialFeatures, "3", 62, "0", false, dbo::brenDisplayRate, 10, "10"},
        {"frames 5", kSpecialFeatures, "3", 62, "5", true, dbo::brenDisplayRate, 5, "5"},
        {"width 497", kConfigureDisplay, "4", 52, "497", false, dbo::vmsSignWidthPixels, 96, "96"},
        {"width 0", kConfigureDisplay, "4", 52, "0", false, dbo::vmsSignWidthPixels, 96, "96"},
        {"width 496", kConfigureDisplay, "4", 52, "496", true, dbo::vmsSignWidthPixels, 496, "496"},
        // Rounded up to whole modules by the display task.
        {"height 20", kConfigureDisplay, "3", 53, "20", true, dbo::vmsSignHeightPixels, 24, "24"},
        {"height 256", kConfigureDisplay, "3", 53, "256", false, dbo::vmsSignHeightPixels, 24,
         "24"},
        {"address 257", kConfigureDisplay, "6", 56, "257", false, dbo::brenhdlcAddress, 1, "1"},
        {"address 256", kConfigureDisplay, "6", 56, "256", true, dbo::brenhdlcAddress, 256, "256"},
    };
    // The HDLC address starts at 1, so the refused 257 can be seen to keep it.
    PanelManagerBoard::SetObject(dbo::brenhdlcAddress, 1);
    // The display options are set through the display task.
    panel_.Board().OnThread([&] { sign_.Display().SetDisplayOptions(0xF0); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.list);
        panel_.Press({c.screen});
        ASSERT_EQ(panel_.Current(), c.menuId);
        Enter(c.typed);
        if (c.accepted) {
            // An accepted entry returns to the list. A refused one stays on the number screen with
            // "INVALID ENTRY" on row 6, and Esc goes back.
            EXPECT_NE(panel_.Current(), c.menuId);
        } else {
            EXPECT_EQ(panel_.Current(), c.menuId);
            EXPECT_EQ(panel_.Row(6), "INVALID ENTRY");
            panel_.Press({"esc"});
        }
        EXPECT_EQ(Get(c.object), c.stored);
        // Item n is on row n + 1, below the title. The setting is the last word of that row.
        const std::string row = panel_.Row(std::stoi(c.screen) + 1);
        EXPECT_EQ(row.substr(row.find_last_of(' ') + 1), c.listed) << row;
    }
}

TEST_F(SignScreensTest, WidthResetsTheFrameRateAndBitsPerColour) {
    PanelManagerBoard::SetObject(dbo::brenDisplayRate, 4);
    PanelManagerBoard::SetObject(dbo::brenDisplayOptions, 3);
    PanelManagerBoard::SetObject(dbo::vmsSignHeightPixels, 32);
    Open(kConfigureDisplay);
    panel_.Press({"4"});
    // 496 is the largest width the range accepts, so the rest of this test sees a stored width.
    Enter("496");
    EXPECT_EQ(Get(dbo::vmsSignWidthPixels), 496u);
    EXPECT_EQ(Get(dbo::vmsSignHeightPixels), 32u);
    // Back to the defaults: the display task describes the sign again at 10 frames.
    EXPECT_EQ(Get(dbo::brenDisplayRate), 10u);
    EXPECT_EQ(Get(dbo::brenDisplayOptions), 0u);
    // The sign's dimensions recomputed from the pitch and borders.
    EXPECT_NE(Get(dbo::dmsSignWidth), 0u);
}

TEST_F(SignScreensTest, LineLengthsFollowTheFace) {
    Open(kLineLengths);
    // The 32-pixel face of 8-pixel modules has four module lines, so only four line screens are
    // listed.
    ASSERT_EQ(panel_.Current(), 89);
    // Four module lines: only their screens are listed.
    EXPECT_EQ(panel_.Rows(),
              (Rows{"LINE LENGTHS", Line("1) LINE 1 LENGTH", "DEFAULT"),
                    Line("2) LINE 2 LENGTH", "DEFAULT"), Line("3) LINE 3 LENGTH", "DEFAULT"),
                    Line("4) LINE 4 LENGTH", "DEFAULT"), "", "", ""}));
    panel_.Press({"2"});
    ASSERT_EQ(panel_.Current(), 91);
    // The limit is twelve modules: 96 pixels of 8-pixel modules.
    EXPECT_EQ(panel_.Row(2), "RESTRICTIONS:<= 12");
    EXPECT_EQ(panel_.Row(7), "ENTER NUMBER OF MODULES FOR LINE");
    Enter("13");
    EXPECT_EQ(panel_.Row(6), "INVALID ENTRY");
    panel_.Press({"esc", "2"});
    Enter("12");
    EXPECT_EQ(panel_.Current(), 89);
    EXPECT_EQ(Get(dbo::brenLineLength, 1), 12u);
    EXPECT_EQ(panel_.Row(3), Line("2) LINE 2 LENGTH", "12"));
}

TEST_F(SignScreensTest, AModuleRecordOfSizeZeroSetsNoLimitAndNoRounding) {
    // The stored type changed; the face keeps its lines until the display task rebuilds it.
    PanelManagerBoard::SetObject(dbo::brenModuleID, kEmpty);
    Open(kLineLengths);
    panel_.Press({"1"});
    ASSERT_EQ(panel_.Current(), 90);
    // With a module type of size 0, the limit is 255.
    EXPECT_EQ(panel_.Row(2), "RESTRICTIONS:<= 255");
    Enter("200");
    EXPECT_EQ(Get(dbo::brenLineLength, 0), 200u);
    // Pixels per CAN line stored as entered, and listed so.
    Open(kSpecialFeatures);
    panel_.Press({"4"});
    Enter("45");
    EXPECT_EQ(Get(dbo::brenCANMaxLineLength), 45u);
    // Item 4 is on row 5, and the entered 45 is listed as 45, not converted to modules.
    EXPECT_EQ(panel_.Row(5), Line("4) MAXIMUM PIXELS PER CAN LINE", "45"));
    // The geometry is rounded to no module.
    Open(kConfigureDisplay);
    panel_.Press({"3"});
    Enter("21");
    EXPECT_EQ(Get(dbo::vmsSignHeightPixels), 21u);
}

TEST_F(SignScreensTest, ModuleTypesInPages) {
    Open(kConfigureDisplay);
    EXPECT_EQ(panel_.Row(2), Line("1) MODULE TYPE", "RDLS-34MM RGB"));
    panel_.Press({"1"});
    ASSERT_EQ(panel_.Current(), 49);
    // Thirteen module rows make pages of 6, 6 and 1.
    EXPECT_EQ(panel_.Rows(),
              (Rows{"MODULE TYPE", "1) RDLS-34MM RGB", "2) AMBER 7X5", "3) AMBER 7X5 TALL",
                    "4) RGB 16", "5) AMBER 8X8", "6) WHITE 9X7", ""}));
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Row(2), "1) GREEN 8X8");
    EXPECT_EQ(panel_.Row(7), "6) WHITE 7X5");
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Rows(), (Rows{"MODULE TYPE", "1) EMPTY", "", "", "", "", "", ""}));
    // No page after the last; no row 2 on it.
    panel_.Press({"down", "2"});
    EXPECT_EQ(panel_.Row(2), "1) EMPTY");
    EXPECT_EQ(panel_.Current(), 49);
    // "4" on page 2 is the tenth row, "AMBER 8X16" with id 9. Choosing it stores the id and
    // returns to screen 47.
    panel_.Press({"up", "4"});
    EXPECT_EQ(panel_.Current(), 47);
    EXPECT_EQ(Get(dbo::brenModuleID), 9u);
    EXPECT_EQ(panel_.Row(2), Line("1) MODULE TYPE", "AMBER 8X16"));
}

TEST_F(SignScreensTest, SpecialFeatureBitsToggle) {
    // Item 1 (0x1) is ON. The 0x1000 bit is the item that shows ON on the last page.
    PanelManagerBoard::SetObject(dbo::brenSpecialFeatureSet, 0x1001);
    Open(kSpecialFeatures);
    panel_.Press({"1"});
    ASSERT_EQ(panel_.Current(), 64);
    EXPECT_EQ(
        panel_.Rows(),
        (Rows{"BREN SPECIAL FEATURES", Line("1) DEFAULT 50 PERCENT DIMMING", "ON"),
              Line("2) PERM MSG1 PRIORITY 50", "OFF"), Line("3) RT ERRORS IN PIXEL ERRORS", "OFF"),
              Line("4) USE 8 DIMMING LEVELS", "OFF"), Line("5) USE PRIMARY SECONDARY FANS", "OFF"),
              Line("6) PENN DOT SOFTWARE SUPPORT", "OFF"), ""}));
    // Item 3 toggles 0x4: 0x1001 becomes 0x1005, and a second press restores it.
    panel_.Press({"3"});
    EXPECT_EQ(Get(dbo::brenSpecialFeatureSet), 0x1005u);
    EXPECT_EQ(panel_.Row(4), Line("3) RT ERRORS IN PIXEL ERRORS", "ON"));
    panel_.Press({"3"});
    EXPECT_EQ(Get(dbo::brenSpecialFeatureSet), 0x1001u);
    panel_.Press({"down", "down", "down"});
    EXPECT_EQ(panel_.Rows(),
              (Rows{"BREN SPECIAL FEATURES", Line("1) USE NO SUCH NAME ON SENSORS", "ON"), "", "",
                    "", "", "", ""}));
    // Rows past the last feature take nothing.
    panel_.Press({"2", "1"});
    EXPECT_EQ(Get(dbo::brenSpecialFeatureSet), 0x0001u);
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Current(), 60);
}

}  // namespace

namespace {

// The last word of a list row: the setting at its end.
std::string Setting(const std::string& row) {
    // When the row has no space, find_last_of gives npos, npos + 1 is 0, and the whole row is
    // returned.
    return row.substr(row.find_last_of(' ') + 1);
}

TEST_F(SignScreensTest, MatrixTypeStoresTheCharacterCell) {
    struct Case {
        const char* name;
        uint32_t module;
        const char* choice;
        const char* height;  // typed on the line-height item; null: no such item
        uint32_t type;
        uint32_t cellHeight;
        uint32_t cellWidth;
        const char* listed;
    };
    // FULL stores type 6 and clears the cell. CHAR stores type 4 and the module's 8 x 8 cell. LINE
    // stores type 5 and rounds the height up to whole 8-pixel modules: 7 becomes 8 and 0 becomes
    // 8. 40 is held to the sign's 32, and a module of size 0 keeps 7 as entered.
    const Case cases[] = {
        {"full", kRgb, "1", nullptr, 6, 0, 0, "FULL"},
        {"character", kRgb, "3", nullptr, 4, 8, 8, "CHAR 8X8"},
        // Raised to whole 8-pixel modules.
        {"line 7", kRgb, "2", "7", 5, 8, 0, "LINE 8 HIGH"},
        {"line 16", kRgb, "2", "16", 5, 16, 0, "LINE 16 HIGH"},
        {"line above the sign", kRgb, "2", "40", 5, 32, 0, "LINE 32 HIGH"},
        {"line 0", kRgb, "2", "0", 5, 8, 0, "LINE 8 HIGH"},
        // A module of height 0: stored as entered.
        {"line 7, module of size 0", kEmpty, "2", "7", 5, 7, 0, "LINE 7 HIGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelManagerBoard::SetObject(dbo::brenModuleID, c.module);
        // Both cell objects are preset to 99, so every write is seen, including writes of 0.
        PanelManagerBoard::SetObject(dbo::vmsCharacterHeightPixels, 99);
        PanelManagerBoard::SetObject(dbo::vmsCharacterWidthPixels, 99);
        Open(kConfigureDisplay);
        panel_.Press({"2"});
        ASSERT_EQ(panel_.Current(), 50);
        EXPECT_EQ(panel_.Rows(),
                  (Rows{"DISPLAY TYPE", "1) FULL", "2) LINE", "3) CHAR", "", "", "", ""}));
        panel_.Press({c.choice});
        if (c.height != nullptr) {
            // LINE stays on screen 50 and asks for the line height before storing anything.
            ASSERT_EQ(panel_.Current(), 50);
            EXPECT_EQ(panel_.Row(1), "LINE HEIGHT");
            Enter(c.height);
        }
        EXPECT_EQ(panel_.Current(), 47);
        EXPECT_EQ(Get(dbo::dmsSignType), c.type);
        EXPECT_EQ(Get(dbo::vmsCharacterHeightPixels), c.cellHeight);
        EXPECT_EQ(Get(dbo::vmsCharacterWidthPixels), c.cellWidth);
        const std::string row = panel_.Row(3);
        EXPECT_EQ(row.substr(row.size() - std::string(c.listed).size()), c.listed);
    }
}

TEST_F(SignScreensTest, AccessBeaconAndSerialNumbers) {
    Open(kConfigureDisplay);
    panel_.Press({"5"});
    ASSERT_EQ(panel_.Current(), 57);
    EXPECT_EQ(panel_.Rows(), (Rows{"DISPLAY ACCESS", "1) OTHER", "2) WALK-IN", "3) REAR",
                                   "4) FRONT", "", "", ""}));
    panel_.Press({"2"});
    EXPECT_EQ(Get(dbo::dmsSignAccess), 2u);
    EXPECT_EQ(panel_.Row(6), Line("5) DISPLAY ACCESS", "WALK-IN"));
    // Walk-in and rear together: no single text.
    PanelManagerBoard::SetObject(dbo::dmsSignAccess, 6);
    panel_.Press({"5", "esc"});
    EXPECT_EQ(panel_.Row(6), "5) DISPLAY ACCESS");

    Open(kConfigureOptions);
    EXPECT_EQ(panel_.Row(7), "6) BEACON TYPE");
    panel_.Press({"6"});
    ASSERT_EQ(panel_.Current(), 200);
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Row(3), "2) FOUR ALTERNATE COLUMN FLASH");
    panel_.Press({"2"});
    // The second item on the second beacon page stores 8.
    EXPECT_EQ(Get(dbo::dmsBeaconType), 8u);
    // The long text covers the end of the title.
    EXPECT_EQ(panel_.Row(7), "6) BEACON TYFOUR ALTERNATE COLUMN FLASH");

    struct Case {
        const char* key;  // in "SYSTEM CONFIGURATION"
        const DbObject& object;
        uint32_t moduleRow;
        const char* typed;
        const char* version;
    };
    // The controller serial number goes to moduleVersion row 1 and the sign serial number to row
    // 6. A stored 0 is written as "SN: ----".
    const Case cases[] = {
        {"4", dbo::brenControllerSerialNum, 1, "12345", "SN: 12345"},
        {"5", dbo::brenSignSerialNum, 6, "987", "SN: 987"},
        {"5", dbo::brenSignSerialNum, 6, "0", "SN: ----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // This opens the system configuration list, screen 46, where saving a serial number
        // returns.
        Open({"4", "1"});
        panel_.Press({c.key});
        EXPECT_EQ(panel_.RawRow(4).substr(9, 6), "VALUE:");
        EXPECT_EQ(panel_.Row(8), "PRESS ENTER TO SAVE");
        Enter(c.typed);
        EXPECT_EQ(panel_.Current(), 46);
        EXPECT_EQ(Get(c.object), uint32_t(std::stoul(c.typed)));
        uint32_t length = 0;
        const char* text = g_DataBase.GetText(dbo::moduleVersion, &length, c.moduleRow);
        EXPECT_EQ(std::string(text, length), c.version);
        EXPECT_EQ(Setting(panel_.Row(std::stoi(c.key) + 1)), c.typed);
    }
}

}  // namespace

namespace {

class FrenchSignScreensTest : public SignScreensTest {
protected:
    // Language 2 gives the French texts.
    FrenchSignScreensTest() : SignScreensTest(2) {}
};

TEST_F(FrenchSignScreensTest, FrenchTexts) {
    // Type 4 with a 7 x 5 cell is listed as CARACTERE 7X5.
    PanelManagerBoard::SetObject(dbo::dmsSignType, 4);
    PanelManagerBoard::SetObject(dbo::vmsCharacterHeightPixels, 7);
    PanelManagerBoard::SetObject(dbo::vmsCharacterWidthPixels, 5);
    Open(kConfigureDisplay);
    EXPECT_EQ(panel_.Row(3), Line("2) TYPE DE MATRICE", "CARACTERE 7X5"));
    panel_.Press({"2"});
    EXPECT_EQ(panel_.Rows(),
              (Rows{"TYPE DE MATRICE", "1) PLEINE", "2) LIGNE", "3) CARACTERE", "", "", "", ""}));
    panel_.Press({"2"});
    EXPECT_EQ(panel_.Row(1), "HAUTEUR D'UNE LIGNE");
    EXPECT_EQ(panel_.RawRow(4).substr(9, 8), "HAUTEUR:");
    Enter("9");
    // 9 is rounded up to whole 8-pixel modules, giving 16.
    EXPECT_EQ(Get(dbo::vmsCharacterHeightPixels), 16u);
    // The long text covers the end of the title.
    EXPECT_EQ(panel_.Row(3), "2) TYPE DE MATRICHAUTEUR DE LA LIGNE 16");
    // "4" opens the width prompt, which shows its French label.
    panel_.Press({"4"});
    EXPECT_EQ(panel_.RawRow(4).substr(9, 8), "LARGEUR:");
    // A stored type of 9, which has no name of its own, is listed as AUTRE once Esc redraws the
    // list.
    PanelManagerBoard::SetObject(dbo::dmsSignType, 9);
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Row(3), Line("2) TYPE DE MATRICE", "AUTRE"));
}

}  // namespace

}  // namespace
}  // namespace sign_screens_test
