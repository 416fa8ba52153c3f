// The panel manager on the stepped clock, with the simulated panel at the far end of the
// front-panel port: the start-up bytes and probe periods, the keypad's multi-tap and Right-key
// rules, keyboard keys and the global function keys, status icons drawn only on change, the
// panel's reset, local-port and switch reports with their traps, the silence and auto-logout
// time-outs, the edit cursor bar, tunnelled CAN frames and one decoder state per source.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "panel/panel_services.h"
#include "panel/tests/panel_manager_board.h"
#include "panel/tests/test_screens.h"

namespace lcd_manager_test {
namespace {

namespace {

using panel_test::kBitmap;
using panel_test::kRecording;
using panel_test::kRightKey;
using panel_test::kTextEntry;
using panel_test::PanelManagerBoard;
using panel_test::Record;
using panel_test::ScreenOf;
using panel_test::TestScreen;
using panel_test::TextEntryScreen;
using Lines = std::vector<std::string>;

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t Count(const Lines& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// Passes of the start-up when the panel answers: '6', a revision report, start screen, 3,
// three splash passes, then the status screen.
constexpr int kStartPasses = 8;

constexpr MenuBuildRow kTyping[] = {{kRecording, 1}, {kTextEntry, 2}, {kRecording, 22}};
constexpr MenuBuildRow kRightKeyMenus[] = {{kRecording, 1}, {kRightKey, 2}};
constexpr MenuBuildRow kRecordingMenus[] = {
    {kRecording, 1}, {kRecording, 2}, {kRecording, 3}, {kRecording, 22}};
constexpr MenuBuildRow kBitmapMenus[] = {{kRecording, 1}, {kBitmap, 2}};

TEST(LcdManagerStartTest, SilentPanelGetsItsProbesOnTime) {
    PanelManagerBoard board({{}, 0, false});
    std::vector<int> six, seven, nine, polls;
    for (int pass = 1; pass <= 140; ++pass) {
        board.Pass();
        const Lines heard = board.Heard();
        if (Has(heard, "6"))
            six.push_back(pass);
        if (Has(heard, "7"))
            seven.push_back(pass);
        if (Has(heard, "9"))
            nine.push_back(pass);
        if (Count(heard, "@") == 1)
            polls.push_back(pass);
    }
    EXPECT_EQ(six, (std::vector<int>{1, 2, 3, 4}));
    // The start screen's pass, then every 61st running pass while no second revision came.
    EXPECT_EQ(seven, (std::vector<int>{5, 71, 132}));
    EXPECT_EQ(nine, (std::vector<int>{5, 30, 60, 90, 120}));
    EXPECT_EQ(polls.size(), 140u);
    EXPECT_EQ(board.Manager().PanelStateNow(), CLCD_Manager::kRunning);
}

TEST(LcdManagerStartTest, RevisionReportsNameThePanel) {
    PanelManagerBoard board({});
    board.Model().SetRevisions(3, 7);
    board.Pass();  // '6': the panel answers its first revision
    const Lines first = board.Heard();
    EXPECT_TRUE(Has(first, ";"));
    EXPECT_TRUE(Has(first, "6"));
    board.Pass();  // the report moves to the start screen at once
    const Lines start = board.Heard();
    EXPECT_TRUE(Has(start, "7"));
    EXPECT_TRUE(Has(start, "9"));
    EXPECT_TRUE(Has(start, "W"));
    CLCD_Manager& m = board.Manager();
    EXPECT_EQ(m.FirstRevision(), 3);
    EXPECT_EQ(m.spare, 3);
    EXPECT_EQ(m.Device().FirstRevision(), 3);
    EXPECT_STREQ(g_DataBase.GetText(dbo::moduleModel, nullptr, 3), "PX40522 - CONTROL PANEL");
    board.Pass();  // the second revision comes from '7'
    EXPECT_EQ(m.SecondRevision(), 7);
    EXPECT_EQ(m.Device().SecondRevision(), 7);
    EXPECT_STREQ(g_DataBase.GetText(dbo::moduleVersion, nullptr, 3), "3/7");
    board.Pass(200);
    EXPECT_FALSE(Has(board.Heard(), "7"));
}

TEST(LcdManagerStartTest, AFirstRevisionAloneIsBlankPadded) {
    PanelManagerBoard board({});
    board.Model().SetRevisions(5, 7);
    board.Pass(2);
    EXPECT_STREQ(g_DataBase.GetText(dbo::moduleVersion, nullptr, 3), " 5");
    EXPECT_EQ(board.Manager().PanelStateNow(), CLCD_Manager::kAfterStart);
}

class LcdManagerTest : public ::testing::Test {
protected:
    explicit LcdManagerTest(std::span<const MenuBuildRow> menus = kRecordingMenus)
        : board_({menus}) {
        board_.Pass(kStartPasses);
        board_.Heard();
    }
    CLCD_Manager& M() { return board_.Manager(); }
    template <class Screen = TestScreen>
    Screen* Current() {
        return dynamic_cast<Screen*>(M().CurrentScreen());
    }
    void Keypad(std::initializer_list<int> keys) {
        for (int k : keys) {
            board_.Model().PressKeypad(k);
        }
        board_.Pass();
    }
    void Keyboard(const std::string& name) {
        ASSERT_TRUE(board_.Model().PressKeyboardKey(name)) << name;
        board_.Pass();
    }
    // Bytes from a source, decoded on the manager's thread.
    void Feed(std::initializer_list<int> bytes,
              CLCD_Manager::Source source = CLCD_Manager::kPanel) {
        board_.OnThread([&] {
            for (int b : bytes) {
                M().HandlePanelMessage(b, source);
            }
        });
    }

    PanelManagerBoard board_;
};

class LcdManagerTypingTest : public LcdManagerTest {
protected:
    LcdManagerTypingTest() : LcdManagerTest(kTyping) {}
};

TEST_F(LcdManagerTypingTest, KeypadMultiTapReplacesAndOtherKeysAppend) {
    auto* screen = Current<TextEntryScreen>();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->menuId, 2);
    Keypad({7});
    EXPECT_STREQ(screen->text, "2");
    Keypad({7});
    EXPECT_STREQ(screen->text, "A");
    Keypad({7});
    EXPECT_STREQ(screen->text, "B");
    EXPECT_EQ(screen->keys, (std::vector<KeyEvent>{key::Make('2', key::kKeypadFlag),
                                                   key::Make('A', key::kReplaceFlag),
                                                   key::Make('B', key::kReplaceFlag)}));
    Keypad({3});
    EXPECT_STREQ(screen->text, "B1");
    // However slowly: the same key goes on through its list, then starts it again.
    Keypad({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    EXPECT_STREQ(screen->text, "B1");
    EXPECT_EQ(screen->keys.back(), key::Make('1', key::kKeypadFlag | key::kReplaceFlag));
    // Keypad Enter never replaces.
    Keypad({8, 8});
    EXPECT_EQ(screen->keys.back(), key::Make(key::kEnter, key::kKeypadFlag));
}

// A press the screen does not take (a full field) ends the letter: the next press of the key
// starts a new one, which a full field refuses too, and the last character stays.
TEST_F(LcdManagerTypingTest, ARefusedPressEndsTheLetter) {
    auto* screen = Current<TextEntryScreen>();
    Keypad({9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 7});
    ASSERT_STREQ(screen->text, "9191919191919192");
    Keypad({7});
    EXPECT_STREQ(screen->text, "919191919191919A");
    Keypad({3});
    Keypad({3});
    Keypad({3});
    EXPECT_STREQ(screen->text, "919191919191919A");
    EXPECT_EQ(screen->keys.back(), key::Make('1', key::kKeypadFlag));
    // Taken back by Left, the key types again.
    Keypad({13, 3});
    EXPECT_STREQ(screen->text, "9191919191919191");
}

TEST_F(LcdManagerTypingTest, RightKeyOnlyEndsTheLetterUnlessTheScreenWantsIt) {
    auto* screen = Current<TextEntryScreen>();
    Keypad({7, 12, 7});
    EXPECT_STREQ(screen->text, "22");
    EXPECT_EQ(screen->keys.size(), 2u);
    EXPECT_EQ(M().LastKeypadKey(), 7);
}

class LcdManagerRightKeyTest : public LcdManagerTest {
protected:
    LcdManagerRightKeyTest() : LcdManagerTest(kRightKeyMenus) {}
};

TEST_F(LcdManagerRightKeyTest, AScreenThatWantsRightGetsIt) {
    Keypad({12});
    EXPECT_EQ(Current()->keys, (std::vector<KeyEvent>{key::Make(key::kRight, key::kKeypadFlag)}));
}

TEST_F(LcdManagerTypingTest, KeyboardBlocksTypeAndEnd) {
    Feed({0xFF, 0xBD, 0x00, 0x1C, 0xF0, 0x1C, 0xED, 0x1C});
    EXPECT_STREQ(Current<TextEntryScreen>()->text, "a");
    // 0x1C after the end is a byte of no meaning, not a key.
    EXPECT_EQ(Current()->keys.size(), 1u);
    ASSERT_TRUE(board_.Model().TypeText("Bc", nullptr));
    board_.Pass();
    EXPECT_STREQ(Current<TextEntryScreen>()->text, "aBc");
    // A keyboard key ends a multi-tap letter.
    Keypad({7});
    Feed({0xFF, 0xBD, 0x00, 0x1C, 0xF0, 0x1C, 0xED});
    Keypad({7});
    EXPECT_STREQ(Current<TextEntryScreen>()->text, "aBc2a2");
}

TEST_F(LcdManagerTest, FunctionKeysReachTheirScreensAndCtrlTheArrows) {
    // The test screen stands in for the message list, without the rights the menu tree gives it.
    M().FindMenu(22)->requiredRights = 0;
    Keyboard("ctrl+F2");
    EXPECT_EQ(Record().arrows, (std::vector<int>{1}));
    EXPECT_EQ(Current()->menuId, 2);
    Keyboard("F2");
    EXPECT_EQ(Current()->menuId, 22);
    EXPECT_EQ(Record().arrows.size(), 1u);
    Keyboard("F4");
    EXPECT_EQ(Record().newMessages, 1);
    Keyboard("ctrl+F9");
    EXPECT_EQ(Record().arrows.size(), 1u);
    Keyboard("F12");
    EXPECT_EQ(Current()->menuId, 3);
    Record().console.clear();
    Keyboard("F9");
    EXPECT_EQ(Record().console, "failed to find the desired menu:4!\n");
    Keyboard("F1");
    EXPECT_EQ(Current()->menuId, 3);
}

TEST_F(LcdManagerTest, IconsAreDrawnOnlyWhenTheyChange) {
    board_.Pass(2);
    Lines heard = board_.Heard();
    EXPECT_FALSE(std::any_of(heard.begin(), heard.end(), [](const std::string& line) {
        return line[0] == 'd' || line[0] == 'x';
    })) << heard.size();
    EXPECT_EQ(board_.Model().Icon(4), "mains");
    SetPanelIndicator(1, 3);
    board_.Pass();
    EXPECT_EQ(board_.Heard(), (Lines{"@", "d 8 0 15 7 (8 bytes)"}));
    EXPECT_EQ(board_.Model().Icon(1), "padlock");
    // The padlock stays until the lock is lifted.
    SetPanelIndicator(1, 2);
    board_.Pass();
    EXPECT_EQ(board_.Heard(), (Lines{"@"}));
    SetPanelIndicator(1, 1);
    board_.Pass();
    EXPECT_EQ(board_.Model().Icon(1), "-");
    // R shows for one pass.
    SetPanelIndicator(1, 4);
    board_.Pass();
    EXPECT_EQ(board_.Model().Icon(1), "R");
    board_.Pass();
    EXPECT_EQ(board_.Model().Icon(1), "-");
    // A full redraw clears the screen: every kept icon again.
    SetPanelIndicator(5, 1);
    M().RequestRedraw(CMenuItem::kRedrawFull);
    board_.Pass();
    EXPECT_EQ(board_.Model().Icon(4), "mains");
    EXPECT_EQ(board_.Model().Icon(5), "link");
    // A screen over the icon row keeps only some.
    M().statusIconSet = PanelStatusIcons::kPortAndKey;
    SetPanelIndicator(5, 2);
    board_.Pass();
    EXPECT_EQ(board_.Model().Icon(5), "link");
}

TEST_F(LcdManagerTest, ActivityAndKeysAnimateTheirIcons) {
    NotifyPanelActivity();
    std::vector<std::string> activity, key;
    board_.Model().PressKeypad(5);
    for (int pass = 0; pass < 6; ++pass) {
        board_.Pass();
        activity.push_back(board_.Model().Icon(6));
        key.push_back(board_.Model().Icon(3));
    }
    EXPECT_EQ(board_.Model().GetState().activity, 1u);
    EXPECT_EQ(activity,
              (std::vector<std::string>{"activity", "activity", "activity", "-", "-", "-"}));
    EXPECT_EQ(key,
              (std::vector<std::string>{"hourglass1", "hourglass2", "hourglass3", "-", "-", "-"}));
}

TEST_F(LcdManagerTest, LettersBlinkTheBatteryIcon) {
    letter_s start(127);
    start.word = 2;
    start.param1 = 2;
    M().OnPeripheralMessage(start);
    std::vector<std::string> icons;
    for (int pass = 0; pass < 10; ++pass) {
        board_.Pass();
        icons.push_back(board_.Model().Icon(4));
    }
    EXPECT_EQ(icons,
              (std::vector<std::string>{"mains", "mains", "mains", "battery-full", "battery-full",
                                        "battery-full", "battery-full", "-", "-", "-"}));
    letter_s stop(127);
    stop.word = 2;
    stop.param1 = 3;
    M().OnPeripheralMessage(stop);
    board_.Pass();
    EXPECT_EQ(board_.Model().Icon(4), "mains");
}

TEST_F(LcdManagerTest, PanelResetCutsBitmapsThenRestartsLoggedOut) {
    board_.OnThread([&] { M().ApplyLogin(1); });
    board_.Model().Reset();
    board_.Pass();
    EXPECT_EQ(M().PanelStateNow(), CLCD_Manager::kResetting);
    EXPECT_EQ(M().PanelResetCountdown(), CLCD_Manager::kResetPasses);
    static const uint8_t kData[8] = {};
    uint32_t result = 0;
    board_.OnThread([&] { result = M().Device().Bitmap(0, 8, 8, 8, kData); });
    EXPECT_EQ(result, CLCD::kBitmapNotDone);
    board_.Pass(CLCD_Manager::kResetPasses - 1);
    EXPECT_EQ(M().LoginLevel(), 1);
    board_.Pass();
    EXPECT_EQ(M().LoginLevel(), -1);
    EXPECT_EQ(M().PanelStateNow(), CLCD_Manager::kStarting);
    EXPECT_EQ(M().CurrentScreen(), M().StartScreen());
    board_.OnThread([&] { result = M().Device().Bitmap(0, 8, 8, 8, kData); });
    EXPECT_EQ(result, CLCD::kBitmapDone);
    board_.Heard();
    board_.Pass();
    EXPECT_TRUE(Has(board_.Heard(), "6"));
}

TEST_F(LcdManagerTest, LocalPortReportsSendTrapsOnChangeOnly) {
    struct Step {
        bool on;
        std::vector<uint32_t> traps;
        const char* icon;
    };
    // The panel's answer to '9' during the start said "off".
    const Step steps[] = {
        {true, {6}, "LT"}, {true, {6}, "LT"}, {false, {6, 7}, "-"}, {false, {6, 7}, "-"}};
    for (const Step& s : steps) {
        board_.Model().SetLocalPort(s.on);
        board_.Pass();
        board_.Pass();
        EXPECT_EQ(Record().traps, s.traps);
        EXPECT_EQ(board_.Model().Icon(2), s.icon);
    }
}

TEST(LcdManagerPortTest, AFirstLocalPortReportIsNoChange) {
    PanelManagerBoard board({});
    board.Model().SetLocalPort(true);
    board.Pass(kStartPasses);
    EXPECT_TRUE(Record().traps.empty());
    board.Model().SetLocalPort(false);
    board.Pass(2);
    EXPECT_EQ(Record().traps, (std::vector<uint32_t>{7}));
}

TEST_F(LcdManagerTest, TheSwitchMovesTheSignBetweenLocalAndCentral) {
    board_.Model().SetSwitch(sim::PanelModel::Switch::kLocal);
    board_.Pass();
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), CLCD_Manager::kModeLocal);
    EXPECT_EQ(Record().traps, (std::vector<uint32_t>{14}));
    Lines heard = board_.Heard();
    EXPECT_TRUE(Has(heard, "B 10"));
    EXPECT_TRUE(Has(heard, "V"));
    EXPECT_TRUE(Has(heard, "X"));  // the full redraw asked for
    EXPECT_EQ(M().AutoLogoutPasses(), 7200u);
    board_.OnThread([&] { M().ApplyLogin(2); });
    // The central system takes over: the peripheral task's refresh logs the user out.
    g_DataBase.Set(dbo::dmsControlMode, CLCD_Manager::kModeCentralOverride, 0);
    M().SetRefresh();
    board_.Pass(2);
    EXPECT_EQ(M().LoginLevel(), -1);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), CLCD_Manager::kModeCentralOverride);
    EXPECT_TRUE(Has(board_.Heard(), "W"));
    // Back to remote: central control, trap 13.
    board_.Model().SetSwitch(sim::PanelModel::Switch::kRemote);
    board_.Pass();
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), CLCD_Manager::kModeCentral);
    EXPECT_EQ(Record().traps, (std::vector<uint32_t>{14, 13}));
    // The toggle report goes by the mode.
    board_.Model().ToggleSwitch();
    board_.Pass();
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), CLCD_Manager::kModeLocal);
    board_.Model().ToggleSwitch();
    board_.Pass();
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), CLCD_Manager::kModeCentral);
    EXPECT_EQ(Record().traps, (std::vector<uint32_t>{14, 13, 14, 13}));
}

TEST_F(LcdManagerTest, TheRestartButtonRestartsAndOtherReportsDoNothing) {
    board_.Model().RequestRestart();
    board_.Pass();
    EXPECT_EQ(Record().restarts, 1);
    // Reports without a meaning, and bytes outside the keypad, change nothing.
    Feed({0xFF, 0xBA, 0xFF, 0xFF, 0x10, 0x7F, 0xED});
    EXPECT_TRUE(Current()->keys.empty());
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), CLCD_Manager::kModeCentral);
    EXPECT_TRUE(Record().traps.empty());
}

TEST_F(LcdManagerTest, ASilentPanelIsReportedOnce) {
    board_.Model().SetAnswersProbes(false);
    Keypad({5});  // the last byte
    Record().console.clear();
    board_.Pass(CLCD_Manager::kSilentPasses - 1);
    EXPECT_EQ(Record().console, "");
    EXPECT_EQ(M().state, CLCD_Manager::kStateHeard);
    board_.Pass();
    EXPECT_EQ(Record().console, "Warning: Comm Timeout 70\n");
    EXPECT_EQ(M().state, CLCD_Manager::kStateSilent);
    board_.Pass(10);
    EXPECT_EQ(Record().console, "Warning: Comm Timeout 70\n");
    Keypad({5});
    EXPECT_EQ(M().state, CLCD_Manager::kStateHeard);
}

TEST_F(LcdManagerTest, AutoLogoutAfterTwoPassesASecond) {
    PanelManagerBoard::SetObject(dbo::fdotPanelTimeout, 300);
    board_.OnThread([&] { M().ApplyLogin(1); });
    board_.Pass(599);
    EXPECT_EQ(M().LoginLevel(), 1);
    board_.Pass();
    EXPECT_EQ(M().LoginLevel(), -1);
    EXPECT_EQ(Current()->menuId, 2);
    // A key starts the time again; long times are not cut to 16 bits.
    PanelManagerBoard::SetObject(dbo::fdotPanelTimeout, 40000);
    board_.OnThread([&] { M().ApplyLogin(1); });
    EXPECT_EQ(M().AutoLogoutPasses(), 80000u);
    board_.Pass(10);
    Keypad({5});
    EXPECT_EQ(M().AutoLogoutPasses(), 80000u - 1);
}

TEST_F(LcdManagerTest, TheEditCursorBarFollowsTheCursor) {
    M().SetEditCursor(true, 2, 3);
    board_.Pass();
    // The first erase is where no bar was (row and column -1, cut to bytes).
    EXPECT_EQ(board_.Heard(), (Lines{"x 0 244 247 249 248", "x 255 12 15 17 16", "@"}));
    board_.Pass();
    EXPECT_EQ(board_.Heard(), (Lines{"@"}));
    M().MoveEditCursor(-1, 4);
    board_.Pass();
    EXPECT_EQ(board_.Heard(), (Lines{"x 0 12 15 17 16", "x 255 18 15 23 16", "@"}));
    M().RequestRedraw(CMenuItem::kRedrawFull);
    board_.Pass();
    const Lines redrawn = board_.Heard();
    EXPECT_TRUE(Has(redrawn, "x 255 18 15 23 16"));
    M().SetEditCursor(false, -1, -1);
    board_.Pass();
    EXPECT_EQ(board_.Heard(), (Lines{"x 0 18 15 23 16", "@"}));
}

TEST_F(LcdManagerTest, TheRefreshPeriodAndTheInjectedKey) {
    TestScreen* screen = Current();
    screen->refreshPeriod = 2;
    board_.OnThread([&] { M().GotoMenu(2, screen); });
    board_.Pass();
    screen->draws.clear();
    board_.Pass(6);
    // The entry's own pass counted one: a partial redraw every third pass from there.
    EXPECT_EQ(screen->draws, (std::vector<int>{0, 2, 0, 0, 2, 0}));
    M().injectedKey = 1;
    board_.Pass();
    EXPECT_EQ(screen->keys.back(), key::Make(key::kEscape, key::kKeypadFlag));
    EXPECT_EQ(M().injectedKey, 0);
}

TEST_F(LcdManagerTest, TheBacklightFollowsWhatThePeripheralTaskAllows) {
    Keypad({5});
    EXPECT_TRUE(Has(board_.Heard(), "B 10"));
    M().SetBacklightAllowed(0);
    board_.Pass(3);
    EXPECT_EQ(Count(board_.Heard(), "F"), 1u);
    Keypad({5});
    EXPECT_FALSE(Has(board_.Heard(), "B 10"));
    EXPECT_FALSE(board_.Model().GetState().backlight);
}

TEST_F(LcdManagerTest, TunnelledFramesReachTheCanDriver) {
    struct Case {
        const char* name;
        std::vector<int> bytes;
        std::vector<panel_test::CanFrameSeen> frames;
    };
    const Case cases[] = {
        {"11-bit, escaped data", {0xFF, 0xB8, 0x12, 0x34, 0x01, 0xFE, 0xDE}, {{0x91, {0xFE}}}},
        {"29-bit",
         {0xFF, 0xB8, 0x02, 0x5D, 0x81, 0x2A, 0x02, 0xAB, 0xCD},
         {{0x4AC095, {0xAB, 0xCD}}}},
        {"length 0 takes the next byte", {0xFF, 0xB8, 0x12, 0x34, 0x00, 0x07}, {{0x91, {}}}},
        {"length above 8 is dropped", {0xFF, 0xB8, 0x12, 0x34, 0x09, 0x01, 0x02}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record().frames.clear();
        board_.OnThread([&] {
            for (int b : c.bytes) {
                M().HandlePanelMessage(b);
            }
        });
        ASSERT_EQ(Record().frames.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(Record().frames[i].identifier, c.frames[i].identifier);
            EXPECT_EQ(Record().frames[i].data, c.frames[i].data);
        }
    }
    // After a dropped frame the bytes are input again: 0x01, 0x02 were keypad keys.
    EXPECT_EQ(Current()->keys.size(), 2u);
    // The simulated panel's own frame, end to end.
    Record().frames.clear();
    board_.Model().OfferCanFrame({0x42105, true, false, 3, {0x40, 0x01, 0xFF}});
    board_.Pass();
    ASSERT_EQ(Record().frames.size(), 1u);
    EXPECT_EQ(Record().frames[0].identifier, 0x42105u);
    EXPECT_EQ(Record().frames[0].data, (std::vector<uint8_t>{0x40, 0x01, 0xFF}));
}

TEST_F(LcdManagerTest, EachSourceKeepsItsOwnDecoderState) {
    using S = CLCD_Manager;
    // A remote key inside the panel's report, a panel key inside a remote keyboard block, a
    // remote report inside the panel's tunnelled frame.
    Feed({0xFF}, S::kPanel);
    Feed({5}, S::kRemote);
    Feed({0xB3}, S::kPanel);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), S::kModeLocal);
    Feed({0xFF, 0xBD, 0x00, 0x1C}, S::kRemote);
    Feed({3}, S::kPanel);
    Feed({0xF0, 0x1C, 0xED}, S::kRemote);
    Feed({0xFF, 0xB8, 0x12}, S::kPanel);
    Feed({0xFF, 0xB4}, S::kRemote);
    Feed({0x34, 0x01, 0x55}, S::kPanel);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), S::kModeCentral);
    ASSERT_EQ(Record().frames.size(), 1u);
    EXPECT_EQ(Record().frames[0].data, (std::vector<uint8_t>{0x55}));
    EXPECT_EQ(Current()->keys,
              (std::vector<KeyEvent>{key::Make('8', key::kKeypadFlag), key::Make('a'),
                                     key::Make('1', key::kKeypadFlag)}));
}

TEST(LcdManagerCreateTest, OnlyAClaimItObtainedIsGivenBack) {
    PanelManagerBoard board({});
    ASSERT_TRUE(board.Built());
    const pl_list_entry second{CPeripheral::kFixedSlot, CLCD_Manager::kSecondId,
                               CLCD_Manager::kClassCode, ""};
    CLCD_Manager* made = nullptr;
    board.OnThread([&] { made = CLCD_Manager::Create(second); });
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(PortClaimMask() & 0x2, 0u);
    // With port 1 free but without a driver, its own claim goes back.
    SetPortTable(nullptr, nullptr, nullptr, nullptr, nullptr);
    board.OnThread([&] { made = CLCD_Manager::Create(second); });
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(PortClaimMask() & 0x2, 0u);
}

TEST(LcdManagerNamesTest, IdsAndNamesOfThePanels) {
    EXPECT_STREQ(CLCD_Manager::PanelNameOf(70), "LCD01");
    EXPECT_STREQ(CLCD_Manager::PanelNameOf(71), "LCD02");
    EXPECT_EQ(CLCD_Manager::PanelNameOf(72), nullptr);
    EXPECT_EQ(CLCD_Manager::PanelIdOf("LCD02"), 71);
    EXPECT_EQ(CLCD_Manager::PanelIdOf("LCD03"), 0);
    EXPECT_EQ(CLCD_Manager::PanelIdOf(nullptr), 0);
}

TEST(LcdManagerLanguageTest, FrenchTakesTheCanadianLayout) {
    PanelManagerBoard board({{}, 2});
    EXPECT_TRUE(board.Manager().French());
    EXPECT_EQ(board.Manager().Keyboard().Layout(), CKeyboardLayout::kFrca);
    EXPECT_EQ(board.Manager().Keyboard(CLCD_Manager::kRemote).Layout(), CKeyboardLayout::kFrca);
}

// On the board the language comes from the panel language object, read when the manager is
// built: 2 is French, any other value English; a later change waits for the next start.
TEST(LcdManagerLanguageTest, TheBoardReadsThePanelLanguageObjectOnce) {
    for (const uint32_t value : {0u, 1u, 2u, 3u, 255u}) {
        SCOPED_TRACE(value);
        std::destroy_at(&g_DataBase);
        std::construct_at(&g_DataBase);
        PanelManagerBoard::SetObject(dbo::panelLanguage, value);
        CLCD_Manager manager(CLCD_Manager::kSecondId, BoardPanelHooks());
        const bool french = value == 2;
        EXPECT_EQ(manager.French(), french);
        EXPECT_EQ(manager.Keyboard().Layout(),
                  french ? CKeyboardLayout::kFrca : CKeyboardLayout::kEnus);
        PanelManagerBoard::SetObject(dbo::panelLanguage, french ? 1 : 2);
        EXPECT_EQ(manager.French(), french);
    }
}

TEST(LcdManagerRemoteTest, TheRemotePanelOpensOnlyWithItsFeatureAndAServer) {
    PanelManagerBoard board({});
    board.OnThread([&] { board.Manager().OpenRemotePanel(); });
    EXPECT_FALSE(board.Manager().RemotePanelOpen());
    PanelManagerBoard::SetObject(dbo::brenFeatureSet, CLCD_Manager::kRemotePanelFeature);
    // No network here: the server cannot listen.
    board.OnThread([&] { board.Manager().OpenRemotePanel(); });
    EXPECT_FALSE(board.Manager().RemotePanelOpen());
}

}  // namespace

}  // namespace
}  // namespace lcd_manager_test
