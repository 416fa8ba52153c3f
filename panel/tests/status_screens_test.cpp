// The start-up screen while the panel comes up (legend, version, hourglass frames, keys taken),
// the version page from the module table and the status page's counters, refreshed while shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "panel/tests/panel_tree_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace status_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Rows = std::vector<std::string>;

// A list row with a value right-aligned on it: the value ends at column 39.
std::string Line(const std::string& left, const std::string& right) {
    return left + std::string(39 - left.size() - right.size(), ' ') + right;
}

void SetText(const DbObject& object, const char* text, uint32_t row) {
    g_DataBase.SetText(object, text, uint32_t(std::strlen(text)), kDbSkipValidation, row);
}

TEST(StartUpScreenTest, ShowsTheLegendAndTheVersionWhileThePanelStarts) {
    PanelManagerBoard board({MenuBuildTable()});
    std::vector<std::string> icons;
    bool legendSeen = false;
    for (int pass = 0; pass < PanelTreeBoard::kStartPasses; ++pass) {
        board.Pass();
        const std::string icon = board.Model().Icon(3);
        if (icons.empty() || icons.back() != icon) {
            icons.push_back(icon);
        }
        if (board.Model().Row(2).find("VMS") != std::string::npos) {
            legendSeen = true;
            EXPECT_EQ(board.Model().Row(1).find("BRENNOVASK SOLSTREL"), 10u);
            EXPECT_EQ(board.Model().Row(2), "||                VMS                |||");
            EXPECT_EQ(board.Model().Row(3), "||                         ETHERNET <-||");
            EXPECT_EQ(board.Model().Row(4), "|--> MODEM                    POWER <--|");
            EXPECT_EQ(board.Model().Row(5), "---> LAPTOP                    BUSY <---");
            EXPECT_EQ(board.Model().Row(8).find("PX40317 v1.9.4588.53"), 10u);
            // The keys of a user at the panel change nothing yet.
            board.Model().PressKeypad(8);
        }
    }
    EXPECT_TRUE(legendSeen);
    // The hourglass turns through its three frames, then goes.
    const std::vector<std::string> frames{"hourglass1", "hourglass2", "hourglass3"};
    EXPECT_NE(std::search(icons.begin(), icons.end(), frames.begin(), frames.end()), icons.end())
        << ::testing::PrintToString(icons);
    EXPECT_EQ(board.Manager().CurrentScreen()->menuId, 2);
    EXPECT_EQ(board.Manager().LoginLevel(), -1);
}

TEST(VersionPageTest, ListsTheModulesWithAModelText) {
    PanelTreeBoard panel;
    for (uint32_t row = 0; row < 8; ++row) {
        SetText(dbo::moduleModel, "", row);
        SetText(dbo::moduleVersion, "", row);
    }
    SetText(dbo::moduleModel, "PX40317 - CONTROLLER BOARD WITH A LONG NAME", 0);
    SetText(dbo::moduleVersion, "1.9.4588.53", 0);
    SetText(dbo::moduleModel, "PX40522 - CONTROL PANEL", 3);
    SetText(dbo::moduleVersion, "3/7", 3);
    SetText(dbo::moduleModel, "SIGN", 6);
    panel.LogIn(1);
    panel.Press({"2", "2"});  // diagnostics, version info
    ASSERT_EQ(panel.Current(), 6);
    // Model texts are cut to 24 characters.
    EXPECT_EQ(
        panel.Rows(),
        (Rows{"VERSION INFO", Line("1) PX40317 - CONTROLLER BOA", "1.9.4588.53"),
              Line("2) PX40522 - CONTROL PANEL", "3/7"), Line("3) SIGN", "?"), "", "", "", ""}));
    // Choices lead nowhere.
    panel.Press({"1"});
    EXPECT_EQ(panel.Current(), 6);
    EXPECT_EQ(panel.M().refreshPeriod, 4);
}

TEST(StatusPageTest, ShowsTheCountersAndRefreshesThem) {
    PanelTreeBoard panel(
        0, [](PanelManagerHooks& hooks) { hooks.flashUsagePercent = [] { return 37; }; });
    PanelManagerBoard::SetObject(dbo::watchdogFailureCount, 3);
    PanelManagerBoard::SetObject(dbo::modemSignalLevel, uint16_t(-87));
    panel.LogIn(1);
    panel.Press({"2", "3"});  // diagnostics, status info
    ASSERT_EQ(panel.Current(), 7);
    const Rows rows = panel.Rows();
    EXPECT_EQ(rows[0], "STATUS INFO");
    EXPECT_EQ(rows[1], Line("1) WATCHDOG COUNT", "3"));
    EXPECT_EQ(rows[2].substr(0, 9), "2) UPTIME");
    // No peripheral task on this board: no uptime.
    EXPECT_EQ(rows[2], Line("2) UPTIME", "  0 DAYS 00:00.00"));
    EXPECT_EQ(rows[3], Line("3) MODEM SIGNAL STRENGTH", "-87dB"));
    EXPECT_EQ(rows[4].substr(0, 21), "4) ETHERNET JOB COUNT");
    EXPECT_EQ(rows[5], Line("5) FLASH DATABASE USAGE", "37%"));
    PanelManagerBoard::SetObject(dbo::watchdogFailureCount, 4);
    panel.Board().Pass(5);
    EXPECT_EQ(panel.Row(2), Line("1) WATCHDOG COUNT", "4"));
}

}  // namespace

}  // namespace
}  // namespace status_screens_test
