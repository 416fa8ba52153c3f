// The four screen bases on small concrete screens, driven by keypad keys through the manager
// and read back from the simulated panel's text rows: the list of sub-screens (paging,
// availability, "NO MENUS AVAILABLE", footers, the child limit), the choice list (paging,
// numbering, selection and the return with the resume key), the number entry (editing,
// "INVALID ENTRY" for 2 seconds, saving) and the address entry (octet steps, Backspace across
// octets, Enter, the lock).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/framework/class_factory.h"
#include "panel/framework/menu_item_ex.h"
#include "panel/framework/simple_ip_addr_base.h"
#include "panel/framework/simple_menu_base.h"
#include "panel/framework/simple_number_entry.h"
#include "panel/tests/panel_tree_board.h"
#include "panel/tests/test_screens.h"

namespace screen_bases_test {
namespace {

namespace {

using panel_test::kRecording;
using panel_test::PanelManagerBoard;
using panel_test::Record;

// The three classes 910 to 912 are this file's own screens, registered below. The two classes 142
// and 140 come from the tree as they are, and List() expects a CLCD_MenuItemEx from 142.
constexpr uint32_t kChoiceClass = 910;
constexpr uint32_t kNumberClass = 911;
constexpr uint32_t kAddressClass = 912;
constexpr uint32_t kListClass = 142;
constexpr uint32_t kRightsClass = 140;

constexpr int kHome = 200;  // the screen the others are entered from
// The list has seven children, so it fills one page of six lines and leaves the seventh alone on a
// second page.
constexpr int kList = 300;  // children 301..307
constexpr int kEmptyList = 308;
constexpr int kChoices = 310;
constexpr int kNumber = 320;
constexpr int kAddress = 330;
constexpr int kTarget = 340;

const char* const kChildTitles[] = {"FIRST", "SECOND", "THIRD",  "FOURTH",
                                    "FIFTH", "SIXTH",  "SEVENTH"};

// Thirteen entries with values 100 to 112 fill pages of six, six and one. Only the thirteenth
// entry has a target. The entries point into texts through c_str(), so both arrays live as long as
// the screen.
class ChoiceScreen : public CLCD_SimpleMenuBase {
public:
    explicit ChoiceScreen(int id) : CLCD_SimpleMenuBase(id) {
        for (int i = 0; i < 13; ++i) {
            texts[i] = "CHOICE " + std::to_string(i + 1);
            entries[i].value = uint32_t(100 + i);
            entries[i].english = texts[i].c_str();
            entries[i].french = texts[i].c_str();
            AddEntry(&entries[i]);
        }
        entries[12].target = kTarget;
    }
    // Records each value picked, so the tests can see which entry a digit chose, in what order,
    // and whether it picked nothing.
    void OnSelect(PanelHost*, const SimpleMenuEntry* entry) override {
        selected.push_back(entry->value);
    }
    std::string texts[13];
    SimpleMenuEntry entries[13];
    std::vector<uint32_t> selected;
};

class NumberScreen : public CLCD_SimpleNumberEntry {
public:
    explicit NumberScreen(int id) : CLCD_SimpleNumberEntry(id) {}
    uint32_t Load(PanelHost*) override { return stored; }
    void Save(PanelHost*) override { saved.push_back(value); }
    // Values up to 500 pass the check. Typing 1234 fails it, which shows the invalid-entry
    // message.
    int Validate(PanelHost*) override { return value <= 500 ? 1 : 0; }
    uint32_t stored = 0;
    std::vector<uint32_t> saved;
};

// Load hands the stored address and the lock flag to the base for the next opening. Store records
// the address and the changed flag the base passes to it.
class AddressScreen : public CLCD_SimpleIPAddrBase {
public:
    explicit AddressScreen(int id) : CLCD_SimpleIPAddrBase(id) {}
    void Load(PanelHost*) override {
        currentAddress = stored;
        locked = lockedNext;
    }
    void Store(PanelHost*) override { stores.push_back({newAddress, changed}); }
    uint32_t stored = 0x0A000201;  // 10.0.2.1
    uint8_t lockedNext = 0;
    std::vector<std::pair<uint32_t, uint8_t>> stores;
};

// The second factory argument is ignored; each screen needs only its menu id.
template <class Screen>
CMenuItem* Make(int id, uint32_t) {
    return new Screen(id);
}

const MenuClassDescriptor kClasses[] = {
    {kChoiceClass, 0, 0, &Make<ChoiceScreen>},
    {kNumberClass, 0, 0, &Make<NumberScreen>},
    {kAddressClass, 0, 0, &Make<AddressScreen>},
};
// Registration runs during static initialisation, so the classes are known before any fixture
// builds its tree from kMenus.
[[maybe_unused]] const bool kRegistered = [] {
    for (const MenuClassDescriptor& c : kClasses) {
        class_factory::Register(&c);
    }
    return true;
}();

// Pairs of class and menu id the board builds its tree from. The children 301 to 307 and kTarget
// are recording screens, so opening them changes the current screen to a known id.
constexpr MenuBuildRow kMenus[] = {
    {kRecording, 1},          {kRecording, 2},         {kRecording, kHome},
    {kListClass, kList},      {kRecording, 301},       {kRecording, 302},
    {kRecording, 303},        {kRecording, 304},       {kRecording, 305},
    {kRecording, 306},        {kRecording, 307},       {kListClass, kEmptyList},
    {kChoiceClass, kChoices}, {kNumberClass, kNumber}, {kAddressClass, kAddress},
    {kRecording, kTarget},    {kRightsClass, -1},
};

class ScreenBasesTest : public ::testing::Test {
protected:
    // The start passes run first, so the menus exist before they are found. kEmptyList gets only
    // child 301, so closing 301 to the user leaves it with nothing to offer.
    ScreenBasesTest() {
        board_.Pass(panel_test::PanelTreeBoard::kStartPasses);
        auto* list = List(kList);
        for (int i = 0; i < 7; ++i) {
            CMenuItem* child = M().FindMenu(301 + i);
            child->englishTitle = kChildTitles[i];
            list->AddMenu(child);
        }
        list->parent = M().FindMenu(kHome);
        List(kEmptyList)->AddMenu(M().FindMenu(301));
        for (int id : {kChoices, kNumber, kAddress, kEmptyList}) {
            M().FindMenu(id)->parent = M().FindMenu(kHome);
        }
        M().FindMenu(kChoices)->englishTitle = "CHOICES";
        M().FindMenu(kNumber)->englishTitle = "NUMBER";
        M().FindMenu(kAddress)->englishTitle = "ADDRESS";
        board_.OnThread([&] { M().ApplyLogin(1); });
    }
    CLCD_Manager& M() { return board_.Manager(); }
    CLCD_MenuItemEx* List(int id) { return dynamic_cast<CLCD_MenuItemEx*>(M().FindMenu(id)); }
    template <class Screen>
    Screen* Get(int id) {
        return dynamic_cast<Screen*>(M().FindMenu(id));
    }
    // Opens the screen from kHome on the board's thread. The following pass draws it before any
    // row is read.
    void Enter(int id) {
        board_.OnThread([&] { M().GotoMenu(id, M().FindMenu(kHome)); });
        board_.Pass();
    }
    // Splits the labels on blanks and gives one press and one pass per label. The loop runs once
    // past the end to send the last label, and repeated blanks send nothing. For example, "down 2"
    // becomes press down, pass, press 2, pass.
    void Press(const std::string& labels) {
        std::string label;
        for (size_t i = 0; i <= labels.size(); ++i) {
            if (i == labels.size() || labels[i] == ' ') {
                if (!label.empty()) {
                    commands_.Execute("press " + label);
                    board_.Pass();
                }
                label.clear();
            } else {
                label += labels[i];
            }
        }
    }
    void Key(const std::string& name) {
        commands_.Execute("key " + name);
        board_.Pass();
    }
    // Trailing blanks are cut. A blank row gives npos, which plus one wraps to 0, so the row reads
    // as "".
    std::string Row(int row) {
        std::string text = board_.Model().Row(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // A text centred by the panel's writer, as the row reads (without trailing blanks).
    static std::string Centred(const std::string& text) {
        // Puts (42 - size) / 2 - 1 blanks before the text. For "INVALID ENTRY", 13 characters,
        // that is 29 / 2 - 1 = 13 blanks.
        return std::string((42 - text.size()) / 2 - 1, ' ') + text;
    }
    // Rows 2 to 7 are the six numbered lines of a list page.
    std::vector<std::string> ListRows() {
        std::vector<std::string> rows;
        for (int row = 2; row <= 7; ++row) {
            rows.push_back(Row(row));
        }
        return rows;
    }
    int Current() { return M().CurrentScreen()->menuId; }

    PanelManagerBoard board_{{kMenus}};
    sim::PanelCommands commands_{board_.Model(), ""};
};

using Rows = std::vector<std::string>;

// "up 7" shows that Up on page 0 and a digit with no line drawn both change nothing. After "down
// 2" the page stays at 1, because Down on the last page does nothing and 2 has no line there.
TEST_F(ScreenBasesTest, ListPagesItsAvailableChildren) {
    Enter(kList);
    EXPECT_EQ(ListRows(),
              (Rows{"1) FIRST", "2) SECOND", "3) THIRD", "4) FOURTH", "5) FIFTH", "6) SIXTH"}));
    // Up on the first page and digits beyond the drawn lines change nothing.
    Press("up 7");
    EXPECT_EQ(Current(), kList);
    EXPECT_EQ(List(kList)->Page(), 0);
    Press("down");
    EXPECT_EQ(ListRows(), (Rows{"1) SEVENTH", "", "", "", "", ""}));
    Press("down 2");
    EXPECT_EQ(List(kList)->Page(), 1);
    EXPECT_EQ(Current(), kList);
    // '1' on the second page opens the seventh child; Escape returns to the same page.
    Press("1");
    EXPECT_EQ(Current(), 307);
    Press("esc");
    EXPECT_EQ(Current(), kList);
    EXPECT_EQ(Row(2), "1) SEVENTH");
    Key("Home");
    EXPECT_EQ(Row(2), "1) FIRST");
    Key("End");
    EXPECT_EQ(Row(2), "1) SEVENTH");
    Key("PgUp");
    Press("3");
    EXPECT_EQ(Current(), 303);
    // Opening a child from the list makes the list its parent, so Escape comes back to it.
    EXPECT_EQ(M().FindMenu(303)->parent, List(kList));
}

// With 302 closed to login 2, the lines are numbered again without a gap. "2" therefore opens 303,
// the third child.
TEST_F(ScreenBasesTest, ListShowsOnlyWhatTheUserMayOpen) {
    M().FindMenu(302)->requiredRights = 0x40000000;
    board_.OnThread([&] { M().ApplyLogin(2); });
    Enter(kList);
    EXPECT_EQ(ListRows(),
              (Rows{"1) FIRST", "2) THIRD", "3) FOURTH", "4) FIFTH", "5) SIXTH", "6) SEVENTH"}));
    Press("2");
    EXPECT_EQ(Current(), 303);
    // A list whose children are all closed to the user offers none and is closed itself.
    M().FindMenu(301)->requiredRights = 0x40000000;
    Enter(kEmptyList);
    EXPECT_EQ(ListRows(), (Rows{"1) NO MENUS AVAILABLE", "", "", "", "", ""}));
    Press("1");
    EXPECT_EQ(Current(), kEmptyList);
    EXPECT_FALSE(List(kEmptyList)->IsAvailable(&M()));
    // A child that opens up shows at the next pass.
    M().FindMenu(301)->requiredRights = 0;
    board_.Pass();
    EXPECT_EQ(Row(2), "1) FIRST");
}

TEST_F(ScreenBasesTest, ListFooterAndChildLimit) {
    List(kList)->footerEnglish = "* = REQUIRES REBOOT";
    Enter(kList);
    // The footer is read untrimmed from row 8: 10 blanks, 19 characters and 11 blanks make 40
    // columns, which matches Centred for 19 characters.
    EXPECT_EQ(board_.Model().Row(8),
              std::string(10, ' ') + "* = REQUIRES REBOOT" + std::string(11, ' '));
    // The console is cleared, so only the two failures below are compared.
    Record().console.clear();
    auto* list = List(kEmptyList);
    // A null child is refused with 0 and logs the first message. Adding the same child again is
    // accepted until kMaxChildren is reached, and the next child is refused with the second
    // message.
    EXPECT_EQ(list->AddMenu(nullptr), 0);
    while (list->ChildCount() < CLCD_MenuItemEx::kMaxChildren) {
        EXPECT_EQ(list->AddMenu(M().FindMenu(301)), 1);
    }
    EXPECT_EQ(list->AddMenu(M().FindMenu(302)), 0);
    EXPECT_EQ(Record().console,
              "Error: Add LCD menu Failure,  1 pointer = NULL\n"
              "Error: Add LCD Menu Failure, 30 selection, MAX_SUBMENUSIZE) = 30\n");
}

TEST_F(ScreenBasesTest, ChoiceListPagesNumbersAndSelects) {
    struct Case {
        uint8_t continuous;
        const char* lastPageFirstRow;
    };
    // With numbering per page, the thirteenth choice reads as 1 on page 2. With continuous
    // numbering it reads as 13, and the first line of page 1 reads as 7.
    for (const Case& c : {Case{0, "1) CHOICE 13"}, Case{1, "13) CHOICE 13"}}) {
        SCOPED_TRACE(c.lastPageFirstRow);
        auto* screen = Get<ChoiceScreen>(kChoices);
        screen->continuousNumbering = c.continuous;
        Enter(kChoices);
        EXPECT_EQ(Row(2), "1) CHOICE 1");
        Key("End");
        EXPECT_EQ(screen->Page(), 2);
        EXPECT_EQ(ListRows(), (Rows{c.lastPageFirstRow, "", "", "", "", ""}));
        // Down on the last page and digits past the drawn entries do nothing.
        Press("down 2");
        EXPECT_EQ(screen->Page(), 2);
        EXPECT_TRUE(screen->selected.empty());
        Press("up");
        EXPECT_EQ(Row(2), c.continuous ? "7) CHOICE 7" : "1) CHOICE 7");
    }
}

TEST_F(ScreenBasesTest, ChoiceWithoutTargetReturnsToTheParentKeepingItsPage) {
    auto* screen = Get<ChoiceScreen>(kChoices);
    screen->parent = List(kList);
    board_.OnThread([&] { M().GotoMenu(kList, M().FindMenu(kHome)); });
    board_.Pass();
    Press("down");
    board_.OnThread([&] { M().GotoMenu(kChoices, List(kList)); });
    board_.Pass();
    // On page 1, which holds choices 7 to 12, "2" picks index 7, value 107. Since that entry has
    // no target, the screen returns to the list, which is still on its second page.
    Press("down 2");
    EXPECT_EQ(screen->selected, (std::vector<uint32_t>{107}));
    EXPECT_EQ(screen->SelectedIndex(), 7u);
    EXPECT_EQ(Current(), kList);
    EXPECT_EQ(Row(2), "1) SEVENTH");
    // A choice with a target goes there; with navigation off the screen stays.
    board_.OnThread([&] { M().GotoMenu(kChoices, List(kList)); });
    Key("End");
    // "1" on the last page picks the thirteenth entry, value 112, which goes to kTarget. With
    // navigation off, "4" on page 0 records 103 and stays on the screen.
    Press("1");
    EXPECT_EQ(Current(), kTarget);
    screen->navigateOnSelect = 0;
    board_.OnThread([&] { M().GotoMenu(kChoices, List(kList)); });
    board_.Pass();
    Press("4");
    EXPECT_EQ(Current(), kChoices);
    EXPECT_EQ(screen->selected, (std::vector<uint32_t>{107, 112, 103}));
}

TEST_F(ScreenBasesTest, NumberEntryEditsValidatesAndSaves) {
    auto* screen = Get<NumberScreen>(kNumber);
    Enter(kNumber);
    EXPECT_EQ(Row(1).find("NUMBER") != std::string::npos, true);
    EXPECT_EQ(Row(2), Centred("RESTRICTIONS:NONE"));
    EXPECT_EQ(Row(4), "         VALUE: 0");
    // The cursor sits at column 17 plus the digits shown, and a value of 0 counts as no digits: 0
    // gives 17 and 123 gives 20.
    EXPECT_EQ(M().EditCursorColumn(), 17);
    Press("1 2 3");
    EXPECT_EQ(Row(4), "         VALUE: 123");
    EXPECT_EQ(M().EditCursorColumn(), 20);
    Key("Backspace");
    EXPECT_EQ(Row(4), "         VALUE: 12");
    // Over the validation: "INVALID ENTRY" until 4 passes have gone, nothing saved.
    Press("3 4 enter");
    EXPECT_EQ(Row(6), Centred("INVALID ENTRY"));
    EXPECT_TRUE(screen->saved.empty());
    board_.Pass(3);
    EXPECT_EQ(Row(6), Centred("INVALID ENTRY"));
    board_.Pass(2);
    EXPECT_EQ(Row(6), "");
    // Left deletes the last digit: 1234, then 123, then 12. Twelve is within range, so Enter saves
    // it and returns to kHome.
    Press("left left enter");
    EXPECT_EQ(screen->saved, (std::vector<uint32_t>{12}));
    EXPECT_EQ(Current(), kHome);
}

// The screen opens with the stored value: Enter alone leaves without saving, the first digit
// replaces the value, Backspace edits it; a value typed back to the stored one saves nothing.
TEST_F(ScreenBasesTest, NumberEntryOpensWithTheStoredValue) {
    struct Case {
        uint32_t stored;
        const char* keys;
        std::vector<uint32_t> saved;
    };
    // A value typed back to the stored one saves nothing, while 0 typed over 250 is saved. Left on
    // 250 gives 25, and 5 then gives 255.
    const Case cases[] = {
        {250, "enter", {}},
        {250, "7 enter", {7}},
        {250, "0 enter", {0}},
        {250, "left enter", {25}},
        {250, "left 5 enter", {255}},
        {250, "2 5 0 enter", {}},
        {0, "enter", {}},
        {0, "4 enter", {4}},
        // Out of the screen's range, and kept as it is.
        {600, "enter", {}},
    };
    auto* screen = Get<NumberScreen>(kNumber);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + ": " + c.keys);
        screen->stored = c.stored;
        screen->saved.clear();
        Enter(kNumber);
        const std::string shown = std::to_string(c.stored);
        EXPECT_EQ(Row(4), "         VALUE: " + shown);
        // Following the rule at the first test: 250 gives 17 + 3 = 20, and 0 gives 17 + 1 - 1 =
        // 17.
        EXPECT_EQ(M().EditCursorColumn(), 17 + int(shown.size()) - (c.stored == 0 ? 1 : 0));
        Press(c.keys);
        EXPECT_EQ(screen->saved, c.saved);
        EXPECT_EQ(Current(), kHome);
        EXPECT_EQ(Row(6), "");
    }
}

TEST_F(ScreenBasesTest, AddressEntryStepsThroughItsOctets) {
    struct Case {
        const char* keys;
        std::vector<uint32_t> octets;
        uint8_t index;
        uint32_t digits;  // of the current octet
    };
    // The octets open with the stored 10.0.2.1; a digit replaces the octet it is typed into.
    const Case cases[] = {
        {"", {10, 0, 2, 1}, 0, 2},
        {"1 9 2", {192, 0, 2, 1}, 1, 0},
        {"2 6", {26, 0, 2, 1}, 1, 0},
        {"2 5 5", {255, 0, 2, 1}, 1, 0},
        {"2 5 9", {25, 0, 2, 1}, 1, 0},
        {"1 0 0 left", {10, 0, 2, 1}, 0, 2},
        {"1 0 0 left left left left", {0, 0, 2, 1}, 0, 0},
        {"1 9 2 1 left left", {19, 0, 2, 1}, 0, 2},
        {"1 right 2 right right 3 right", {1, 2, 2, 3}, 3, 1},
        {"right right 7", {10, 0, 7, 1}, 2, 1},
        // Backspace edits a stored octet: the digits after it are appended.
        {"left 5", {15, 0, 2, 1}, 0, 2},
        {"right right right left", {10, 0, 2, 0}, 3, 0},
        {"2 5 5 2 5 5 2 5 5 2 5 5 9", {255, 255, 255, 255}, 3, 3},
    };
    auto* screen = Get<AddressScreen>(kAddress);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Enter(kAddress);
        Press(c.keys);
        EXPECT_EQ((std::vector<uint32_t>{screen->Octet(0), screen->Octet(1), screen->Octet(2),
                                         screen->Octet(3)}),
                  c.octets);
        EXPECT_EQ(screen->OctetIndex(), c.index);
        EXPECT_EQ(screen->DigitCount(c.index), c.digits);
        // Each octet takes four columns from column 15. Index 1 with no digits, after "1 9 2",
        // puts the cursor at 19.
        EXPECT_EQ(M().EditCursorColumn(), 15 + 4 * c.index + int(c.digits));
    }
    Enter(kAddress);
    Press("1 9 2 1 6 8 1 right 4 2");
    EXPECT_EQ(Row(2), Centred("CURRENT:10.0.2.1"));
    // Each octet is padded to three columns before its dot, from column 14, so 1 reads as "1  ".
    EXPECT_EQ(Row(4), "              192.168.1  .42");
    Press("enter");
    EXPECT_EQ(Current(), kHome);
    ASSERT_EQ(screen->stores.size(), 1u);
    EXPECT_EQ(screen->stores[0], (std::pair<uint32_t, uint8_t>{0xC0A8012A, 1}));
    // Enter on the octets of the stored address, typed or as opened, stores it unchanged.
    Enter(kAddress);
    Press("1 0 right 0 right 2 right 1 enter");
    ASSERT_EQ(screen->stores.size(), 2u);
    EXPECT_EQ(screen->stores[1], (std::pair<uint32_t, uint8_t>{0x0A000201, 0}));
    Enter(kAddress);
    EXPECT_EQ(Row(4), "              10 .0  .2  .1");
    Press("enter");
    ASSERT_EQ(screen->stores.size(), 3u);
    EXPECT_EQ(screen->stores[2], (std::pair<uint32_t, uint8_t>{0x0A000201, 0}));
}

// A locked screen shows why on rows 4 and 6. It takes no digit or Enter: octet 0 stays 10 and
// nothing is stored, and only Escape leaves.
TEST_F(ScreenBasesTest, LockedAddressExplainsItselfAndTakesNoKey) {
    auto* screen = Get<AddressScreen>(kAddress);
    screen->lockedNext = 1;
    Enter(kAddress);
    EXPECT_EQ(Row(4), Centred("UNABLE TO MODIFY DUE TO ETHERNET MODE"));
    EXPECT_EQ(Row(6), Centred("(PRESS ESC TO CONTINUE)"));
    Press("1 2 enter");
    EXPECT_EQ(screen->Octet(0), 10u);
    EXPECT_TRUE(screen->stores.empty());
    Press("esc");
    EXPECT_EQ(Current(), kHome);
}

}  // namespace

}  // namespace
}  // namespace screen_bases_test
