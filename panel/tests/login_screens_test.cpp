// The status and login screen, the main menu, the insufficient-rights screen and the password
// screen on the program's menu tree, a user at the simulated panel: what the status screen
// shows (the sign, the clock by language, the information lines, the control mode), the login
// by PIN and community name from the keypad and the keyboard, the rights each login gives, and
// changing a community name under the uniqueness rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "panel/screens/status/login_screen.h"
#include "panel/screens/status/status_lines.h"
#include "panel/tests/panel_tree_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace login_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Rows = std::vector<std::string>;

// Control mode values written to dmsControlMode; as the mode cases below show, only kLocal lets
// the status screen take a password.
constexpr uint32_t kLocal = 2;
constexpr uint32_t kCentral = 4;
constexpr uint32_t kOverride = 5;

// Writes one row of a text object with validation skipped; the length comes from strlen, so the
// terminating zero is not stored and an empty string writes zero bytes.
void SetText(const DbObject& object, const char* text, uint32_t row = 0) {
    g_DataBase.SetText(object, text, uint32_t(std::strlen(text)), kDbSkipValidation, row);
}

class LoginTest : public ::testing::Test {
protected:
    // Builds the simulated panel in the given language, with its module kind and modem signal
    // hooks answered from this fixture's fields. Language 0 gives the English texts and language 2
    // the French ones. It then seeds the credentials: admin PIN 5678, operator PIN 1234, admin
    // name ADMIN1 and user name TRAFFIC in row 0.
    explicit LoginTest(uint32_t language = 0)
        : panel_(language, [this](PanelManagerHooks& hooks) {
              // The hook ignores its argument and returns whatever module_ holds at call time, so
              // a test changes the reported module just by assigning module_ before a redraw.
              hooks.moduleKind = [this](uint32_t) { return module_; };
              hooks.modemSignalText = [this](bool french, char* text, size_t capacity) {
                  std::snprintf(text, capacity, "%s", french ? signalFrench_ : signal_);
                  // Whether a reading exists is judged by the English text alone: with signal_
                  // empty the modem line reads "SIGNAL STR:NOT FOUND", and with signal_ set to
                  // "GOOD" it reads "SIGNAL STR:GOOD".
                  return signal_[0] != '\0';
              };
          }) {
        PanelManagerBoard::SetObject(dbo::brenLCDAdminPassword, 5678);
        PanelManagerBoard::SetObject(dbo::brenLCDPassword, 1234);
        SetText(dbo::communityNameAdmin, "ADMIN1");
        SetText(dbo::communityNameUser, "TRAFFIC", 0);
        // Row 0's access mask is the rights a login with the row-0 user name gets;
        // CredentialsInTheirOrder expects 0x800800 for level 4.
        PanelManagerBoard::SetObject(dbo::communityNameAccessMask, 0x800800, 0);
        PanelManagerBoard::SetObject(dbo::displayTestMode, 1);
        // An error is reported, so that the main menu offers "*** SYSTEM ERRORS ***".
        PanelManagerBoard::SetObject(dbo::shortErrorStatus, 0x0001);
    }
    // The status screen drawn afresh.
    void Redraw() {
        // The redraw is requested on the panel's own thread and drawn by the following pass, so
        // rows read afterwards show the new state.
        panel_.Board().OnThread([&] { panel_.M().RequestRedraw(CMenuItem::kRedrawFull); });
        panel_.Board().Pass();
    }
    // Menu 2 is the status and login screen, the one Current() reports after a logout; the cast
    // gives null if that menu is not a CLCD_Login.
    CLCD_Login* Login() { return dynamic_cast<CLCD_Login*>(panel_.M().FindMenu(2)); }

    // Returned by the moduleKind hook. In the cases below, its first member picks the colour word
    // (1 MONO, 2 TRI COLOR, 3 FULL COLOR), and flags is set by the information line cases.
    PanelModuleKind module_;
    const char* signal_ = "";
    const char* signalFrench_ = "";
    // The hooks reach module_ and the signal texts through this. Because panel_ is declared last,
    // it is destroyed before those fields, so no hook outlives what it reads.
    PanelTreeBoard panel_;
};

class FrenchLoginTest : public LoginTest {
protected:
    // Language 2 gives the French texts checked in FrenchTexts.
    FrenchLoginTest() : LoginTest(2) {}
};

TEST_F(LoginTest, StatusScreenShowsTheSignTheModeAndTheDatabase) {
    struct Case {
        uint32_t type, height, width, characterHeight;
        PanelModuleKind module;
        const char* row1;
    };
    // Row 1 names the sign from its type, size and module. For type 5, height 21 and character
    // height 7, the line count is 21 / 7 = 3, giving "3-7X96"; with character height 0 both counts
    // show as "0-0".
    const Case cases[] = {
        {2, 48, 160, 0, {3, 0}, "VMS FULL 48X160 FULL COLOR"},
        {4, 14, 96, 7, {1, 0}, "VMS CHAR 14X96 MONO"},
        {0x84, 14, 96, 7, {1, 1}, "VMS CHAR 14X96 MONO TBSC"},
        {5, 21, 96, 7, {2, 0}, "VMS LINE 3-7X96 TRI COLOR"},
        {0x85, 21, 96, 0, {1, 0}, "VMS LINE 0-0X96 MONO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row1);
        PanelManagerBoard::SetObject(dbo::dmsSignType, c.type);
        PanelManagerBoard::SetObject(dbo::vmsSignHeightPixels, c.height);
        PanelManagerBoard::SetObject(dbo::vmsSignWidthPixels, c.width);
        PanelManagerBoard::SetObject(dbo::vmsCharacterHeightPixels, c.characterHeight);
        module_ = c.module;
        Redraw();
        EXPECT_EQ(panel_.Row(1), c.row1);
    }
    struct Mode {
        uint32_t mode;
        const char* row4;
        const char* row8;
    };
    // Central appears twice so that the last step checks that leaving local mode takes the
    // password prompt away again; a partial redraw is enough to update rows 4 and 8.
    for (const Mode& m :
         {Mode{kCentral, "SWITCH TO LOCAL MODE TO LOGIN", "REMOTE MODE - LOGGED OUT"},
          Mode{kOverride, "SWITCH TO LOCAL MODE TO LOGIN", "REMOTE OVERRIDE - LOGGED OUT"},
          Mode{kLocal, "PASSWORD: ________________", "LOCAL MODE - LOGGED OUT"},
          Mode{kCentral, "SWITCH TO LOCAL MODE TO LOGIN", "REMOTE MODE - LOGGED OUT"}}) {
        PanelManagerBoard::SetObject(dbo::dmsControlMode, m.mode);
        panel_.Board().OnThread([&] { panel_.M().RequestRedraw(CMenuItem::kRedrawPartial); });
        panel_.Board().Pass();
        EXPECT_EQ(panel_.Row(4), m.row4);
        EXPECT_EQ(panel_.Row(8), m.row8);
    }
    // Row 2 stays empty until the special feature set has bit 0x800; after that, one plain pass
    // shows "RAM DATABASE" with no redraw request.
    EXPECT_EQ(panel_.Row(2), "");
    PanelManagerBoard::SetObject(dbo::brenSpecialFeatureSet, 0x800);
    panel_.Board().Pass();
    EXPECT_EQ(panel_.Row(2), "RAM DATABASE");
}

TEST_F(LoginTest, ClockAndInformationLines) {
    struct Case {
        uint32_t seconds;
        const char* english;
        const char* french;
    };
    // 309 seconds is 0 h 5 min 9 s, so English shows 12:05:09 AM and French 00:05:09; 43200 + 1800
    // is half past noon, 12:30:00 PM in English and 12:30:00 in French.
    for (const Case& c : {Case{309, "12:05:09 AM 01/01/1970", "00:05:09 01/01/1970"},
                          Case{43200 + 1800, "12:30:00 PM 01/01/1970", "12:30:00 01/01/1970"},
                          Case{1781827199, "11:59:59 PM 06/18/2026", "23:59:59 06/18/2026"}}) {
        char line[64];
        status_lines::Clock(c.seconds, false, line, sizeof line);
        EXPECT_EQ(std::string(line), c.english);
        status_lines::Clock(c.seconds, true, line, sizeof line);
        EXPECT_EQ(std::string(line), c.french);
    }
    PanelManagerBoard::SetObject(dbo::controllerLocalTime, 309);
    panel_.Board().Pass();
    // Row 6 of the status screen takes the clock from the controller's local time object, in the
    // English form.
    EXPECT_EQ(panel_.Row(6), "12:05:09 AM 01/01/1970");
    // One information line every 9 passes, 0..4; 0..5 with the modem.
    PanelManagerBoard::SetObject(dbo::brenLegibilityRatio, 97);
    PanelManagerBoard::SetObject(dbo::dmsMsgSourceMode, 8);
    PanelManagerBoard::SetObject(dbo::dmsIllumControl, 4);
    PanelManagerBoard::SetObject(dbo::dmsIllumManLevel, 128);
    PanelManagerBoard::SetObject(dbo::brenIllumBrightnessScaler, 100);
    PanelManagerBoard::SetObject(dbo::dmsIllumNumBrightLevels, 255);
    // Byte 0 is the memory type (3 shows CHANGEABLE) and byte 2 is the message number 7, as the
    // information line cases bear out.
    const uint8_t code[5] = {3, 0, 7, 0x12, 0x34};
    g_DataBase.SetText(dbo::dmsMsgTableSource, code, 5, kDbSkipValidation);
    // The lines from a fresh entry, each with the passes it stays.
    const auto cycle = [&](int passes) {
        std::vector<std::pair<std::string, int>> seen;
        panel_.Board().OnThread([&] { panel_.M().GotoMenu(2, nullptr); });
        for (int pass = 0; pass < passes; ++pass) {
            panel_.Board().Pass();
            // Consecutive passes that show the same row 7 are counted together, turning the passes
            // into runs of text and length.
            if (seen.empty() || seen.back().first != panel_.Row(7)) {
                seen.push_back({panel_.Row(7), 0});
            }
            ++seen.back().second;
        }
        return seen;
    };
    using Lines = std::vector<std::pair<std::string, int>>;
    // 46 passes are five lines of 9 passes each, plus one pass into the next cycle. Manual
    // brightness 128 at scaler 100 gives 128 / 255 = 50.2%, rounded up to 51%.
    EXPECT_EQ(cycle(46), (Lines{{"PX40317 v1.9.4588.53", 9},
                                {"SIGN LEGIBILITY: 97%", 9},
                                {"MSG:CHANGEABLE 7", 9},
                                {"SRC:CENTRAL", 9},
                                {"BRIGHTNESS MANUAL: 51%", 9},
                                {"PX40317 v1.9.4588.53", 1}}));
    // Feature bit 0x20 adds the modem's line, so the cycle grows to six lines and 6 × 9 + 1 = 55
    // passes.
    PanelManagerBoard::SetObject(dbo::brenFeatureSet, 0x20);
    EXPECT_EQ(cycle(55), (Lines{{"PX40317 v1.9.4588.53", 9},
                                {"SIGN LEGIBILITY: 97%", 9},
                                {"MSG:CHANGEABLE 7", 9},
                                {"SRC:CENTRAL", 9},
                                {"BRIGHTNESS MANUAL: 51%", 9},
                                {"SIGNAL STR:NOT FOUND", 9},
                                {"PX40317 v1.9.4588.53", 1}}));
}

TEST_F(LoginTest, InformationLinesFollowTheirObjects) {
    struct Case {
        int index;
        uint32_t testMode, pixelTest, memoryType, sourceMode, reason, control;
        uint8_t moduleFlags;
        const char* text;
    };
    // Index 2 prefers test pattern mode, then the pixel test, then the message by memory type.
    // Index 3 uses the activation origin when the source mode is 1. Index 4 names the illumination
    // control.
    const Case cases[] = {
        {2, 2, 2, 3, 8, 0, 2, 0, "TEST PATTERN MODE"},
        {2, 1, 3, 3, 8, 0, 2, 1, "PIXEL TEST ACTIVE"},
        {2, 1, 3, 3, 8, 0, 2, 0, "MSG:CHANGEABLE 7"},
        {2, 1, 2, 2, 8, 0, 2, 0, "MSG:PERMANENT 7 (505)"},
        {2, 1, 2, 4, 8, 0, 2, 0, "MSG:VOLATILE 7"},
        {2, 1, 2, 5, 8, 0, 2, 0, "MSG:CURRENT BUFFER"},
        {2, 1, 2, 6, 8, 0, 2, 0, "MSG:SCHEDULE"},
        {2, 1, 2, 7, 8, 0, 2, 0, "MSG:BLANK"},
        {2, 1, 2, 9, 8, 0, 2, 0, "MSG:OTHER 7"},
        {3, 1, 2, 3, 1, 3, 2, 0, " SRC:MAX PIXEL ERROR"},
        {3, 1, 2, 3, 1, 4, 2, 0, " SRC:LEGIBILITY ERROR"},
        {3, 1, 2, 3, 1, 9, 2, 0, " SRC:OTHER"},
        {3, 1, 2, 3, 3, 0, 2, 0, " SRC:EXTERAL"},
        {3, 1, 2, 3, 7, 0, 2, 0, " SRC:COM4"},
        {3, 1, 2, 3, 14, 0, 2, 0, " SRC:END DURATION"},
        {4, 1, 2, 3, 8, 0, 1, 0, "BRIGHTNESS OTHER: 40%"},
        {4, 1, 2, 3, 8, 0, 3, 0, "BRIGHTNESS TIMER: 40%"},
        {4, 1, 2, 3, 8, 0, 6, 0, "BRIGHTNESS MANUAL: 26%"},
        {4, 1, 2, 3, 8, 0, 2, 0, "BRIGHTNESS AUTO: 40%"},
    };
    // Manual lines scale the manual level and the others scale the level status: 128 at scaler 50
    // is 64, and 64 / 255 rounds up to 26%; 200 at scaler 50 is 100, which rounds up to 40%.
    PanelManagerBoard::SetObject(dbo::dmsIllumManLevel, 128);
    PanelManagerBoard::SetObject(dbo::dmsIllumBrightLevelStatus, 200);
    PanelManagerBoard::SetObject(dbo::brenIllumBrightnessScaler, 50);
    PanelManagerBoard::SetObject(dbo::dmsIllumNumBrightLevels, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PanelManagerBoard::SetObject(dbo::displayTestMode, c.testMode);
        PanelManagerBoard::SetObject(dbo::pixelTestActivation, c.pixelTest);
        const uint8_t code[5] = {uint8_t(c.memoryType), 0, 7, 0, 0};
        g_DataBase.SetText(dbo::dmsMsgTableSource, code, 5, kDbSkipValidation);
        PanelManagerBoard::SetObject(dbo::dmsMsgSourceMode, c.sourceMode);
        PanelManagerBoard::SetObject(dbo::activationOrigin, c.reason);
        PanelManagerBoard::SetObject(dbo::dmsIllumControl, c.control);
        // The module flags take part in the pixel test cases: flags 1 with pixel test 3 give
        // "PIXEL TEST ACTIVE", while flags 0 falls through to the message.
        module_.flags = c.moduleFlags;
        char line[64] = "";
        EXPECT_TRUE(status_lines::Information(panel_.M(), c.index, line, sizeof line));
        EXPECT_EQ(std::string(line), c.text);
    }
    char line[64];
    // The modem's signal band, when it has a reading.
    EXPECT_TRUE(status_lines::Information(panel_.M(), 5, line, sizeof line));
    EXPECT_EQ(std::string(line), "SIGNAL STR:NOT FOUND");
    signal_ = "GOOD";
    EXPECT_TRUE(status_lines::Information(panel_.M(), 5, line, sizeof line));
    EXPECT_EQ(std::string(line), "SIGNAL STR:GOOD");
    PanelManagerBoard::SetObject(dbo::dmsMsgSourceMode, 15);
    EXPECT_FALSE(status_lines::Information(panel_.M(), 3, line, sizeof line));
    // The level scaled, limited to the maximum, as a percentage of 255 rounded up.
    EXPECT_EQ(status_lines::BrightnessPercent(255, 100, 255), 100u);
    EXPECT_EQ(status_lines::BrightnessPercent(1, 100, 255), 1u);
    EXPECT_EQ(status_lines::BrightnessPercent(0, 100, 255), 0u);
    // Level 255 scaled by 100% is limited to the maximum of 100, and 100 / 255 = 39.2% rounds up
    // to 40.
    EXPECT_EQ(status_lines::BrightnessPercent(255, 100, 100), 40u);
}

TEST_F(LoginTest, EntryIsMaskedAndTakenOnlyInLocalMode) {
    // Keypad keys on the status screen are dropped while the mode is remote, so nothing is
    // counted.
    panel_.Press({"1", "2"});
    EXPECT_EQ(Login()->KeyCount(), 0);
    EXPECT_EQ(panel_.Row(4), "SWITCH TO LOCAL MODE TO LOGIN");
    panel_.Local();
    panel_.Press({"1", "2", "3"});
    EXPECT_EQ(panel_.Row(4), "PASSWORD: ***_____________");
    EXPECT_EQ(panel_.M().EditCursorColumn(), 20);
    // The keypad's left key removes the last character, like Backspace on the keyboard.
    panel_.Press({"left"});
    EXPECT_EQ(panel_.Row(4), "PASSWORD: **______________");
    panel_.Key("Backspace");
    EXPECT_EQ(Login()->KeyCount(), 1);
    // Escape clears the whole entry.
    panel_.Key("Esc");
    EXPECT_EQ(Login()->KeyCount(), 0);
    // Seventeen keys keep sixteen; the cursor goes at sixteen.
    panel_.Type("ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(Login()->KeyCount(), 16);
    EXPECT_EQ(panel_.Row(4), "PASSWORD: ****************");
    EXPECT_FALSE(panel_.M().EditCursorShown());
    // A wrong one shows "INVALID PASSWORD" for 4 passes, then the entry is empty.
    panel_.Key("Enter");
    EXPECT_EQ(panel_.Row(4), "INVALID PASSWORD");
    panel_.Board().Pass(2);
    EXPECT_EQ(panel_.Row(4), "INVALID PASSWORD");
    panel_.Board().Pass(2);
    EXPECT_EQ(panel_.Row(4), "PASSWORD: ________________");
    // Or until the next key, which is taken by the message only.
    panel_.Press({"9", "enter"});
    EXPECT_EQ(panel_.Row(4), "INVALID PASSWORD");
    panel_.Press({"9"});
    EXPECT_EQ(panel_.Row(4), "PASSWORD: ________________");
    EXPECT_EQ(Login()->KeyCount(), 0);
    // Out of local mode the entry goes.
    panel_.Press({"9"});
    // Switching to remote drops the one key already entered.
    panel_.Do("switch remote");
    EXPECT_EQ(panel_.Row(4), "SWITCH TO LOCAL MODE TO LOGIN");
    EXPECT_EQ(Login()->KeyCount(), 0);
}

TEST_F(LoginTest, CredentialsInTheirOrder) {
    struct Case {
        const char* what;
        uint32_t adminPin, operatorPin;
        std::vector<std::string> keypad;
        std::string keyboard;
        int level;
    };
    // Order matters: an admin PIN of 0 makes an empty entry log in as administrator before the
    // operator PIN is checked. "01234" reads as 1234. 1215752191 is 99999999999 reduced modulo
    // 2^32, and the overflowing entry must still fail. Names typed on the keypad match by the
    // phone-style letter groups (A on 2, T on 8), while the same digits typed on the keyboard do
    // not.
    const Case cases[] = {
        {"nothing, admin PIN 0", 0, 0, {}, "", 1},
        {"nothing, operator PIN 0", 5678, 0, {}, "", 2},
        {"nothing, no PIN 0", 5678, 1234, {}, "", -1},
        {"admin PIN on the keypad", 5678, 1234, {"5", "6", "7", "8"}, "", 1},
        {"operator PIN on the keyboard", 5678, 1234, {}, "1234", 2},
        {"operator PIN with a leading zero", 5678, 1234, {"0", "1", "2", "3", "4"}, "", 2},
        {"a non-digit is no PIN", 5678, 20, {}, "1:", -1},
        {"a number past 32 bits is no PIN", 5678, 1215752191, {}, "99999999999", -1},
        {"admin name on the keyboard", 5678, 1234, {}, "ADMIN1", 3},
        {"admin name by its keys", 5678, 1234, {"2", "3", "6", "4", "6", "1"}, "", 3},
        {"user name by its keys", 5678, 1234, {"8", "7", "2", "3", "3", "4", "2"}, "", 4},
        {"user name on the keyboard", 5678, 1234, {}, "TRAFFIC", 4},
        {"a user name in the wrong case", 5678, 1234, {}, "traffic", -1},
        {"a user name cut short", 5678, 1234, {}, "TRAFFI", -1},
        {"a user name run on", 5678, 1234, {}, "TRAFFICS", -1},
        {"keypad keys typed as keyboard digits", 5678, 1234, {}, "8723342", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelManagerBoard::SetObject(dbo::brenLCDAdminPassword, c.adminPin);
        PanelManagerBoard::SetObject(dbo::brenLCDPassword, c.operatorPin);
        // Each case starts by switching to local mode, since the entry is only taken there.
        panel_.Local();
        panel_.Press(c.keypad);
        panel_.Type(c.keyboard);
        panel_.Key("Enter");
        EXPECT_EQ(panel_.M().LoginLevel(), c.level);
        if (c.level == -1) {
            EXPECT_EQ(panel_.Row(4), "INVALID PASSWORD");
            // Four passes let the "INVALID PASSWORD" message clear before the next case types.
            panel_.Board().Pass(4);
            continue;
        }
        // Menu 3 is the main menu that every successful login lands on.
        EXPECT_EQ(panel_.Current(), 3);
        // Operator logins get 0xF80000 and the row-0 user gets its mask 0x800800; the
        // administrator name and the PIN-0 logins get every bit.
        const uint32_t rights = c.level == 2 ? 0xF80000 : c.level == 4 ? 0x800800 : 0xFFFFFFFF;
        EXPECT_EQ(panel_.M().Rights(), rights);
        EXPECT_EQ(panel_.Row(8), "LOCAL MODE - CANCEL TO LOGOUT");
        // Escape logs out; the control goes back to the central system.
        panel_.Press({"esc"});
        EXPECT_EQ(panel_.M().LoginLevel(), -1);
        EXPECT_EQ(panel_.Current(), 2);
        EXPECT_EQ(panel_.Row(8), "REMOTE MODE - LOGGED OUT");
    }
}

TEST_F(LoginTest, AnEmptyNameNeverMatchesAndALaterUserGetsItsMask) {
    // An empty admin name must not match, and a user name stored in row 41 is still found, with
    // its own mask.
    SetText(dbo::communityNameAdmin, "");
    SetText(dbo::communityNameUser, "SIGNS", 41);
    PanelManagerBoard::SetObject(dbo::communityNameAccessMask, 0x100000, 41);
    panel_.Local();
    panel_.Type("SIGNS");
    panel_.Key("Enter");
    // Row 41 gives level 45, as row 0 gave level 4.
    EXPECT_EQ(panel_.M().LoginLevel(), 45);
    EXPECT_EQ(panel_.M().Rights(), 0x100000u);
    // Only the diagnostics, and no change of password without its right.
    EXPECT_EQ(panel_.Rows(),
              (Rows{"** WELCOME TO THE MAIN MENU **", "1) DIAGNOSTICS", "2) CURRENT DISPLAY",
                    "3) *** SYSTEM ERRORS ***", "", "", "", "LOCAL MODE - CANCEL TO LOGOUT"}));
}

TEST_F(LoginTest, MainMenuByLoginAndInsufficientRights) {
    panel_.Local();
    panel_.Type("1234");
    panel_.Key("Enter");
    const Rows operatorMenu{"** WELCOME TO THE MAIN MENU **",
                            "1) MESSAGE CONTROL",
                            "2) DIAGNOSTICS",
                            "3) BRIGHTNESS CONTROL",
                            "4) CURRENT DISPLAY",
                            "5) *** SYSTEM ERRORS ***",
                            "",
                            "LOCAL MODE - CANCEL TO LOGOUT"};
    // The operator's menu has five entries, with no configuration and no change of password.
    EXPECT_EQ(panel_.Rows(), operatorMenu);
    // No second page: the operator has no change of password.
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Rows(), operatorMenu);
    panel_.Press({"esc"});
    panel_.Local();
    panel_.Type("ADMIN1");
    panel_.Key("Enter");
    // The administrator's menu adds configuration, and its second page begins with the change of
    // password.
    EXPECT_EQ(panel_.Row(5), "4) CONFIGURATION");
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Row(2), "1) CHANGE PASSWORD");
    panel_.Press({"esc"});
    // A user without the brightness right is stopped at F8 and goes back with Enter.
    panel_.Local();
    panel_.Type("TRAFFIC");
    panel_.Key("Enter");
    EXPECT_EQ(panel_.Row(2), "1) MESSAGE CONTROL");
    EXPECT_EQ(panel_.Row(4), "3) *** SYSTEM ERRORS ***");
    EXPECT_EQ(panel_.Row(5), "4) CHANGE PASSWORD");
    // The row-0 mask lacks the right behind F8. The rights screen is not a numbered menu, so
    // Current() reports -1.
    panel_.Key("F8");
    EXPECT_EQ(panel_.Current(), -1);
    EXPECT_EQ(panel_.Rows(),
              (Rows{"INSUFFICIENT RIGHTS", "", "", "YOU DO NOT HAVE RIGHTS", "TO ACCESS THIS MENU",
                    "", "", "PRESS ENTER OR CANCEL TO GO BACK"}));
    // Enter returns to the main menu, and so does Escape below.
    panel_.Press({"enter"});
    EXPECT_EQ(panel_.Current(), 3);
    panel_.Key("F8");
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Current(), 3);
}

TEST_F(LoginTest, ViewPeripheralsReturnsToTheListItCameFrom) {
    panel_.LogIn(3);
    // The same view screen is reached from diagnostics and from configuration, and Escape must
    // return to the list it was entered from.
    panel_.Press({"2", "4"});  // diagnostics, view peripherals
    EXPECT_EQ(panel_.Row(1), "VIEW PERIPHERALS");
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Row(1), "DIAGNOSTICS");
    panel_.Press({"esc", "4", "3", "2"});  // configuration, peripheral configuration, view
    EXPECT_EQ(panel_.Row(1), "VIEW PERIPHERALS");
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Row(1), "PERIPHERAL CONFIGURATION");
}

TEST_F(LoginTest, ChangePasswordUnderTheUniquenessRule) {
    struct Case {
        const char* typed;
        bool stays;
        const char* stored;
    };
    const Case cases[] = {
        {"TRAFFIC", false, "TRAFFIC"},  // unchanged
        {"8723342", false, "TRAFFIC"},  // the same key groups as the user's own
        {"ADMIN1", true, "TRAFFIC"},    // the administrator's
        {"BDMIN1", true, "TRAFFIC"},    // the administrator's key groups
        {"SIGNAL9", false, "SIGNAL9"},  // new and unique
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The user name is reset in each case, since an accepted change stores the new one.
        SetText(dbo::communityNameUser, "TRAFFIC", 0);
        panel_.Local();
        panel_.Type("TRAFFIC");
        panel_.Key("Enter");
        ASSERT_EQ(panel_.M().LoginLevel(), 4);
        // Entry 4 of the user's main menu opens the change of password, menu 212.
        panel_.Press({"4"});
        ASSERT_EQ(panel_.Current(), 212);
        EXPECT_EQ(panel_.Row(8), "ENTER AT LEAST 6 CHARACTERS");
        // Fewer than 6 characters are refused at Enter and kept in the field.
        panel_.Type("ABC");
        panel_.Key("Enter");
        EXPECT_EQ(panel_.Row(3), "PASSWORD: ABC");
        panel_.Key("Backspace");
        panel_.Key("Backspace");
        panel_.Key("Backspace");
        // Six or more characters switch the hint to "PRESS ENTER TO CONTINUE".
        panel_.Type(c.typed);
        EXPECT_EQ(panel_.Row(8), "PRESS ENTER TO CONTINUE");
        panel_.Key("Enter");
        // A different confirmation is not taken; Backspace on an empty one goes back.
        panel_.Type("X");
        panel_.Key("Enter");
        EXPECT_EQ(panel_.Current(), 212);
        // The first Backspace removes X and the second goes back to the first entry, whose Enter
        // then asks for the confirmation again on row 6.
        panel_.Key("Backspace");
        panel_.Key("Backspace");
        panel_.Key("Enter");
        panel_.Type(c.typed);
        EXPECT_EQ(panel_.Row(6), std::string("PASSWORD: ") + c.typed);
        panel_.Key("Enter");
        uint32_t length = 0;
        // A refused name leaves TRAFFIC stored; TRAFFIC and its own key groups 8723342 also leave
        // TRAFFIC, and only SIGNAL9 changes it.
        EXPECT_EQ(std::string(g_DataBase.GetText(dbo::communityNameUser, &length, 0)), c.stored);
        // A name that clashes with the administrator's, by text or by key groups, keeps the menu
        // open with the field cleared, and Escape is needed to leave.
        if (c.stays) {
            EXPECT_EQ(panel_.Current(), 212);
            EXPECT_EQ(panel_.Row(8), "CANNOT ENTER NON-UNIQUE PASSWORD");
            EXPECT_EQ(panel_.Row(3), "PASSWORD:");
            panel_.Press({"esc"});
        }
        EXPECT_EQ(panel_.Current(), 3);
        panel_.Press({"esc"});
    }
}

TEST_F(FrenchLoginTest, FrenchTexts) {
    PanelManagerBoard::SetObject(dbo::controllerLocalTime, 309);
    PanelManagerBoard::SetObject(dbo::dmsSignType, 5);
    PanelManagerBoard::SetObject(dbo::vmsSignHeightPixels, 14);
    PanelManagerBoard::SetObject(dbo::vmsCharacterHeightPixels, 7);
    PanelManagerBoard::SetObject(dbo::vmsSignWidthPixels, 120);
    module_ = {3, 0};
    Redraw();
    // Type 5 with height 14 and character height 7 gives 14 / 7 = 2 lines, "2-7X120"; module {3,
    // 0} gives "EN COULEURS".
    EXPECT_EQ(panel_.Row(1), "MATRICE DE LIGNES 2-7X120 EN COULEURS");
    EXPECT_EQ(panel_.Row(6), "00:05:09 01/01/1970");
    EXPECT_EQ(panel_.Row(8), "MODE A DISTANCE - SESSION FERMEE");
    panel_.Local();
    EXPECT_EQ(panel_.Row(4), "M.D.PASSE:________________");
    EXPECT_EQ(panel_.Row(8), "MODE LOCAL - SESSION FERMEE");
    // An empty entry fails here because neither PIN is 0.
    panel_.Key("Enter");
    EXPECT_EQ(panel_.Row(4), "MOT DE PASSE INVALIDE");
    panel_.Board().Pass(4);
    panel_.Type("TRAFFIC");
    panel_.Key("Enter");
    EXPECT_EQ(panel_.Row(1), "** BIENVENUE AU MENU PRINCIPAL **");
    EXPECT_EQ(panel_.Row(8), "MODE LOCAL - ESC POUR FERMER LA SESSION");
    // The row-0 user lacks the right behind F8, so the French rights screen follows.
    panel_.Key("F8");
    // The panel's font has no capital A grave: its character map shows it as A.
    EXPECT_EQ(panel_.Rows(), (Rows{"DROITS INSUFFISANT", "", "", "VOUS N'AVEZ PAS LE DROIT",
                                   "D'ACCEDER A CE MENU", "", "", "PRESSEZ ENTER OU CANCEL"}));
}

}  // namespace

}  // namespace
}  // namespace login_screens_test
