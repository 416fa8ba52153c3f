// The screen framework on a fixture of test screens: the class registry, the build of the
// screen table, navigation with the rights check and the resume key, redraw requests, the text
// and number entry services and the field drawing, with what the panel shows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "panel/framework/class_factory.h"
#include "panel/menu_build_table.h"
#include "panel/tests/panel_manager_board.h"
#include "panel/tests/test_screens.h"

namespace screen_framework_test {
namespace {

namespace {

using panel_test::kBitmap;
using panel_test::kRecording;
using panel_test::kRightKey;
using panel_test::kTextEntry;
using panel_test::PanelManagerBoard;
using panel_test::Record;
using panel_test::ScreenLog;
using panel_test::ScreenOf;
using panel_test::TestScreen;

// Rights the tests expect after a login at level 2. This mask has no bit in common with
// kDefaultFontRights, so a level-2 user is refused screen 211.
constexpr uint32_t kOperatorRights = 0xF80000;
// The right that the fixture requires on screen 211. Levels 0, 1 and 3 get 0xFFFFFFFF, which
// includes it, so those users enter the screen.
constexpr uint32_t kDefaultFontRights = 0x40000000;

// The status screen (2) with the main menu (3) below it, a run-options screen (23), two screens
// of the main menu, one of which needs the default-font right (211), and the insufficient-rights
// screen (-1).
constexpr MenuBuildRow kMenus[] = {
    {kRecording, 1}, {kRecording, 2},  {kRecording, 3},   {kTextEntry, 21},
    {kRightKey, 22}, {kRecording, 23}, {kRecording, 211}, {kRecording, -1},
};

// Fixture over a board built from kMenus. Every test starts with the panel running on the status
// screen and an empty screen log.
class ScreenFrameworkTest : public ::testing::Test {
protected:
    // The parent links are set before the start-up passes run. Screen 2 gets no parent, so going
    // to id 0 from it fails. Screens 21, 22 and 211 go back to the main menu on escape or on id 0.
    ScreenFrameworkTest() {
        ScreenLog().clear();
        Screen(3)->parent = Screen(2);
        Screen(21)->parent = Screen(3);
        Screen(22)->parent = Screen(3);
        Screen(211)->parent = Screen(3);
        Screen(211)->requiredRights = kDefaultFontRights;
        // Past the panel's start: running, nothing pending.
        board_.Pass(8);
        // This second clear drops the entries the start-up passes wrote, so each test sees only
        // the calls it makes itself.
        ScreenLog().clear();
    }
    // Looks up the screen built for a menu id. An id of -1 finds the insufficient-rights screen.
    TestScreen* Screen(int id) { return ScreenOf(manager_, id); }
    CLCD_Manager& M() { return manager_; }
    // The manager's user, logged in at a level, on the main menu.
    void LogIn(int level) {
        // ApplyLogin runs on the board's thread. After a successful login the manager shows the
        // main menu (3), which NavigationEntersLeavesAndRefuses asserts.
        board_.OnThread([&] { M().ApplyLogin(level); });
        ScreenLog().clear();
    }

    // board_ must be declared before manager_, because manager_ is bound to the manager that
    // board_ owns when the fixture is constructed.
    PanelManagerBoard board_{{kMenus}};
    CLCD_Manager& manager_ = board_.Manager();
};

// Registering a duplicate type logs an error but is still counted: Count() is 2 after two
// registrations of type 7. Create then uses the descriptor registered first for that type.
TEST(ScreenClassRegistryTest, RegistersCreatesAndKeepsItsCapacity) {
    // The argument is narrowed to uint8_t into refreshPeriod, so Create(7, 44, 3) gives a screen
    // with menuId 44 and refreshPeriod 3.
    static const MenuClassDescriptor kFirst{7, 0, 0, [](int id, uint32_t argument) -> CMenuItem* {
                                                auto* s = new TestScreen(id);
                                                s->refreshPeriod = uint8_t(argument);
                                                return s;
                                            }};
    static const MenuClassDescriptor kSecond{
        7, 0, 0, [](int, uint32_t) -> CMenuItem* { return new TestScreen(99); }};
    // Registered with a null factory, so Create(8, ...) returns nullptr even though the type is
    // known.
    static const MenuClassDescriptor kOther{8, 0, 0, nullptr};
    Record() = {};
    // The sink collects debug text into Record().console. It is reset to nullptr at the end so
    // that later tests do not write into this record.
    DebugSetSink([](const char* text) { Record().console += text; });
    // A registry local to this test, separate from class_factory::Registry(), so filling it to
    // capacity touches nothing else.
    ScreenClassRegistry registry;
    EXPECT_EQ(registry.Register(&kFirst), 7u);
    EXPECT_EQ(registry.Register(&kSecond), 7u);
    EXPECT_EQ(Record().console, "class_factory::Register: error duplicate type:7\n");
    EXPECT_EQ(registry.Count(), 2u);
    // The first descriptor of a type creates, with the menu id and the argument.
    CMenuItem* screen = registry.Create(7, 44, 3);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->menuId, 44);
    EXPECT_EQ(screen->refreshPeriod, 3);
    delete screen;
    EXPECT_EQ(registry.Create(9, 1, 0), nullptr);
    EXPECT_EQ(registry.Create(8, 1, 0), nullptr);
    // Full: the type is still returned, nothing is stored.
    while (registry.Count() < ScreenClassRegistry::kCapacity) {
        registry.Register(&kOther);
    }
    static const MenuClassDescriptor kLate{10, 0, 0, nullptr};
    // Once the registry is full, Register still returns the type, but Registered(10) stays false
    // and Count does not grow.
    EXPECT_EQ(registry.Register(&kLate), 10u);
    EXPECT_FALSE(registry.Registered(10));
    EXPECT_EQ(registry.Count(), ScreenClassRegistry::kCapacity);
    DebugSetSink(nullptr);
}

TEST(ScreenClassRegistryTest, EveryClassOfTheBuildTableIsRegistered) {
    // Every class type in the build table and every test type must be in the global registry, or
    // the build would skip that screen.
    for (const MenuBuildRow& row : MenuBuildTable()) {
        EXPECT_TRUE(class_factory::Registry().Registered(row.classType))
            << "class type " << row.classType << " of menu " << row.menuId;
    }
    for (uint32_t type : {kRecording, kTextEntry, kRightKey, kBitmap}) {
        EXPECT_TRUE(class_factory::Registry().Registered(type)) << type;
    }
}

TEST_F(ScreenFrameworkTest, TheBuildSkipsWhatCannotBeBuiltAndStopsWhenFull) {
    // One screen is built per row. The first row (1) becomes the start screen, while the start-up
    // passes leave screen 2 current.
    EXPECT_EQ(M().ScreenCount(), std::size(kMenus));
    EXPECT_EQ(M().StartScreen(), Screen(1));
    EXPECT_EQ(M().CurrentScreen(), Screen(2));
    Record().console.clear();
    // No class is registered for type 4242, so its row is logged and skipped, and the build goes
    // on to append screen 78.
    const MenuBuildRow unknown[] = {{4242, 77}, {kRecording, 78}};
    M().build_menus(unknown, std::size(unknown));
    EXPECT_EQ(Record().console, "build_menus failed to build type:4242, id:77!\n");
    EXPECT_EQ(M().ScreenCount(), std::size(kMenus) + 1);
    EXPECT_EQ(M().Screen(M().ScreenCount() - 1)->menuId, 78);
    // kMaxScreens rows do not fit beside the screens already built. The build stops at kMaxScreens
    // with one storage message, and rows with the same id 500 are not rejected along the way.
    std::vector<MenuBuildRow> many(CLCD_Manager::kMaxScreens, MenuBuildRow{kRecording, 500});
    Record().console.clear();
    M().build_menus(many.data(), many.size());
    EXPECT_EQ(M().ScreenCount(), CLCD_Manager::kMaxScreens);
    EXPECT_EQ(Record().console, "build_menus failed: insufficient storage\n");
}

TEST_F(ScreenFrameworkTest, NavigationEntersLeavesAndRefuses) {
    LogIn(1);
    ASSERT_EQ(M().CurrentScreen(), Screen(3));
    // The edit cursor is shown before the move, to check that entering another screen hides it.
    M().SetEditCursor(true, 4, 9);
    M().keypadRight = 1;
    // GotoMenu returns 1 on success. The calls run in order: leave on the old screen, then Init
    // and enter on the new one, and a full redraw is requested.
    EXPECT_EQ(M().GotoMenu(22, Screen(3)), 1);
    EXPECT_EQ(ScreenLog(), (std::vector<std::string>{"leave 3 to 22", "init 22", "enter 22"}));
    EXPECT_EQ(M().CurrentScreen(), Screen(22));
    EXPECT_FALSE(M().EditCursorShown());
    EXPECT_EQ(M().RedrawLevel(), CMenuItem::kRedrawFull);
    // Screen 22 wants the Right key; the next screen's entry clears the flag.
    EXPECT_EQ(M().keypadRight, 1);
    // Id 0 goes to the parent by the resume key: no Init.
    ScreenLog().clear();
    EXPECT_EQ(M().GotoMenu(0, Screen(22), true), 1);
    EXPECT_EQ(ScreenLog(), (std::vector<std::string>{"leave 22 to 0", "enter 3"}));
    // The resume key is the last key the parent received, and entering screen 3 cleared the
    // Right-key flag set for screen 22.
    EXPECT_EQ(Screen(3)->keys.back(), key::Make(key::kResume));
    EXPECT_EQ(M().keypadRight, 0);
    // Refusals change nothing.
    ScreenLog().clear();
    Record().console.clear();
    // Screen 2 has no parent, so id 0 cannot be resolved and is logged with id 0.
    EXPECT_EQ(M().GotoMenu(0, Screen(2)), 0);
    // Asking for -1 directly is refused without a console line. The 64 that follows is not in the
    // table and is logged.
    EXPECT_EQ(M().GotoMenu(-1, Screen(3)), 0);
    EXPECT_EQ(M().GotoMenu(64, Screen(3)), 0);
    EXPECT_EQ(Record().console,
              "failed to find the desired menu:0!\nfailed to find the desired menu:64!\n");
    EXPECT_TRUE(ScreenLog().empty());
    EXPECT_EQ(M().CurrentScreen(), Screen(3));
    // The run options screen takes the screen the user came from as its parent.
    EXPECT_EQ(M().GotoMenu(23, Screen(21)), 1);
    EXPECT_EQ(Screen(23)->parent, Screen(21));
}

TEST_F(ScreenFrameworkTest, MissingRightsShowTheInsufficientRightsScreen) {
    LogIn(2);
    EXPECT_EQ(M().Rights(), kOperatorRights);
    // The redirect still counts as success and returns 1. The log shows the leave aimed at 211,
    // then Init and enter on -1.
    EXPECT_EQ(M().GotoMenu(211, Screen(3)), 1);
    EXPECT_EQ(M().CurrentScreen(), Screen(-1));
    EXPECT_EQ(Screen(-1)->parent, Screen(3));
    EXPECT_EQ(ScreenLog(), (std::vector<std::string>{"leave 3 to 211", "init -1", "enter -1"}));
    // Escape (keypad key 0), not taken by the screen, returns to where the user was.
    board_.OnThread([&] { M().HandlePanelMessage(0); });
    EXPECT_EQ(M().CurrentScreen(), Screen(3));
    EXPECT_EQ(Screen(3)->keys.back(), key::Make(key::kResume));
    // The administrator enters.
    LogIn(1);
    EXPECT_EQ(M().GotoMenu(211, Screen(3)), 1);
    EXPECT_EQ(M().CurrentScreen(), Screen(211));
}

TEST(ScreenFrameworkRightsTest, WithoutTheInsufficientRightsScreenTheUserStays) {
    constexpr MenuBuildRow kNoRefusal[] = {{kRecording, 2}, {kRecording, 3}, {kRecording, 211}};
    PanelManagerBoard board({kNoRefusal});
    CLCD_Manager& m = board.Manager();
    ScreenOf(m, 211)->requiredRights = kDefaultFontRights;
    board.OnThread([&] { m.ApplyLogin(2); });
    ScreenLog().clear();
    Record().console.clear();
    // The refusal looks up screen -1, which is not built here. GotoMenu returns 0, logs "menu:-1",
    // calls no screen, and leaves the user on 3.
    EXPECT_EQ(m.GotoMenu(211, m.CurrentScreen()), 0);
    EXPECT_EQ(m.CurrentScreen(), ScreenOf(m, 3));
    EXPECT_TRUE(ScreenLog().empty());
    EXPECT_EQ(Record().console, "failed to find the desired menu:-1!\n");
}

TEST_F(ScreenFrameworkTest, LoginLevelsGiveTheirRights) {
    // The rights checked below for level 9 equal the value stored here.
    g_DataBase.Set(dbo::communityNameAccessMask, 0x2001000, kDbSkipValidation, 5);
    struct Level {
        int level;
        uint32_t rights;
    };
    // Levels 4 and 200 are accepted (ApplyLogin returns 1) but get no rights. The list ends with
    // 200 so that the rejected -1 can be seen to leave it in place.
    for (const Level l : {Level{0, 0xFFFFFFFF}, Level{1, 0xFFFFFFFF}, Level{2, kOperatorRights},
                          Level{3, 0xFFFFFFFF}, Level{9, 0x2001000}, Level{4, 0}, Level{200, 0}}) {
        board_.OnThread([&] { EXPECT_EQ(M().ApplyLogin(l.level), 1); });
        EXPECT_EQ(M().Rights(), l.rights) << l.level;
        EXPECT_EQ(M().LoginLevel(), l.level);
    }
    board_.OnThread([&] { EXPECT_EQ(M().ApplyLogin(-1), 0); });
    EXPECT_EQ(M().LoginLevel(), 200);
}

TEST_F(ScreenFrameworkTest, RedrawRequestsKeepTheFullest) {
    struct Case {
        std::vector<int> requests;
        int pending;
    };
    // A request of 1 is never lowered by a later 2, and 0 means nothing is pending. For example,
    // {2, 1} and {1, 2} both leave 1.
    const Case cases[] = {
        {{}, 0}, {{2}, 2}, {{1}, 1}, {{2, 1}, 1}, {{1, 2}, 1}, {{2, 2}, 1},
    };
    for (const Case& c : cases) {
        // Each case starts with the earlier request drawn and cleared, so no case leaks into the
        // next.
        board_.Pass();  // draws what was pending
        ASSERT_EQ(M().RedrawLevel(), 0);
        for (int level : c.requests) {
            M().RequestRedraw(level);
        }
        EXPECT_EQ(M().RedrawLevel(), c.pending) << c.requests.size();
    }
}

TEST_F(ScreenFrameworkTest, TextEntryTakesReplacesAndDeletes) {
    using key::kKeypadFlag;
    using key::kReplaceFlag;
    struct Case {
        const char* before;
        size_t capacity;
        KeyEvent event;
        int used;
        const char* after;
    };
    // The capacity counts the terminator. "ABCD" at capacity 5 is full, so a plain 'E' is refused,
    // while the replace flag overwrites the last character instead. On an empty string, replace
    // appends. Backspace and keypad Left delete, plain Left does not, and codes below 32 are
    // ignored while 0xE9 is stored.
    const Case cases[] = {
        {"ABCD", 5, key::Make('E'), 0, "ABCD"},
        {"ABCD", 5, key::Make('E', kReplaceFlag), 1, "ABCE"},
        {"ABC", 5, key::Make('D'), 1, "ABCD"},
        {"", 5, key::Make('2', kKeypadFlag | kReplaceFlag), 1, "2"},
        {"", 1, key::Make('2', kReplaceFlag), 0, ""},
        {"", 1, key::Make('2'), 0, ""},
        {"AB", 5, key::Make(key::kBackspace), 1, "A"},
        {"AB", 5, key::Make(key::kLeft, kKeypadFlag), 1, "A"},
        {"AB", 5, key::Make(key::kLeft), 0, "AB"},
        {"", 5, key::Make(key::kBackspace), 0, ""},
        {"AB", 5, key::Make(key::kEnter, kKeypadFlag), 0, "AB"},
        {"AB", 5, key::Make(31), 0, "AB"},
        {"AB", 5, key::Make(0xE9), 1, "AB\xE9"},
        {"AB", 5, key::Make(key::kF1), 0, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.event));
        // The buffer is larger than every capacity in the table, so only the capacity argument
        // limits the text.
        char text[8] = {};
        std::strcpy(text, c.before);
        board_.Pass();
        // A typed character advances multiTapIndex from 3 to 4. Deletions and refused keys leave
        // it at 3.
        M().multiTapIndex = 3;
        EXPECT_EQ(M().EditText(text, c.capacity, &c.event), c.used);
        EXPECT_STREQ(text, c.after);
        EXPECT_EQ(M().RedrawLevel(), c.used ? CMenuItem::kRedrawPartial : 0);
        const bool typed = c.used && !key::Deletes(c.event);
        EXPECT_EQ(M().multiTapIndex, typed ? 4 : 3);
    }
    // With a null text and a null event, EditText uses nothing.
    EXPECT_EQ(M().EditText(nullptr, 5, nullptr), 0);
}

TEST_F(ScreenFrameworkTest, NumberEntryAppendsWrapsAndDeletes) {
    struct Case {
        uint32_t before;
        uint32_t maximum;
        bool wrap;
        uint16_t code;
        int used;
        uint32_t after;
        bool redraw;
    };
    // With wrap, a digit that takes the value past the maximum drops the leading digits: 25 and
    // '6' gives 256, which is above 255, so the result is 56; 1234 and '5' with maximum 99 gives
    // 45. Without wrap, the key is still used but the value stays and no redraw is asked for.
    // Backspace drops the last digit (123 becomes 12) and asks for a redraw even on 0.
    const Case cases[] = {
        {25, 255, true, '6', 1, 56, true},
        {25, 255, false, '6', 1, 25, false},
        {25, 255, false, '5', 1, 255, true},
        {429496729, 0, false, '1', 1, 429496729, false},
        {42949672, 0, false, '9', 1, 429496729, true},
        {1234, 99, true, '5', 1, 45, true},
        {9, 9, true, '7', 1, 7, true},
        {0, 1000000000, true, '7', 1, 7, true},
        {429496729, 1000000000, true, '9', 1, 429496729, false},
        {429496729, 1000000000, true, '5', 1, 4294967295u, true},
        {123, 0, false, key::kBackspace, 1, 12, true},
        {0, 0, false, key::kBackspace, 1, 0, true},
        {12, 0, false, 'x', 0, 12, false},
        {12, 0, false, key::kEnter, 0, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.code));
        board_.Pass();
        uint32_t value = c.before;
        const KeyEvent event = key::Make(c.code);
        EXPECT_EQ(M().EditNumber(&value, c.maximum, &event, c.wrap), c.used);
        EXPECT_EQ(value, c.after);
        EXPECT_EQ(M().RedrawLevel(), c.redraw ? CMenuItem::kRedrawPartial : 0);
    }
    // With a null value and a null event, EditNumber uses nothing.
    EXPECT_EQ(M().EditNumber(nullptr, 0, nullptr, false), 0);
}

TEST_F(ScreenFrameworkTest, FieldsAreDrawnWithTheCursorPlaced) {
    struct Case {
        const char* name;
        std::function<void(CLCD_Manager&)> draw;
        int row;
        std::string shown;  // from column 5
        int cursorColumn;   // 0: left where it was
    };
    // Fields start at column 5, which is index 4 of a model row. A number field of width 16, or a
    // text box of width 0, draws nothing and leaves the cursor where it was.
    const Case cases[] = {
        {"number 0", [](CLCD_Manager& m) { m.DrawNumber(3, 5, 0, 4, true); }, 3, "0   ", 5},
        {"number 12", [](CLCD_Manager& m) { m.DrawNumber(3, 5, 12, 4, true); }, 3, "12  ", 7},
        {"number too wide a field", [](CLCD_Manager& m) { m.DrawNumber(3, 5, 12, 16, true); }, 3,
         "    ", 0},
        {"text box of width 0", [](CLCD_Manager& m) { m.DrawTextBox(3, 5, "A", 0, 2, true); }, 3,
         "    ", 0},
        {"decimal before the point",
         [](CLCD_Manager& m) { m.DrawDecimal(4, 5, 12, 3, 0, 2, false, true); }, 4, "12 .  ", 7},
        {"decimal without integer digits",
         [](CLCD_Manager& m) { m.DrawDecimal(4, 5, 0, 0, 0, 2, false, true); }, 4, " . ", 5},
        {"decimal after the point",
         [](CLCD_Manager& m) { m.DrawDecimal(4, 5, 12, 3, 5, 2, true, true); }, 4, "12.05 ", 10},
        {"decimal no fraction digits",
         [](CLCD_Manager& m) { m.DrawDecimal(4, 5, 12, 3, 0, 0, true, true); }, 4, "12. ", 8},
        {"decimal beyond six fraction digits",
         [](CLCD_Manager& m) { m.DrawDecimal(4, 5, 1, 1, 5, 7, true, true); }, 4, "1.5      ", 8},
        {"text box over two rows",
         [](CLCD_Manager& m) { m.DrawTextBox(5, 5, "HELLO WORLD", 6, 2, true); }, 5, "HELLO ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full redraw and a pass clear what the previous case drew before this case draws.
        M().RequestRedraw(CMenuItem::kRedrawFull);
        board_.Pass();
        // The cursor is parked at (1, 1) first. Cases with a cursorColumn of 0 do not check it.
        M().SetEditCursor(true, 1, 1);
        board_.OnThread([&] { c.draw(M()); });
        // Two ticks let the drawn field reach the display model before it is read.
        board_.Advance(2);
        EXPECT_EQ(board_.Model().Row(c.row).substr(4, c.shown.size()), c.shown);
        if (c.cursorColumn != 0) {
            EXPECT_EQ(M().EditCursorRow(), c.row);
            EXPECT_EQ(M().EditCursorColumn(), c.cursorColumn);
        }
    }
    // The text box: the second row holds the rest, the cursor after the last character.
    EXPECT_EQ(board_.Model().Row(6).substr(4, 6), "WORLD ");
    EXPECT_EQ(M().EditCursorRow(), 6);
    EXPECT_EQ(M().EditCursorColumn(), 10);
}

}  // namespace

}  // namespace
}  // namespace screen_framework_test
