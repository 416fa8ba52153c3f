// The peripheral add wizards and the live peripheral view, driven from the simulated panel's
// keypad over stand-in live peripherals: the list entries they write (read back through the
// descriptor parser), the pin rules, taken choices, and the view's pages, texts and rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/framework/class_factory.h"
#include "panel/screens/maintenance/peripheral_add_io_base.h"
#include "panel/screens/maintenance/peripheral_add_switch_ind.h"
#include "panel/screens/maintenance/peripheral_list_edits.h"
#include "panel/screens/maintenance/peripheral_list_screens.h"
#include "panel/screens/maintenance/peripheral_view.h"
#include "panel/tests/live_peripherals.h"
#include "panel/tests/panel_tree_board.h"
#include "peripherals/peripheral_catalog.h"
#include "peripherals/peripheral_descriptor.h"
#include "runtime/letter_id.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace peripheral_screens_test {
namespace {

namespace {

using panel_test::FakePeripheral;
using panel_test::LivePeripherals;
using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Fact = PanelConfigSources::PeripheralFact;

// One used slot of the peripheral list: its id and descriptor text. Defaulted equality lets whole
// lists be compared, and PrintTo below makes failures print readably.
struct ListEntry {
    uint32_t id;
    std::string descriptor;
    bool operator==(const ListEntry&) const = default;
};

void PrintTo(const ListEntry& e, std::ostream* os) {
    *os << "{" << e.id << ", \"" << e.descriptor << "\"}";
}

// The used entries of the peripheral list, in slot order.
std::vector<ListEntry> Entries() {
    // Slots 0 to 254 are scanned and a slot whose id is 0 is skipped. The buffer is zeroed and at
    // most 63 bytes are read, so the text always ends in a terminator.
    std::vector<ListEntry> entries;
    for (uint16_t slot = 0; slot < 255; ++slot) {
        const uint32_t id = g_DataBase.Get(dbo::brenPeripheralID.At(slot));
        if (id != 0) {
            char text[64] = {};
            g_DataBase.ReadText(dbo::brenPeripheralParameters.At(slot), text, sizeof text - 1);
            entries.push_back({id, text});
        }
    }
    return entries;
}

// The descriptor's fields as the peripheral classes read them.
std::vector<uint32_t> Parsed(const std::string& descriptor) {
    // The fields start at zero and only the count the parser reports is returned. For example,
    // "42201,F0,F0,FF,FF,4" gives {0x42201, 0xF0, 0xF0, 0xFF, 0xFF, 4}.
    uint32_t fields[kPeripheralArgCount] = {};
    const size_t count = ParsePeripheralDescriptor(descriptor.c_str(), fields);
    return std::vector<uint32_t>(fields, fields + count);
}

// Blanks are padded between the two parts so the row is 39 characters long. For example, "1) X"
// and "OK" take 33 blanks.
std::string Status(const std::string& left, const std::string& status) {
    // The status ends at column 39.
    return left + std::string(39 - left.size() - status.size(), ' ') + status;
}

// The administrator at "ADD PERIPHERALS", a DC I/O board (id 50) live.
class PeripheralWizardTest : public ::testing::Test {
protected:
    // The live board has class 8 and id 50. A bank 3 mode of 0xFF is what gives its outputs the
    // "1->3 OR 17->24" pin rule the beacon test reads. Keys 4, 3, 1 after login must land on menu
    // 157.
    void SetUp() override {
        board = &live.Add(8, 50);
        board->facts[PanelConfigSources::kBank3Mode] = 0xFF;
        panel.LogIn(3);
        panel.Press({"4", "3", "1"});
        ASSERT_EQ(panel.Current(), 157);
    }
    // Each character is pressed as its own key in its own pass, so only one-character labels can
    // be sent this way.
    void Keys(const std::string& keys) {
        for (char c : keys) {
            panel.Press({std::string(1, c)});
        }
    }

    LivePeripherals live;
    PanelTreeBoard panel;
    FakePeripheral* board = nullptr;
};

// Each walk starts from an empty list and must end back on menu 157 with exactly that one entry.
// For example, keys 1, 1, 1, 1 write id 1 with "42004,2"; in the walks with "enter", two digits
// are typed before it.
TEST_F(PeripheralWizardTest, SensorEntriesByTypeAddressAndBus) {
    struct Walk {
        std::vector<std::string> keys;
        ListEntry entry;
    };
    const Walk walks[] = {
        {{"1", "1", "1", "1"}, {1, "42004,2"}},
        {{"1", "3", "1", "2"}, {3, "42001,4"}},
        {{"1", "6", "2", "6", "enter", "2"}, {5, "42016,4"}},
        {{"1", "down", "1", "1", "1"}, {6, "42011,2"}},
        {{"2", "1", "1", "1"}, {12, "42101,2"}},
        {{"2", "5", "2", "7", "enter", "1"}, {11, "42107,2"}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.entry.descriptor);
        peripheral_list_edits::ClearAll();
        panel.Press(w.keys);
        EXPECT_EQ(panel.Current(), 157);
        EXPECT_EQ(Entries(), std::vector<ListEntry>{w.entry});
    }
}

// Entering 17 and Enter leaves the address screen up with the value still shown. After two lefts,
// 16 is typed and accepted, and the last key finishes with id 1 and "42010,2".
TEST_F(PeripheralWizardTest, AnAddressAbove16IsRefused) {
    panel.Press({"1", "1", "2", "1", "7", "enter"});
    EXPECT_EQ(panel.Row(1), "SENSOR ADDRESS");
    EXPECT_EQ(panel.Row(4), "ADDRESS:17");
    panel.Press({"left", "left", "1", "6", "enter", "1"});
    EXPECT_EQ(panel.Current(), 157);
    EXPECT_EQ(Entries(), (std::vector<ListEntry>{{1, "42010,2"}}));
}

// A sensor already listed is marked and cannot be chosen; the list keeps one entry for it.
TEST_F(PeripheralWizardTest, ATakenLightSensorIsRefused) {
    // The entry added first is the same one the first sensor walk writes. The wizard then marks
    // that choice "(ADDED)", pressing 1 stays on "ADD LIGHT", and choosing 2 adds a second entry
    // (id 2) beside the first.
    const uint32_t fields[] = {0x42004, 2};
    ASSERT_TRUE(peripheral_list_edits::Add(1, fields, 2));
    panel.Press({"1"});
    EXPECT_EQ(panel.Row(2), "1) AMBIENT (ADDED)");
    EXPECT_EQ(panel.Row(3), "2) FRONT");
    panel.Press({"1"});
    EXPECT_EQ(panel.Row(1), "ADD LIGHT");
    panel.Press({"2", "1", "1"});
    EXPECT_EQ(Entries(), (std::vector<ListEntry>{{1, "42004,2"}, {2, "42005,2"}}));
}

// When the second key is "down", the third key chooses on the next page. For ids 55 and 590 a
// "LOCATION" screen must come before the last key. Otherwise the direction screen must be up, and
// two keys answer it. Ids 50 and 55 write the same descriptor; answering the direction with 2 for
// id 51 turns the fifth field from F0 to FF.
TEST_F(PeripheralWizardTest, DcIoBoardsWithAndWithoutTheDirectionQuestion) {
    struct Walk {
        std::vector<std::string> keys;
        ListEntry entry;
    };
    const Walk walks[] = {
        // SCB I/O 1 skips the direction: bank 3 stays an input bank.
        {{"3", "down", "1", "1"}, {55, "42201,F0,F0,FF,F0,2"}},
        {{"3", "2", "2", "2"}, {51, "42202,F0,F0,FF,FF,4"}},
        {{"3", "1", "1", "1"}, {50, "42201,F0,F0,FF,F0,2"}},
        {{"3", "down", "2", "1"}, {590, "42221,2"}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.entry.descriptor);
        peripheral_list_edits::ClearAll();
        panel.Press({w.keys[0], w.keys[1]});
        if (w.keys[1] == "down") {
            panel.Press({w.keys[2]});
            if (w.entry.id == 55 || w.entry.id == 590) {
                EXPECT_EQ(panel.Row(1), "LOCATION");
            }
            panel.Press({w.keys[3]});
        } else {
            EXPECT_EQ(panel.Row(1), "SELECT PORT DIRECTION");
            panel.Press({w.keys[2], w.keys[3]});
        }
        EXPECT_EQ(panel.Current(), 157);
        EXPECT_EQ(Entries(), std::vector<ListEntry>{w.entry});
    }
}

// RuleFor gives the restriction text and footer for a board, target, bank 3 mode and direction,
// and PointOf maps a pin to its point. For example, class 8, target 50, bank 3 0xFF, outputs
// allows 1 to 3 and 17 to 24, and pin 20 maps to point 51, as the beacon test relies on.
TEST(PinRulesTest, RestrictionAndPointByBoardAndDirection) {
    using Base = CLCD_PeripheralAdd_IOBase;
    struct Case {
        uint8_t classCode;
        uint16_t target;
        uint8_t bank3;
        bool inputs;
        const char* restriction;
        const char* footer;
        uint32_t pin;
        uint32_t point;
    };
    const Case cases[] = {
        {8, 55, 0xF0, true, ">0,<21", "VALID FROM 1->20", 20, 51},
        {8, 55, 0xF0, false, ">0,<9", "VALID FROM 1->8", 8, 47},
        {8, 50, 0xF0, true, ">0,<25", "VALID FROM 1->24", 16, 39},
        {8, 50, 0xF0, false, ">0,<4", "VALID FROM 1->3", 3, 42},
        {8, 50, 0xFF, true, ">0,<17", "VALID FROM 1->16", 1, 24},
        {8, 50, 0xFF, false, "=1,=2,=3,=17,=18,=19,=20,=21,=22,=23,=24",
         "VALID FROM 1->3 OR 17->24", 20, 51},
        {8, 50, 0x00, false, ">0,<4", "VALID FROM 1->3", 1, 40},
        {29, 590, 0x00, true, ">0,<3", "VALID FROM 1->2", 2, 25},
        {29, 590, 0x00, false, "=1", "MUST BE 1", 1, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer);
        const Base::PinRule rule = Base::RuleFor(c.classCode, c.target, c.bank3, c.inputs);
        EXPECT_STREQ(rule.restriction, c.restriction);
        EXPECT_STREQ(rule.footer, c.footer);
        EXPECT_EQ(Base::PointOf(c.classCode, c.target, c.pin, c.inputs), c.point);
    }
}

// Pin 20 on a board whose bank 3 drives outputs: accepted, point 51; pin 4 is refused.
TEST_F(PeripheralWizardTest, BeaconsOnAnOutputBankBoard) {
    // The footer matches RuleFor for board 50 with SetUp's bank 3 value on outputs. Pin 4 plus
    // Enter keeps the pin screen up; after "left", 20 is accepted. The entry "33,32" reads back as
    // point 51 (0x33) and board 50 (0x32), since the descriptor parser reads hex, as the Parsed
    // check below shows with 32 read as 50.
    panel.Press({"4", "1", "1"});
    EXPECT_EQ(panel.Row(1), "CHOOSE CONTROL PIN");
    EXPECT_EQ(panel.Row(8), "VALID FROM 1->3 OR 17->24");
    panel.Press({"4", "enter"});
    EXPECT_EQ(panel.Row(1), "CHOOSE CONTROL PIN");
    panel.Press({"left", "2", "0", "enter"});
    EXPECT_EQ(panel.Current(), 157);
    // The second generation asks its flashing and dimming; alternate flashing takes two outputs.
    panel.Press({"4", "2", "1", "1", "7", "enter"});
    EXPECT_EQ(panel.Row(1), "CHOOSE FLASHING OPERATION");
    panel.Press({"1", "2"});
    EXPECT_EQ(Entries(), (std::vector<ListEntry>{{40, "33,32"}, {700, "32,3000000,5,5,6,1"}}));
    EXPECT_EQ(Parsed(Entries()[1].descriptor), (std::vector<uint32_t>{50, 0x3000000, 5, 5, 6, 1}));
}

// A title is collected only while menu 175 is current, and only when row 1 differs from the last
// one kept. A key that leaves the same question up therefore adds nothing. Each walk must end on
// 157 with one entry.
TEST_F(PeripheralWizardTest, SwitchQuestionsFollowTheType) {
    struct Walk {
        std::vector<std::string> keys;
        std::vector<std::string> titles;  // the questions asked after the type
        ListEntry entry;
    };
    const Walk walks[] = {
        // The blank display button: type, target and pin only.
        {{"3", "1", "5", "enter"},
         {"ATTACH TO WHICH TARGET", "CHOOSE CONTROL PIN"},
         {640, "1C,32"}},
        // BCD without activation input: the count, then straight to the momentary question.
        {{"2", "1", "7", "enter", "4", "enter", "1", "2"},
         {"ATTACH TO WHICH TARGET", "CHOOSE CONTROL PIN", "HOW MANY INPUTS", "USE ACTIVATION INPUT",
          "USE MOMENTARY SWITCH"},
         {650, "1E,32,4,0,0,0,1"}},
        // BINARY with an activation input ends after that answer.
        {{"1", "1", "2", "enter", "3", "enter", "2"},
         {"ATTACH TO WHICH TARGET", "CHOOSE CONTROL PIN", "HOW MANY INPUTS",
          "USE ACTIVATION INPUT"},
         {570, "19,32,3"}},
        // BINARY without: event, delay, offset and momentary.
        {{"1", "1", "3", "enter", "2", "enter", "1", "2", "1", "0", "enter", "5", "enter", "1"},
         {"ATTACH TO WHICH TARGET", "CHOOSE CONTROL PIN", "HOW MANY INPUTS", "USE ACTIVATION INPUT",
          "USE ACTIVATION EVENT", "DELAY BEFORE BLANK", "MESSAGE SLOT OFFSET",
          "USE MOMENTARY SWITCH"},
         {560, "1A,32,2,1,A,5,0"}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.entry.descriptor);
        peripheral_list_edits::ClearAll();
        panel.Press({"5"});
        ASSERT_EQ(panel.Row(1), "ADD SWITCH");
        std::vector<std::string> titles;
        for (const std::string& k : w.keys) {
            panel.Press({k});
            if (panel.Current() == 175 && (titles.empty() || titles.back() != panel.Row(1))) {
                titles.push_back(panel.Row(1));
            }
        }
        EXPECT_EQ(titles, w.titles);
        EXPECT_EQ(panel.Current(), 157);
        EXPECT_EQ(Entries(), std::vector<ListEntry>{w.entry});
    }
}

// With board 50 live, rows 5 and 6 offer the beacon and switch wizards. Once peripheral 560 is
// live and the menu is reopened with Escape and 1, the switch row is blank. With both destroyed,
// the beacon row also goes blank while the DC I/O sensor row stays.
TEST_F(PeripheralWizardTest, IoWizardsNeedABoardAndTheSwitchNoneLive) {
    EXPECT_EQ(panel.Row(5), "4) ADD BEACON");
    EXPECT_EQ(panel.Row(6), "5) ADD SWITCH");
    live.Add(24, 560);
    panel.Press({"esc", "1"});
    EXPECT_EQ(panel.Row(6), "");
    live.mediator.Destroy(560);
    live.mediator.Destroy(50);
    panel.Press({"esc", "1"});
    EXPECT_EQ(panel.Row(4), "3) ADD DC I/O SENSOR");
    EXPECT_EQ(panel.Row(5), "");
}

// A descriptor is written only when it reads back as the fields it was made of.
TEST(PeripheralListEditsTest, DescriptorsParseBackOrAreRefused) {
    // The fields are written as comma-separated hex and must parse back to the same six values.
    // Five 0xFFFFFFFF fields need 40 digits and 4 commas, which is 44 characters plus a terminator
    // against a 40-byte buffer, so they are refused. A count of zero is refused too.
    char text[40];
    const uint32_t fields[] = {0x42201, 0xF0, 0xF0, 0xFF, 0xFF, 4};
    ASSERT_TRUE(peripheral_list_edits::FormatDescriptor(fields, 6, text, sizeof text));
    EXPECT_STREQ(text, "42201,F0,F0,FF,FF,4");
    EXPECT_EQ(Parsed(text), std::vector<uint32_t>(fields, fields + 6));
    // Nine fields do not parse back; nor does a text that does not fit.
    const uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(peripheral_list_edits::FormatDescriptor(nine, 9, text, sizeof text));
    const uint32_t wide[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_FALSE(peripheral_list_edits::FormatDescriptor(wide, 5, text, sizeof text));
    EXPECT_FALSE(peripheral_list_edits::FormatDescriptor(fields, 0, text, sizeof text));
}

// The live view: the administrator at "VIEW PERIPHERALS" under "PERIPHERAL CONFIGURATION".
class PeripheralViewTest : public ::testing::Test {
protected:
    // The view lists what is live when it opens and is redrawn during later passes, as
    // StatusTextsByClass shows by adding peripherals after Open.
    void Open() {
        panel.LogIn(3);
        panel.Press({"4", "3", "2"});
        ASSERT_EQ(panel.Current(), 189);
    }
    LivePeripherals live;
    PanelTreeBoard panel;
};

// Each case adds one peripheral with CAN id 0x42014 and one fact, lets seven passes redraw, checks
// row 2, then destroys it so the next case is again the only entry. Sensor classes 27 and 38 show
// " ADDR:4". Temperatures show both scales: -5 reads " -5C/ 23F" and 100 reads "100C/212F". The
// same I/O state can read differently by id: 2 is OFF for 640 and ON for 641.
TEST_F(PeripheralViewTest, StatusTextsByClass) {
    struct Case {
        uint8_t classCode;
        uint16_t id;
        uint8_t state;
        Fact fact;
        int32_t value;
        std::string status;
    };
    const Case cases[] = {
        {27, 1, CPeripheral::kValid, PanelConfigSources::kLightReading, 5000, "    5000"},
        {27, 2, CPeripheral::kCommError, PanelConfigSources::kLightReading, 5000, "COMM ERROR"},
        {38, 12, CPeripheral::kValid, PanelConfigSources::kTemperature, -5, " -5C/ 23F"},
        {38, 13, CPeripheral::kValid, PanelConfigSources::kTemperature, 100, "100C/212F"},
        {24, 640, CPeripheral::kValid, PanelConfigSources::kIoState, 3, "ON"},
        {24, 640, CPeripheral::kValid, PanelConfigSources::kIoState, 2, "OFF"},
        {24, 641, CPeripheral::kValid, PanelConfigSources::kIoState, 2, "ON"},
        {24, 75, CPeripheral::kValid, PanelConfigSources::kIoState, 1, "FAIL"},
        {24, 76, CPeripheral::kValid, PanelConfigSources::kIoState, 0, "PASS"},
        {24, 580, CPeripheral::kValid, PanelConfigSources::kMessageNumber, 12, "  12 MSG"},
        {24, 670, CPeripheral::kValid, PanelConfigSources::kIoState, 1, "FAULT ON"},
        {24, 720, CPeripheral::kValid, PanelConfigSources::kIoState, 2, "OFF"},
        {24, 560, CPeripheral::kValid, PanelConfigSources::kIoState, 2, "OK"},
        {8, 50, CPeripheral::kSettingUp, PanelConfigSources::kIoState, 0, "SETTING UP"},
        {8, 50, CPeripheral::kValid, PanelConfigSources::kIoState, 0, "OK"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakePeripheral& p = live.Add(c.classCode, c.id);
        p.state = c.state;
        p.canId = 0x42014;
        p.facts[c.fact] = c.value;
        panel.Board().Pass(7);
        const bool sensor = c.classCode == 27 || c.classCode == 38;
        const std::string left =
            std::string("1) ") + PeripheralTypeName(c.id) + (sensor ? " ADDR:4" : "");
        EXPECT_EQ(panel.Row(2), Status(left, c.status));
        live.mediator.Destroy(c.id);
    }
}

// Six light sensors fill rows 2 to 7, so row 8 shows "(MORE)", and the temperature sensor sits
// alone on page two. Its address reads 0 because no CAN id was set, and its spare value 7 becomes
// "REVISION:7" on the detail page. Peripheral 999 has onCan cleared and is never listed.
TEST_F(PeripheralViewTest, SevenPeripheralsTakeTwoPagesAndADetailPage) {
    for (uint16_t id : {1, 2, 3, 4, 5, 6}) {
        live.Add(27, id).canId = 0x42000 + id;
    }
    live.Add(38, 13).spare = 7;
    live.Add(0, 999).onCan = 0;  // not on a CAN bus: not listed
    Open();
    EXPECT_EQ(panel.Row(1), "VIEW PERIPHERALS");
    EXPECT_EQ(panel.Row(7),
              Status(std::string("6) ") + PeripheralTypeName(6) + " ADDR:6", "       0"));
    EXPECT_EQ(panel.Row(8), "(MORE)");
    panel.Press({"down"});
    const std::string name = PeripheralTypeName(13);
    EXPECT_EQ(panel.Row(2), Status("1) " + name + " ADDR:0", "  0C/ 32F"));
    EXPECT_EQ(panel.Row(3), "");
    EXPECT_EQ(panel.Row(8), "");
    // A row not drawn is not taken: Escape leaves, so '2' stays.
    panel.Press({"2"});
    EXPECT_EQ(panel.Current(), 189);
    panel.Press({"1"});
    EXPECT_EQ(panel.Rows(),
              (std::vector<std::string>{name, "REVISION:7", "ON Q2 LOCAL SENSOR CAN NETWORK", "",
                                        "", "", "", ""}));
    // The detail page swallows digits and arrows; Escape returns to the list.
    panel.Press({"3", "up"});
    EXPECT_EQ(panel.Row(1), name);
    panel.Press({"esc"});
    EXPECT_EQ(panel.Current(), 189);
    EXPECT_EQ(panel.Row(1), "VIEW PERIPHERALS");
    panel.Press({"esc"});
    EXPECT_EQ(panel.Current(), 156);
}

// The detail page of a peripheral removed meanwhile goes back to the list.
TEST_F(PeripheralViewTest, APeripheralGoneWithAReloadLeavesTheDetailPage) {
    // Board 50 has no detail lines. After it is destroyed, eight passes bring the list back, and
    // with nothing live the list shows "1) NONE".
    live.Add(8, 50);
    Open();
    panel.Press({"1"});
    EXPECT_EQ(panel.Row(4), "NO EXTENDED INFO");
    live.mediator.Destroy(50);
    panel.Board().Pass(8);
    EXPECT_EQ(panel.Row(1), "VIEW PERIPHERALS");
    EXPECT_EQ(panel.Row(2), "1) NONE");
}

// From "DIAGNOSTICS" the view needs the diagnostics right, from "PERIPHERAL CONFIGURATION" the
// peripherals right.
TEST_F(PeripheralViewTest, RightsFollowTheParent) {
    // The parent is set directly on the manager's thread before each check. Availability must hold
    // together with the right mask: from menu 4 the 0x100000 right is enough, from 156 the 0x200
    // right, and neither works from the other parent.
    auto& view = *dynamic_cast<CLCD_PeripheralView*>(panel.M().FindMenu(189));
    struct Case {
        uint32_t rights;
        int parent;
        bool available;
    };
    const Case cases[] = {
        {0x100000, 4, true}, {0x200, 4, false}, {0x200, 156, true}, {0x100000, 156, false}};
    for (const Case& c : cases) {
        panel.LogIn(3);
        panel.Board().OnThread([&] {
            view.parent = panel.M().FindMenu(c.parent);
            EXPECT_EQ(view.IsAvailable(&panel.M()) &&
                          (c.rights & view.requiredRights) == view.requiredRights,
                      c.available)
                << c.rights << " from " << c.parent;
        });
    }
}

}  // namespace

namespace {

// The administrator at "PERIPHERAL CONFIGURATION", letters recorded.
class PeripheralListTest : public ::testing::Test {
protected:
    // The letter hook is replaced so each posted id is recorded, and TearDown clears it again
    // because the hook captures this fixture. Keys 4 and 3 after login must land on menu 156.
    void SetUp() override {
        ConfigSources().postLetter = [this](uint32_t id) { letters.push_back(id); };
        panel.LogIn(3);
        panel.Press({"4", "3"});
        ASSERT_EQ(panel.Current(), 156);
    }
    void TearDown() override { ConfigSources().postLetter = nullptr; }
    // Each id becomes an entry whose fields are {0x42000 + id, 2}. A failed ASSERT here ends only
    // this helper, not the calling test.
    void List(std::initializer_list<uint16_t> ids) {
        for (uint16_t id : ids) {
            const uint32_t fields[] = {0x42000u + id, 2};
            ASSERT_TRUE(peripheral_list_edits::Add(id, fields, 2));
        }
    }
    // The ids come back in slot order, as Entries reads them.
    std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (const ListEntry& e : Entries()) {
            ids.push_back(e.id);
        }
        return ids;
    }

    LivePeripherals live;
    PanelTreeBoard panel;
    std::vector<uint32_t> letters;
};

// Key 5 opens confirmation menu 194, and 2 cancels without posting anything. Confirming posts
// kLetterClearPeripherals once, and the screen waits. Escape and Enter bring the confirmation up
// again while the task is still pending. The completion letter carries the manager's first id in
// the upper 16 bits of param1. After it, Enter returns to 156 with still only one letter posted.
TEST_F(PeripheralListTest, AutoDetectAsksThenWaitsForTheTask) {
    // Cancelling first posts nothing.
    panel.Press({"5"});
    ASSERT_EQ(panel.Current(), 194);
    EXPECT_EQ(panel.Rows()[1], "1) CONFIRM");
    panel.Press({"2"});
    EXPECT_EQ(panel.Current(), 156);
    EXPECT_TRUE(letters.empty());
    panel.Press({"5", "1"});
    EXPECT_EQ(letters, std::vector<uint32_t>{kLetterClearPeripherals});
    EXPECT_EQ(panel.Row(4).substr(0, 22), "DETECTING, PLEASE WAIT");
    panel.Press({"esc", "enter"});
    EXPECT_EQ(panel.Current(), 194);
    // The peripheral task's completion letter to the panel manager.
    letter_s done(kLetterPeripheralByName);
    done.word = kLetterWordPeripheral;
    done.param1 = uint32_t(CLCD_Manager::kFirstId) << 16;
    done.param2 = 1;
    panel.Board().OnThread([&] { panel.M().OnPeripheralMessage(done); });
    panel.Board().Pass();
    EXPECT_EQ(panel.Row(4), "COMPLETE");
    EXPECT_EQ(panel.Row(8), "PRESS ENTER TO CONTINUE");
    panel.Press({"enter"});
    EXPECT_EQ(panel.Current(), 156);
    EXPECT_EQ(letters.size(), 1u);
}

// On delete menu 191, a digit picks an entry and the next key confirms (1) or cancels (2).
// Deleting the second entry removes id 12 and keeps 1 and 50 in order. Key 4 then asks the same
// question for the whole list.
TEST_F(PeripheralListTest, DeleteOneOrAllAfterConfirmation) {
    List({1, 12, 50});
    panel.Press({"3"});  // delete peripherals
    ASSERT_EQ(panel.Current(), 191);
    EXPECT_EQ(panel.Row(3), std::string("2) ") + PeripheralTypeName(12));
    panel.Press({"2", "2"});  // the second entry, cancel
    EXPECT_EQ(panel.Current(), 156);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 12, 50}));
    panel.Press({"3", "2", "1"});
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 50}));
    panel.Press({"4", "2"});  // delete all, cancel
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 50}));
    panel.Press({"4", "1"});
    EXPECT_TRUE(Ids().empty());
}

// Listed only while an entry failed to load; a full list of failures keeps its terminator.
TEST_F(PeripheralListTest, InitErrorsListEveryFailedEntry) {
    // Escape and 3 reopen the menu so it is redrawn. Row 7 stays blank until entries carry a
    // failed status. Then all 255 slots get ids 1000 upward with status 1. Names() holds 255 names
    // and a null at index 255. Choosing one returns to 156 and leaves all 255 entries in place.
    panel.Press({"esc", "3"});
    EXPECT_EQ(panel.Row(7), "");
    for (uint16_t slot = 0; slot < 255; ++slot) {
        PanelManagerBoard::SetObject(dbo::brenPeripheralID, 1000u + slot, slot);
        PanelManagerBoard::SetObject(dbo::peripheralListStatus, 1, slot);
    }
    panel.Press({"esc", "3"});
    EXPECT_EQ(panel.Row(7), "6) PERIPHERAL INIT ERRORS");
    panel.Press({"6"});
    ASSERT_EQ(panel.Current(), 190);
    const auto& errors = *dynamic_cast<CLCD_PeripheralErrors*>(panel.M().FindMenu(190));
    EXPECT_NE(errors.Names()[254], nullptr);
    EXPECT_EQ(errors.Names()[255], nullptr);
    EXPECT_EQ(panel.Row(2), std::string("1) ") + PeripheralTypeName(1000));
    panel.Press({"1"});
    EXPECT_EQ(panel.Current(), 156);
    EXPECT_EQ(Entries().size(), 255u);
}

}  // namespace

namespace {

// The blank indicator's wizard is registered, though no row of the tree builds it; on a board
// it writes the output's point and the board.
TEST(SwitchIndicatorTest, RegisteredOutsideTheTreeAndWritesItsPoint) {
    // The wizard's class is registered with the factory, yet a fresh tree has no menu with its id,
    // so it is built directly. Target 50 and pin 2 are set by hand, and Commit writes id 641 with
    // "29,32". Read as hex, that is point 41 and board 50, in line with pin 1 on an outputs bank
    // of board 50 giving point 40 in the pin rules.
    ASSERT_TRUE(class_factory::Registry().Registered(CLCD_PeripheralAdd_SwitchInd::kClassType));
    EXPECT_EQ(panel_test::PanelTreeBoard().M().FindMenu(CLCD_PeripheralAdd_SwitchInd::kMenuId),
              nullptr);
    std::unique_ptr<CMenuItem> screen(class_factory::Create(
        CLCD_PeripheralAdd_SwitchInd::kClassType, CLCD_PeripheralAdd_SwitchInd::kMenuId, 0));
    auto* wizard = dynamic_cast<CLCD_PeripheralAdd_SwitchInd*>(screen.get());
    ASSERT_NE(wizard, nullptr);
    wizard->chosenTargetId = 50;
    wizard->pinItem.value = 2;
    peripheral_list_edits::ClearAll();
    wizard->Commit(nullptr);
    EXPECT_EQ(Entries(), (std::vector<ListEntry>{{641, "29,32"}}));
}

}  // namespace

}  // namespace
}  // namespace peripheral_screens_test
