// The quick-schedule screens: each offered only when it changes something, and a confirmed
// choice written as the panel's activation request (the schedule, or a blank sign, for ever).
#include "panel/screens/messages/schedule_screens.h"

#include <gtest/gtest.h>

#include "panel/tests/panel_message_board.h"
#include "render/msg_activation_code.h"

namespace schedule_screens_test {
namespace {

namespace {

using panel_test::PanelMessageBoard;

constexpr int kStartMenu = 37;
constexpr int kStopMenu = 38;

// Reads the whole packed request from dbo::requestCode, with the same 6 that the tests pass for
// requestSourceMode, and fails the test if fewer than kSize bytes come back. It then unpacks the
// bytes into the fields the cases compare.
CMsgActivationCode Request() {
    uint8_t raw[CMsgActivationCode::kSize] = {};
    EXPECT_EQ(g_DataBase.ReadText(dbo::requestCode, raw, sizeof raw, 6), sizeof raw);
    CMsgActivationCode code;
    code.Unpack(raw);
    return code;
}

// One board serves all three cases, because each case only changes dmsMsgSourceMode and asks
// again. The start screen is offered for modes 2 and 1, and the stop screen only for mode 9.
TEST(ScheduleScreensTest, OfferedOnlyWhenTheyChangeWhoDrivesTheSign) {
    PanelMessageBoard panel;
    panel.LogIn();
    CLCD_Manager& m = panel.M();
    struct Case {
        uint32_t sourceMode;
        bool start;
        bool stop;
    };
    for (const Case& c : {Case{2, true, false}, Case{9, false, true}, Case{1, true, false}}) {
        SCOPED_TRACE(c.sourceMode);
        g_DataBase.Set(dbo::dmsMsgSourceMode, c.sourceMode, kDbSkipValidation);
        EXPECT_EQ(m.FindMenu(kStartMenu)->IsAvailable(&m), c.start);
        EXPECT_EQ(m.FindMenu(kStopMenu)->IsAvailable(&m), c.stop);
    }
}

TEST(ScheduleScreensTest, AConfirmedChoiceIsThePanelsRequest) {
    struct Case {
        const char* what;
        int menu;
        uint32_t sourceMode;
        const char* key;
        uint32_t memoryType;  // 0: no request written
    };
    const Case cases[] = {
        {"start", kStartMenu, 2, "1", memory_type::kSchedule},
        {"stop", kStopMenu, 9, "1", memory_type::kBlank},
        {"start cancelled", kStartMenu, 2, "2", 0},
    };
    // Each case gets a fresh board and login, so no request or screen position carries over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelMessageBoard panel;
        panel.LogIn();
        g_DataBase.SetNotificationEnabled(false);  // the request stays as written
        g_DataBase.Set(dbo::dmsMsgSourceMode, c.sourceMode, kDbSkipValidation);
        // The source mode request is cleared first. After the key, 0 means nothing was written and
        // 2 means the screen wrote its request.
        g_DataBase.Set(dbo::requestSourceMode, 0, 0, 6);
        panel.Open(c.menu);
        ASSERT_EQ(panel.M().CurrentScreen()->menuId, c.menu);
        panel.Press({c.key});
        // Both keys leave the screen, whether they confirm with "1" or cancel with "2", so leaving
        // alone proves nothing about the request.
        EXPECT_NE(panel.M().CurrentScreen()->menuId, c.menu) << "back to the parent";
        if (c.memoryType == 0) {
            EXPECT_EQ(g_DataBase.Get(dbo::requestSourceMode, 6), 0u);
        } else {
            EXPECT_EQ(g_DataBase.Get(dbo::requestSourceMode, 6), 2u);
            const CMsgActivationCode code = Request();
            EXPECT_EQ(code.memoryType, c.memoryType);
            EXPECT_EQ(code.messageNumber, 1);
            EXPECT_EQ(code.duration, CLCD_ScheduleScreen::kForever);
        }
        g_DataBase.SetNotificationEnabled(true);
    }
}

}  // namespace

}  // namespace
}  // namespace schedule_screens_test
