// The maintenance screens in the program's menu tree, driven by keypad keys as an administrator
// at the panel: the reset options and what each writes, the test patterns and the colour test's
// values, the date and time wizard in both languages (zone, daylight saving, globalTime as UTC,
// the English 29 February that does not exist), and the trap configuration's pages and stored
// enable string.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "panel/screens/configuration/date_time_wizard.h"
#include "panel/tests/panel_tree_board.h"
#include "peripherals/date_time.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace maintenance_screens_test {
namespace {

namespace {

using panel_test::PanelTreeBoard;

// The last colour the panel sent through setTestColour. The testColour hook hands the same three
// bytes back to the panel.
struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
// A function-local static, so the captureless hook lambdas can reach it without a capture. Every
// MaintenancePanel shares this one colour.
Colour& TestColour() {
    static Colour colour;
    return colour;
}

// The whole tree in a language, an administrator logged in, the test colour recorded.
class MaintenancePanel {
public:
    // Language 0 is English and 2 is French, as DateTimeWizardTest passes them. The set-up
    // callback fills the colour hooks before the tree exists, so the colour test screen writes
    // into TestColour() and reads it back from there.
    explicit MaintenancePanel(uint32_t language = 0)
        : panel_(language, [](PanelManagerHooks& hooks) {
              hooks.setTestColour = [](uint8_t r, uint8_t g, uint8_t b) {
                  TestColour() = {r, g, b};
              };
              hooks.testColour = [](uint8_t* r, uint8_t* g, uint8_t* b) {
                  *r = TestColour().red;
                  *g = TestColour().green;
                  *b = TestColour().blue;
              };
          }) {
        // Cleared after construction, so a colour left by an earlier test cannot satisfy this
        // test's expectations.
        TestColour() = {};
        // The login comes after the hooks and the colour reset, so each test starts from the
        // logged-in tree.
        panel_.LogIn(3);
    }
    // Enters the screen from its list, as its digit there would.
    void Open(int id, int parent) {
        // GotoMenu runs on the board's thread, where the manager lives. Pass then lets that thread
        // finish before rows are read. FindMenu(parent) gives the screen to return to; in
        // ResetOptionsWriteTheirRequest every choice lands back on kConfiguration.
        panel_.Board().OnThread([&] { M().GotoMenu(id, M().FindMenu(parent)); });
        panel_.Board().Pass();
    }
    // Splits space-separated labels into single key presses, so "3 0 0 enter" becomes {"3", "0",
    // "0", "enter"}. The end > at check drops the empty piece that doubled spaces would leave.
    void Press(const std::string& labels) {
        std::vector<std::string> keys;
        size_t at = 0;
        while (at < labels.size()) {
            size_t end = labels.find(' ', at);
            end = end == std::string::npos ? labels.size() : end;
            if (end > at) {
                keys.push_back(labels.substr(at, end - at));
            }
            // Steps over the space. When end is labels.size(), at passes the size and the loop
            // ends.
            at = end + 1;
        }
        panel_.Press(keys);
    }
    CLCD_Manager& M() { return panel_.M(); }
    static uint32_t Get(const DbObject& object) { return g_DataBase.Get(object); }
    // The buffer holds 16 bytes. The length ReadText reports is clamped to 16, so the vector never
    // reads past octets.
    static std::vector<uint8_t> Traps() {
        uint8_t octets[16] = {};
        const uint32_t length =
            g_DataBase.ReadText(dbo::brenTrapsEnterpriseSpecific, octets, sizeof octets);
        return std::vector<uint8_t>(octets, octets + std::min<uint32_t>(length, 16));
    }
    // The globalTime a test expects: local wall time turned into seconds by DateTimeToSeconds,
    // then the zone subtracted. For Eastern (-18000), 00:30 local gives seconds + 18000, which is
    // 05:30 UTC.
    static uint32_t Utc(int year, int month, int day, int hour, int minute, int32_t zone) {
        // Value-initialised, so tm_sec and every field not set below are zero.
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        uint32_t seconds = 0;
        // EXPECT rather than ASSERT because the helper returns a value. On failure the test is
        // still marked, and seconds stays 0.
        EXPECT_TRUE(DateTimeToSeconds(&t, &seconds));
        return uint32_t(int64_t(seconds) - zone);
    }

    PanelTreeBoard panel_;
};

// Mixing the fixture with MaintenancePanel gives each TEST_F a fresh panel and the helpers
// unqualified.
class MaintenanceTest : public ::testing::Test, public MaintenancePanel {};

// Menu ids from the screen table. Each Open pairs a screen with the list it is entered from.
constexpr int kReset = 196;
constexpr int kConfiguration = 45;
constexpr int kTestPatterns = 5;
constexpr int kDiagnostics = 4;
constexpr int kDateTime = 54;
constexpr int kSystemConfiguration = 46;
constexpr int kTraps = 70;
constexpr int kOptions = 48;

TEST_F(MaintenanceTest, ResetOptionsWriteTheirRequest) {
    // swReset and command are the values dmsSWReset and brenResetCommand must hold after the keys.
    // A choice that writes neither expects 0 in both.
    struct Case {
        const char* keys;
        const char* choice;
        uint32_t swReset;
        uint32_t command;
    } const cases[] = {
        {"1", "CANCEL", 0, 0},
        {"2", "RESET ONLY", 1, 0},
        {"3", "CLEAR MEMORY", 0, 2},
        {"4", "RESTORE FACTORY DEFAULTS", 0, 6},
        {"5", "BOOT FROM FLASH", 0, 4},
        {"6", "BOOT FROM CONFIG", 0, 5},
        {"down 1", "RESET LCD CONTRAST", 0, 0},
        {"down 2", "BOOT FROM SCRIPT", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // Both objects are zeroed before every case, so a value written by the previous choice
        // cannot pass this case.
        panel_test::PanelManagerBoard::SetObject(dbo::dmsSWReset, 0);
        panel_test::PanelManagerBoard::SetObject(dbo::brenResetCommand, 0);
        Open(kReset, kConfiguration);
        EXPECT_EQ(panel_.Row(1), "RESET OPTIONS");
        // Read and dropped before the keys. The Heard() after them is then searched for the
        // contrast line.
        panel_.Board().Heard();
        Press(c.keys);
        EXPECT_EQ(panel_.Current(), kConfiguration);
        EXPECT_EQ(Get(dbo::dmsSWReset), c.swReset);
        EXPECT_EQ(Get(dbo::brenResetCommand), c.command);
        const std::vector<std::string> heard = panel_.Board().Heard();
        // Only RESET LCD CONTRAST may send a line containing "P 16"; every other choice must send
        // none.
        const bool contrast = std::any_of(heard.begin(), heard.end(), [](const std::string& l) {
            return l.find("P 16") != std::string::npos;
        });
        EXPECT_EQ(contrast, std::string(c.choice) == "RESET LCD CONTRAST")
            << ::testing::PrintToString(heard);
    }
}

TEST_F(MaintenanceTest, TestPatternsAndTheColourTest) {
    Open(kTestPatterns, kDiagnostics);
    EXPECT_EQ(panel_.Row(1), "TEST PATTERNS");
    EXPECT_EQ(panel_.Row(2), "1) NONE");
    EXPECT_EQ(panel_.Row(6), "5) ALL ON 100%");
    Press("5");
    // Choice 5 stores code 8 and returns to diagnostics, whose row 2 names the running pattern.
    EXPECT_EQ(Get(dbo::displayTestMode), 8u);
    EXPECT_EQ(panel_.Current(), kDiagnostics);
    EXPECT_NE(panel_.RawRow(2).find("ALL ON 100%"), std::string::npos);
    // "COLOR TEST" is the sixth of the fourth page; it asks for red, green and blue.
    Open(kTestPatterns, kDiagnostics);
    // Three Downs reach the fourth page of the pattern list.
    Press("down down down");
    EXPECT_EQ(panel_.Row(7), "6) COLOR TEST");
    Press("6");
    EXPECT_EQ(panel_.Row(1), "ENTER RED VALUE");
    EXPECT_EQ(panel_.Row(4), "VALUE:0");
    EXPECT_EQ(panel_.Row(8), "PRESS ENTER TO SAVE");
    // 300 does not fit a byte. The console line and TestColour() later show 44, which is 300 -
    // 256.
    Press("3 0 0 enter");
    EXPECT_EQ(panel_.Row(1), "ENTER GREEN VALUE");
    // Esc walks back to red, which kept its value.
    Press("esc");
    // The red field still shows the typed 300, not the 44 that is stored.
    EXPECT_EQ(panel_.Row(4), "VALUE:300");
    // Cleared so the search below only finds lines written while saving.
    panel_test::Record().console.clear();
    // Enter keeps red at 300, then green 20 and blue 5 are entered.
    Press("enter 2 0 enter 5 enter");
    // The red value on the console is a line of its own.
    EXPECT_NE(panel_test::Record().console.find("Color=44\n"), std::string::npos)
        << panel_test::Record().console;
    EXPECT_EQ(panel_.Current(), kDiagnostics);
    // The colour test stores code 32.
    EXPECT_EQ(Get(dbo::displayTestMode), 32u);
    EXPECT_EQ(TestColour().red, 44);
    EXPECT_EQ(TestColour().green, 20);
    EXPECT_EQ(TestColour().blue, 5);
    EXPECT_NE(panel_.RawRow(2).find("COLOR R:44 G:20 B:5"), std::string::npos);
    // A code without a pattern.
    panel_test::PanelManagerBoard::SetObject(dbo::displayTestMode, 7);
    panel_.Board().OnThread([&] { M().RequestRedraw(1); });
    panel_.Board().Pass();
    EXPECT_NE(panel_.RawRow(2).find("OTHER"), std::string::npos);
}

// A plain TEST that builds one panel per case, because the language is a constructor argument.
TEST(DateTimeWizardTest, StoresZoneDaylightSavingAndUtc) {
    struct Case {
        const char* name;
        uint32_t language;
        const char* keys;               // zone, daylight saving, date, time
        std::vector<std::string> rows;  // rows 1, 4, 5, 7, 8 before Enter
        int32_t zone;
        uint32_t dst;
        int date[5];  // local year, month, day, hour, minute
    } const cases[] = {
        {"English 12:30 AM Eastern is half past midnight",
         0,
         "1 1 0 1 1 5 2 0 2 5 1 2 3 0 2",
         {"SET DATE AND TIME", "DATE: 01/15/2025", "TIME: 12:30A", "PRESS ENTER TO SAVE",
          "OR PRESS ESCAPE TO CANCEL"},
         -18000,
         CLCD_DateTimeWiz::kDstDisabled,
         {2025, 1, 15, 0, 30}},
        {"French 12:30 Pacific is half past noon",
         2,
         "4 2 2 0 2 4 0 2 2 9 1 2 3 0",
         {"CHANGER LA DATE ET L'HEURE", "DATE: 2024/02/29", "HEURE: 12:30",
          "APPUYER SUR ENTER POUR ENREGISTRER", "OU SUR ESCAPE POUR ANNULER"},
         -28800,
         CLCD_DateTimeWiz::kDstEnabled,
         {2024, 2, 29, 12, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per case, so the first case's zone and time cannot carry into the second.
        MaintenancePanel panel(c.language);
        panel.Open(kDateTime, kSystemConfiguration);
        panel.Press(c.keys);
        EXPECT_EQ(
            (std::vector<std::string>{panel.panel_.Row(1), panel.panel_.Row(4), panel.panel_.Row(5),
                                      panel.panel_.Row(7), panel.panel_.Row(8)}),
            c.rows);
        // Once every field is filled, the edit cursor is hidden.
        EXPECT_FALSE(panel.M().EditCursorShown());
        panel.Press("enter");
        EXPECT_EQ(panel.panel_.Current(), kSystemConfiguration);
        // The zone is a signed offset in seconds, kept in a uint32_t object, so it is cast back
        // before comparing.
        EXPECT_EQ(int32_t(MaintenancePanel::Get(dbo::controllerStandardTimeZone)), c.zone);
        EXPECT_EQ(MaintenancePanel::Get(dbo::globalDaylightSaving), c.dst);
        // English 12:30A is hour 0, French 12:30 is hour 12. Both are converted with their own
        // zone.
        EXPECT_EQ(
            g_DataBase.GetRegisterTime(dbo::globalTime),
            MaintenancePanel::Utc(c.date[0], c.date[1], c.date[2], c.date[3], c.date[4], c.zone));
    }
}

TEST_F(MaintenanceTest, DateAndTimeWizardItems) {
    Open(kDateTime, kSystemConfiguration);
    EXPECT_EQ(panel_.Row(1), "TIMEZONE");
    EXPECT_EQ(panel_.Row(2), "1) EASTERN");
    EXPECT_EQ(panel_.Row(5), "4) PACIFIC");
    Press("1");
    EXPECT_EQ(panel_.Row(1), "DST");
    EXPECT_EQ(panel_.Row(3), "2) ENABLE");
    Press("1");
    EXPECT_EQ(panel_.Row(4), "DATE: MM/DD/YYYY");
    EXPECT_EQ(panel_.Row(5), "TIME: HH:MMA");
}

// "2 2" picks the second zone and the second daylight-saving entry, which the end of this test
// shows as -21600 and enabled.
TEST_F(MaintenanceTest, EnglishDateThatDoesNotExistReopensTheDay) {
    Open(kDateTime, kSystemConfiguration);
    Press("2 2");
    const uint32_t before = g_DataBase.GetRegisterTime(dbo::globalTime);
    // 29 February 2023: the day (and the year) are typed again; Enter saves nothing.
    Press("0 2 2 9 2 0 2 3");
    // 2023 is not a leap year, so the day and year go back to placeholders and the month stays.
    EXPECT_EQ(panel_.Row(4), "DATE: 02/DD/YYYY");
    EXPECT_EQ(M().EditCursorRow(), 4);
    // The cursor waits on the day field of the date row.
    EXPECT_EQ(M().EditCursorColumn(), 21);
    Press("enter");
    // Enter on an unfinished date keeps the wizard open and leaves globalTime as it was.
    EXPECT_EQ(panel_.Current(), kDateTime);
    EXPECT_EQ(g_DataBase.GetRegisterTime(dbo::globalTime), before);
    // The key after 11:45 makes the hour 23, as the expected UTC below shows.
    Press("2 8 2 0 2 3 1 1 4 5 7 enter");
    EXPECT_EQ(panel_.Current(), kSystemConfiguration);
    EXPECT_EQ(Get(dbo::globalDaylightSaving), CLCD_DateTimeWiz::kDstEnabled);
    EXPECT_EQ(int32_t(Get(dbo::controllerStandardTimeZone)), -21600);
    // -21600 is six hours behind UTC, so 23:45 local is 05:45 on 1 March in UTC.
    EXPECT_EQ(g_DataBase.GetRegisterTime(dbo::globalTime), Utc(2023, 2, 28, 23, 45, -21600));
}

TEST_F(MaintenanceTest, BackspaceOnAnEmptyTimeReturnsToTheDate) {
    Open(kDateTime, kSystemConfiguration);
    // A full date moves the cursor to the empty time row 5.
    Press("1 1 0 1 0 1 2 0 2 4");
    EXPECT_EQ(M().EditCursorRow(), 5);
    Press("left");
    // Left on the empty time goes back into the date and erases its last digit, 2024 becoming
    // 202Y.
    EXPECT_EQ(panel_.Row(4), "DATE: 01/01/202Y");
    EXPECT_EQ(M().EditCursorRow(), 4);
    // Esc (not taken by the date) walks back to the daylight-saving choice.
    Press("esc");
    EXPECT_EQ(panel_.Row(1), "DST");
}

TEST_F(MaintenanceTest, TrapConfigurationPagesAndStoredString) {
    const uint8_t stored[] = {0xC5, 0x21, 0x02};
    // Skipping validation lets the test place any three bytes as the starting enable string.
    g_DataBase.SetText(dbo::brenTrapsEnterpriseSpecific, stored, 3, kDbSkipValidation);
    Open(kTraps, kOptions);
    EXPECT_EQ(panel_.Row(1), "TRAP CONFIGURATION");
    // Only the first 38 columns are compared: the number, the label and ON or OFF.
    EXPECT_EQ(panel_.RawRow(2).substr(0, 38), "1) MAX TEMP REACHED                 ON");
    EXPECT_EQ(panel_.RawRow(3).substr(0, 38), "2) DOOR OPENED                     OFF");
    // The two pixels at column 235 swap between the first page and the last, so they show which
    // end of the list is in view.
    auto lit = [&](int x, int y) { return panel_.Board().Model().Screen().Pixel(x, y); };
    EXPECT_FALSE(lit(235, 24));
    EXPECT_TRUE(lit(235, 32));
    // The last page holds four entries, and its rows 6 and 7 are blank.
    Press("down down down");
    EXPECT_EQ(panel_.Row(2), "1) EVENT LOG 9/10 FULL             OFF");
    EXPECT_EQ(panel_.Row(4), "3) COLD START                       ON");
    EXPECT_EQ(panel_.Row(5), "4) WARM START                      OFF");
    EXPECT_EQ(panel_.Row(6), "");
    EXPECT_EQ(panel_.Row(7), "");
    EXPECT_TRUE(lit(235, 24));
    EXPECT_FALSE(lit(235, 32));
    // "3) COLD START" toggles bit 0x02 of byte 2: the string ends at its last non-zero byte.
    Press("3");
    EXPECT_EQ(Traps(), (std::vector<uint8_t>{0xC5, 0x21}));
    EXPECT_EQ(panel_.Row(4), "3) COLD START                      OFF");
    // Rows 6 and 7 are empty, so only entry 4 changes the string, adding 0x04 in byte 2.
    Press("4 5 6");
    EXPECT_EQ(Traps(), (std::vector<uint8_t>{0xC5, 0x21, 0x04}));
    Press("esc");
    EXPECT_EQ(panel_.Current(), kOptions);
    // All bits cleared: stored with length 0.
    const uint8_t one[] = {0x00, 0x00, 0x02};
    g_DataBase.SetText(dbo::brenTrapsEnterpriseSpecific, one, 3, kDbSkipValidation);
    Open(kTraps, kOptions);
    Press("down down 3");
    // Only the stored length is checked, since Traps() would read back an empty vector either way.
    EXPECT_EQ(g_DataBase.StoredTextLength(dbo::brenTrapsEnterpriseSpecific), 0u);
}

}  // namespace

}  // namespace
}  // namespace maintenance_screens_test
