// The wizard base on a small concrete wizard driven by keypad and keyboard keys through the
// manager, read back from the simulated panel: the restriction checks (tables), number, decimal,
// text, choice and embedded-screen items, acceptance and the walk back along the path taken,
// next-item hooks, Commit and the return to the parent, taken choices, choice pages, numbering
// styles and the 110-item and 110-choice bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/framework/class_factory.h"
#include "panel/framework/simple_wizard_base.h"
#include "panel/framework/simple_wizard_base_menu.h"
#include "panel/framework/wizard_restrictions.h"
#include "panel/tests/panel_tree_board.h"
#include "panel/tests/test_screens.h"

namespace wizard_base_test {
namespace {

namespace {

using panel_test::kRecording;
using panel_test::PanelManagerBoard;
using panel_test::Record;

// The class id that kMenus names for the wizard. It is registered below so the menu build can
// create it.
constexpr uint32_t kWizardClass = 920;
constexpr int kHome = 200;
constexpr int kWizard = 400;

// Embedded and Wizard both write here. The fixture clears it after setup and after each Enter, so
// a test sees only what its own keys caused.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// An embedded screen: '1' done, '2' leave, '3' stays; other keys not taken.
class Embedded : public CLCD_SimpleWizardBaseMenu {
public:
    // '1' and '2' become outcomes 1 and 2 through k - '0', and '3' becomes kStay. Returning 0
    // leaves the key to the wizard, which is how Esc still walks back from this item.
    int HandleKey(PanelHost*, KeyEvent* event) override {
        const uint16_t k = key::Code(*event);
        if (k < '1' || k > '3') {
            return 0;
        }
        item.outcome = uint8_t(k == '3' ? WizardItem::kStay : k - '0');
        return 1;
    }
    void Draw(PanelHost*, CLCD* device, int level) override {
        if (level == kRedrawFull) {
            device->PrintLine(1, CLCD::kCentred, "EMBEDDED");
        }
    }
    void OnEnter(PanelHost* manager) override {
        Log().push_back("enter embedded");
        CLCD_SimpleWizardBaseMenu::OnEnter(manager);
    }
};

// Counts Commit calls and logs item entries and leaves. Each hook still calls the base, so the
// base's item handling runs unchanged.
class Wizard : public CLCD_SimpleWizardBase {
public:
    explicit Wizard(int id) : CLCD_SimpleWizardBase(id) {}
    void Commit(PanelHost*) override { ++commits; }
    void OnItemEnter(PanelHost* manager, WizardItem* item) override {
        Log().push_back("enter " + std::to_string(item->index));
        CLCD_SimpleWizardBase::OnItemEnter(manager, item);
    }
    void OnItemLeave(PanelHost* manager, WizardItem* item) override {
        Log().push_back("leave " + std::to_string(item->index));
        CLCD_SimpleWizardBase::OnItemLeave(manager, item);
    }
    int commits = 0;
};

CMenuItem* MakeWizard(int id, uint32_t) {
    return new Wizard(id);
}
const MenuClassDescriptor kWizardDescriptor{kWizardClass, 0, 0, &MakeWizard};
// The call registers the class during static initialisation. The stored result only forces that
// call.
[[maybe_unused]] const uint32_t kRegistered = class_factory::Register(&kWizardDescriptor);

// Recording screens with ids 1, 2 and kHome, and the wizard class at kWizard, so the wizard has a
// home screen to return to.
constexpr MenuBuildRow kMenus[] = {
    {kRecording, 1}, {kRecording, 2}, {kRecording, kHome}, {kWizardClass, kWizard}, {140, -1}};

// A number item as the tests add them.
struct NumberItem : WizardItem {
    // Both language slots get the same name. The restriction is stored as given, so nullptr means
    // no check, as the CheckNumber table shows.
    explicit NumberItem(const char* expression, const char* name = "VALUE") : WizardItem(kNumber) {
        title = {"NUMBER", "NOMBRE"};
        label = {name, name};
        footer = {"PRESS ENTER", "APPUYER SUR ENTER"};
        restriction = expression;
    }
};

class WizardBaseTest : public ::testing::Test {
protected:
    // Runs the start-up passes first so that the start screen is finished. The parent is set to
    // kHome so that leaving the wizard lands there. The login runs on the board's thread, and the
    // log is cleared last so the setup leaves nothing in it.
    explicit WizardBaseTest(uint32_t language = 0) : board_({kMenus, language}) {
        board_.Pass(panel_test::PanelTreeBoard::kStartPasses);
        W()->parent = M().FindMenu(kHome);
        board_.OnThread([&] { M().ApplyLogin(1); });
        Log().clear();
    }
    CLCD_Manager& M() { return board_.Manager(); }
    Wizard* W() { return dynamic_cast<Wizard*>(M().FindMenu(kWizard)); }
    // An ASSERT in a helper returns only from the helper, so the test goes on after a refused
    // AddItem and fails later.
    void Add(WizardItem& item) { ASSERT_EQ(W()->AddItem(&item), 1); }
    void Enter() {
        // kHome is passed as the screen being left. One Pass lets the manager carry out the switch
        // and draw the first item.
        board_.OnThread([&] { M().GotoMenu(kWizard, M().FindMenu(kHome)); });
        board_.Pass();
        Log().clear();
    }
    // Keypad keys by label, each in its own pass.
    void Press(const std::string& labels) {
        // Splits on single spaces. The end > at check skips the empty pieces that doubled or
        // trailing spaces produce. For "9 enter" it runs "press 9", then a pass, then "press
        // enter", then a pass.
        size_t at = 0;
        while (at < labels.size()) {
            size_t end = labels.find(' ', at);
            end = end == std::string::npos ? labels.size() : end;
            if (end > at) {
                commands_.Execute("press " + labels.substr(at, end - at));
                board_.Pass();
            }
            at = end + 1;
        }
    }
    void Key(const std::string& name) {
        commands_.Execute("key " + name);
        board_.Pass();
    }
    // One character per pass, so each is handled before the next arrives.
    void Type(const std::string& text) {
        for (char c : text) {
            commands_.Execute(std::string("type ") + c);
            board_.Pass();
        }
    }
    // Trims blanks at both ends of the simulated row. An all-blank row gives "", and "   VALUE:0
    // " gives "VALUE:0".
    std::string Row(int row) {
        const std::string text = board_.Model().Row(row);
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos
                   ? ""
                   : text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    bool Lit(int x, int y) { return board_.Model().Screen().Pixel(x, y); }
    int Current() { return M().CurrentScreen()->menuId; }

    PanelManagerBoard board_;
    sim::PanelCommands commands_{board_.Model(), ""};
};

class FrenchWizardTest : public WizardBaseTest {
protected:
    // Language index 2, under which the test below expects the French texts.
    FrenchWizardTest() : WizardBaseTest(2) {}
};

// Number restrictions are comma-separated <, > and = terms. = terms accept any listed value, and a
// later term of the same kind replaces an earlier one. So "<5,<100" with 50 passes and "<100,<5"
// fails.
TEST(WizardRestrictions, NumberTerms) {
    struct Case {
        const char* expression;
        uint32_t value;
        bool valid;
    } const cases[] = {
        {">0,<9", 0, false},
        {">0,<9", 9, false},
        {">0,<9", 8, true},
        {">0,<9", 1, true},
        {"<65536", 65535, true},
        {"<65536", 65536, false},
        {"=1,=2,=3,=17,=18,=19,=20,=21,=22,=23,=24", 17, true},
        {"=1,=2,=3,=17,=18,=19,=20,=21,=22,=23,=24", 4, false},
        // The last term of a kind counts.
        {"<5,<100", 50, true},
        {"<100,<5", 50, false},
        // No <=: "<=12" is <0 then =12.
        {"<=12", 12, true},
        {"<=12", 11, false},
        // Unsigned: -1 reads as the largest value.
        {"<-1", 4000000000u, true},
        {nullptr, 123, true},
        {"", 7, true},
        {",,,", 7, true},
        // Numbers past the int range read as the C library's atoi reads them.
        {"<4000000001", 4000000000u, true},
        {"<99999999999999999999", 4294967294u, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wizard_restrictions::CheckNumber(c.expression, c.value), c.valid)
            << (c.expression ? c.expression : "null") << " with " << c.value;
    }
}

// Decimal restrictions also accept <=, >=, |, & and !. Per the table, = and > compare the integer
// part only: 4.2 passes "=4" and 3.9 fails ">3". Meanwhile "<=12" refuses 12.5.
TEST(WizardRestrictions, DecimalTerms) {
    struct Case {
        const char* expression;
        uint32_t integer;
        uint32_t fraction;
        bool valid;
    } const cases[] = {
        {"<=12", 12, 0, true},   {"<=12", 12, 5, false},    {"<=12", 11, 9, true},
        {">=5|=0", 0, 0, true},  {">=5|=0", 3, 0, false},   {">=5|=0", 5, 0, true},
        {">=5&<10", 9, 9, true}, {">=5&<10", 10, 0, false}, {"!7", 7, 0, false},
        {"!7", 8, 0, true},      {">3", 3, 9, false},       {"|", 1, 0, true},
        {nullptr, 99, 99, true}, {"=4", 4, 2, true},        {"<1,<20", 10, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wizard_restrictions::CheckDecimal(c.expression, c.integer, c.fraction), c.valid)
            << (c.expression ? c.expression : "null") << " with " << c.integer << "." << c.fraction;
    }
}

TEST_F(WizardBaseTest, SingleNumberItemCommitsOrLeaves) {
    NumberItem item(">0,<9");
    Add(item);
    Enter();
    EXPECT_EQ(Row(1), "NUMBER");
    EXPECT_EQ(Row(4), "VALUE:0");
    EXPECT_EQ(Row(8), "PRESS ENTER");
    // 0 and 9 are refused silently, 8 is taken.
    Press("enter");
    Press("9 enter");
    EXPECT_EQ(Current(), kWizard);
    EXPECT_EQ(Row(4), "VALUE:9");
    EXPECT_EQ(W()->commits, 0);
    // "left" removes the 9, leaving 0, then 8 replaces it. 8 passes ">0,<9", so Commit runs and
    // the manager returns to kHome.
    Press("left 8 enter");
    EXPECT_EQ(W()->commits, 1);
    EXPECT_EQ(Current(), kHome);
    EXPECT_EQ(item.value, 8u);
    // Esc on the only item leaves without Commit.
    Enter();
    Press("esc");
    EXPECT_EQ(Current(), kHome);
    EXPECT_EQ(W()->commits, 1);
}

// A number item shows the value its wizard gave it; the first digit typed after reaching the
// item replaces it, Backspace edits it, Enter alone keeps it.
TEST_F(WizardBaseTest, NumberItemsOpenWithTheirValue) {
    struct Case {
        const char* keys;
        uint32_t first;
        uint32_t second;
    };
    // Traced: "left 5 enter enter" turns 250 into 25 and then 255, and Enter alone keeps 40. In "1
    // enter 9 esc 3 enter enter", Esc returns to FIRST, 3 replaces the 1, and SECOND keeps the 9
    // typed before.
    const Case cases[] = {
        {"enter enter", 250, 40},
        {"7 enter 3 enter", 7, 3},
        {"left enter left enter", 25, 4},
        {"left 5 enter enter", 255, 40},
        // Back to an item with Esc: a digit replaces what it holds again.
        {"1 enter 9 esc 3 enter enter", 3, 9},
        {"1 enter esc left 2 enter enter", 2, 40},
    };
    NumberItem first(nullptr, "FIRST");
    NumberItem second(nullptr, "SECOND");
    Add(first);
    Add(second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Reset on each pass of the loop because the previous case's Commit wrote into these
        // items.
        first.value = 250;
        second.value = 40;
        Enter();
        EXPECT_EQ(Row(4), "FIRST:250");
        Press(c.keys);
        EXPECT_EQ(Current(), kHome);
        EXPECT_EQ(first.value, c.first);
        EXPECT_EQ(second.value, c.second);
    }
}

TEST_F(WizardBaseTest, UnlabelledItemsStillEdit) {
    // No name in either language, so row 4 stays blank while the digits still build 42.
    NumberItem number(nullptr, nullptr);
    number.label = {};
    Add(number);
    Enter();
    Press("4 2");
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(number.value, 42u);
}

TEST_F(WizardBaseTest, DecimalItemIntegerThenFraction) {
    WizardItem item{WizardItem::kDecimal};
    item.title = {"LEVEL", "NIVEAU"};
    item.label = {"LEVEL", "NIVEAU"};
    item.restrictionText = {"<= 12", "<= 12"};
    item.integerFooter = {"INTEGER PART", nullptr};
    item.fractionFooter = {"FRACTION PART", nullptr};
    item.restriction = "<=12";
    Add(item);
    Enter();
    EXPECT_EQ(Row(2), "RESTRICTIONS: <= 12");
    // Enter after the integer part moves the editor to the fraction instead of leaving the item.
    Press("1 2 enter");
    EXPECT_EQ(item.inFraction, 1);
    EXPECT_EQ(Row(8), "FRACTION PART");
    // 12.5 is refused by "<=12".
    Press("5 enter");
    EXPECT_EQ(item.integerPart, 12u);
    EXPECT_EQ(item.fractionPart, 5u);
    EXPECT_EQ(item.fractionDigits, 1);
    EXPECT_EQ(Row(4), "LEVEL:12.5");
    EXPECT_EQ(W()->commits, 0);
    // Backspace removes the only fraction digit and goes back to the integer part.
    Press("left");
    // With only one fraction digit, a single backspace both removes it and switches back to the
    // integer part.
    EXPECT_EQ(item.inFraction, 0);
    EXPECT_EQ(item.fractionDigits, 0);
    EXPECT_EQ(Row(8), "INTEGER PART");
    // 12.0 passes.
    Press("enter enter");
    EXPECT_EQ(W()->commits, 1);
    EXPECT_EQ(Current(), kHome);
}

TEST_F(WizardBaseTest, DecimalBackspaceWithoutFractionDigitReturnsToInteger) {
    WizardItem item{WizardItem::kDecimal};
    item.label = {"X", "X"};
    Add(item);
    Enter();
    Press("3 enter left");
    EXPECT_EQ(item.inFraction, 0);
    EXPECT_EQ(item.fractionDigits, 0);
    EXPECT_EQ(item.integerDigits, 1);
    // Backspace down to nothing keeps the integer count at 0.
    Press("left left left");
    EXPECT_EQ(item.integerDigits, 0);
    EXPECT_EQ(item.integerPart, 0u);
    // Digits the editor refuses are not counted.
    Press("4 2 9 4 9 6 7 2 9 5 9");
    EXPECT_EQ(item.integerPart, 429496729u);
    EXPECT_EQ(item.integerDigits, 9);
}

TEST_F(WizardBaseTest, EscWalksBackThePathTaken) {
    NumberItem a(nullptr);
    NumberItem b(nullptr);
    NumberItem skipped(nullptr);
    NumberItem c(nullptr);
    NumberItem d(nullptr);
    for (WizardItem* item : {&a, &b, &skipped, &c, &d}) {
        Add(*item);
    }
    // b's hook skips item 2.
    b.nextItem = [](WizardItem*, uint32_t* index) {
        *index += 2;
        return 1;
    };
    Enter();
    // b's hook turns index 1 into 3 and returns 1, so item 2 is never entered. The log shows each
    // new item entered before the old one is left.
    Press("enter enter enter");
    EXPECT_EQ(W()->CurrentIndex(), 4u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"enter 1", "leave 0", "enter 3", "leave 1",
                                               "enter 4", "leave 3"}));
    Log().clear();
    // Esc retraces only the items actually visited, 4 to 3 to 1 to 0, and skips item 2. One more
    // Esc on item 0 leaves without Commit.
    Press("esc esc esc");
    EXPECT_EQ(Log(), (std::vector<std::string>{"leave 4", "enter 3", "leave 3", "enter 1",
                                               "leave 1", "enter 0"}));
    EXPECT_EQ(Current(), kWizard);
    Press("esc");
    EXPECT_EQ(Current(), kHome);
    EXPECT_EQ(W()->commits, 0);
}

TEST_F(WizardBaseTest, ResumeKeepsTheCurrentItem) {
    NumberItem a(nullptr);
    NumberItem b(nullptr, "SECOND");
    Add(a);
    Add(b);
    Enter();
    Press("enter");
    board_.OnThread([&] { M().GotoMenu(kHome, W()); });
    // The third argument true brings the wizard back at item 1 instead of starting over at item 0.
    board_.OnThread([&] { M().GotoMenu(kWizard, M().FindMenu(kHome), true); });
    board_.Pass();
    EXPECT_EQ(W()->CurrentIndex(), 1u);
    EXPECT_EQ(Row(4), "SECOND:0");
}

// A buffer of 16 by 1 keeps 16 × 1 − 1 = 15 characters. Typing stops at O, and the 17-byte buffer
// leaves room for the terminator.
TEST_F(WizardBaseTest, TextItemHoldsWidthTimesRowsLessOne) {
    char buffer[17] = {};
    WizardItem item{WizardItem::kText};
    item.title = {"NAME", "NOM"};
    item.label = {"NAME", "NOM"};
    item.buffer = buffer;
    item.width = 16;
    item.rows = 1;
    Add(item);
    Enter();
    Type("ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(std::string(buffer), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Row(4), "NAME:ABCDEFGHIJKLMNO");
    // Cleared so that the find below sees only what Enter printed.
    Record().console.clear();
    Key("enter");
    EXPECT_EQ(W()->commits, 1);
    EXPECT_NE(Record().console.find("goto menu parent request\n"), std::string::npos);
}

// The null entry ends the list, so the count is 8.
const char* const kEight[] = {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON",
                              "ZETA",  "ETA",  "THETA", nullptr};

TEST_F(WizardBaseTest, ChoicePagesAndArrows) {
    WizardItem item{WizardItem::kChoice};
    item.title = {"PICK", "CHOIX"};
    item.choices = kEight;
    Add(item);
    Enter();
    EXPECT_EQ(Row(2), "1) ALPHA");
    EXPECT_EQ(Row(7), "6) ZETA");
    EXPECT_EQ(W()->ChoiceCount(), 8u);
    // Per the expectations, the pixel at y 32 is lit only on the first page and the one at y 24
    // only on the second.
    EXPECT_FALSE(Lit(237, 24));
    EXPECT_TRUE(Lit(237, 32));
    Key("down");
    EXPECT_EQ(Row(2), "1) ETA");
    EXPECT_EQ(Row(3), "2) THETA");
    for (int row = 4; row <= 7; ++row) {
        EXPECT_EQ(Row(row), "") << row;
    }
    EXPECT_TRUE(Lit(237, 24));
    EXPECT_FALSE(Lit(237, 32));
    // Down on the last page and a digit past the drawn choices change nothing.
    Key("down");
    // Page 1 draws just ETA and THETA, so "3" points at an empty row and is ignored. "2" picks
    // THETA, which is index 6 + 1 = 7, and picking commits.
    Press("3");
    EXPECT_EQ(W()->Page(), 1);
    EXPECT_EQ(Current(), kWizard);
    Press("2");
    EXPECT_EQ(item.chosenIndex, 7);
    EXPECT_STREQ(item.chosen, "THETA");
    EXPECT_EQ(W()->commits, 1);
}

TEST_F(WizardBaseTest, TakenChoicesAreMarkedAndRefused) {
    const char* const tags[] = {"?150", "?151", "", nullptr};
    const char* const choices[] = {"LIGHT SENSOR", "TEMP SENSOR", "OTHER", nullptr};
    // Sets the peripheral object to 150. The tag "?150" then marks LIGHT SENSOR as taken, so "1"
    // is refused. The empty tag marks nothing.
    PanelManagerBoard::SetObject(dbo::brenPeripheralID, 150, 7);
    WizardItem item{WizardItem::kChoice};
    item.choices = choices;
    item.tags = tags;
    item.numbering = WizardItem::kPadded;
    Add(item);
    Enter();
    EXPECT_EQ(Row(2), "1) LIGHT SENSOR (ADDED)");
    // kPadded puts two blanks before the number. The Row helper trims them, so the raw model row
    // is read here.
    EXPECT_EQ(board_.Model().Row(2).substr(0, 5), "  1) ");
    EXPECT_EQ(Row(3), "2) TEMP SENSOR");
    Press("1");
    EXPECT_EQ(Current(), kWizard);
    Press("2");
    EXPECT_EQ(item.chosenIndex, 1);
    EXPECT_EQ(W()->commits, 1);
    // Without tags no mark.
    item.tags = nullptr;
    Enter();
    EXPECT_EQ(Row(2), "1) LIGHT SENSOR");
}

TEST_F(FrenchWizardTest, TakenChoiceAndUnknownNumbering) {
    const char* const tags[] = {"?150", nullptr};
    const char* const english[] = {"LIGHT SENSOR", "OTHER", nullptr};
    const char* const french[] = {"CAPTEUR DE LUMIERE", "AUTRE", nullptr};
    PanelManagerBoard::SetObject(dbo::brenPeripheralID, 150, 254);
    WizardItem item{WizardItem::kChoice};
    item.title = {"PICK", "CHOIX"};
    item.choices = english;
    item.choicesFrench = french;
    item.tags = tags;
    // 7 is no known numbering style. The wizard logs it and draws the default "1)" form.
    item.numbering = 7;
    // Moves the list down one row, so the first choice lands on row 3 instead of row 2.
    item.firstRowOffset = 1;
    Add(item);
    Record().console.clear();
    Enter();
    EXPECT_EQ(Row(1), "CHOIX");
    EXPECT_EQ(Row(3), "1) CAPTEUR DE LUMIERE (EXISTANT)");
    EXPECT_EQ(Row(4), "2) AUTRE");
    EXPECT_NE(Record().console.find("Selection Numbering format unknown set to default"),
              std::string::npos);
    Press("2");
    EXPECT_STREQ(item.chosen, "AUTRE");
}

TEST_F(WizardBaseTest, EmbeddedScreenOutcomes) {
    // The embedded screen's item is the second item, entered with Enter from the number item.
    NumberItem first(nullptr);
    Embedded embedded;
    Add(first);
    Add(embedded.item);
    Enter();
    Press("enter");
    EXPECT_EQ(Row(1), "EMBEDDED");
    EXPECT_EQ(Log().front(), "enter 1");
    // Staying, then Esc (not taken by the screen) goes back.
    Press("3");
    EXPECT_EQ(W()->CurrentIndex(), 1u);
    Press("esc");
    EXPECT_EQ(W()->CurrentIndex(), 0u);
    // Done on the last item commits.
    Press("enter 1");
    EXPECT_EQ(W()->commits, 1);
    EXPECT_EQ(Current(), kHome);
    // Leave quits without Commit.
    Enter();
    Press("enter 2");
    EXPECT_EQ(Current(), kHome);
    EXPECT_EQ(W()->commits, 1);
}

TEST_F(WizardBaseTest, ItemAndChoiceBounds) {
    // One more than kMaxItems so the refusal of the extra item can be checked.
    static WizardItem many[CLCD_SimpleWizardBase::kMaxItems + 1];
    for (WizardItem& item : many) {
        item.restriction = nullptr;
    }
    for (uint32_t i = 0; i < CLCD_SimpleWizardBase::kMaxItems; ++i) {
        ASSERT_EQ(W()->AddItem(&many[i]), 1);
    }
    EXPECT_EQ(W()->AddItem(&many[CLCD_SimpleWizardBase::kMaxItems]), 0);
    EXPECT_EQ(W()->ItemCount(), CLCD_SimpleWizardBase::kMaxItems);
    EXPECT_EQ(W()->HasItem(&many[CLCD_SimpleWizardBase::kMaxItems]), 0);
    // Removing closes the gap.
    W()->RemoveItem(&many[0]);
    EXPECT_EQ(W()->Item(0), &many[1]);
    EXPECT_EQ(W()->HasItem(&many[0]), 0);
    // Also removes the item that was never added and the one already removed. Afterwards the count
    // is 0.
    for (WizardItem& item : many) {
        W()->RemoveItem(&item);
    }
    EXPECT_EQ(W()->ItemCount(), 0u);

    // 120 choices are read up to 110.
    static std::string texts[120];
    // 121 entries, so the last stays null and ends the list after 120 texts.
    static const char* choices[121] = {};
    for (int i = 0; i < 120; ++i) {
        texts[i] = "C" + std::to_string(i + 1);
        choices[i] = texts[i].c_str();
    }
    WizardItem item{WizardItem::kChoice};
    item.choices = choices;
    Add(item);
    Enter();
    // Choices past 110 are not counted.
    EXPECT_EQ(W()->ChoiceCount(), 110u);
    // With 110 choices at 6 a page, End goes to page 18. Pages 0 to 17 hold 108 choices, so page
    // 18 draws C109 and C110 and leaves the rest blank.
    Key("end");
    EXPECT_EQ(W()->Page(), 18);
    EXPECT_EQ(Row(2), "1) C109");
    EXPECT_EQ(Row(3), "2) C110");
    EXPECT_EQ(Row(4), "");
}

}  // namespace

}  // namespace
}  // namespace wizard_base_test
