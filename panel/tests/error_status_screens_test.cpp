// The status screens of "*** SYSTEM ERRORS ***" on the simulated panel: which are offered for a
// shortErrorStatus, what each lists in English and French, the attached-device screen's pages,
// the other screens' first page only, and the bounds kept where the tables' objects disagree (a
// status map shorter than its row count, an eighth open door).
#include "panel/screens/diagnostics/error_status_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devices/peripheral_tables.h"
#include "panel/tests/panel_tree_board.h"
#include "peripherals/peripheral_task.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace error_status_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Rows = std::vector<std::string>;

// Menu id of the system errors list: Open goes there with GotoMenu and asserts it became current,
// and Escape from one of its screens is expected to come back to it.
constexpr int kSystemErrors = 143;

// Writes one row of a text object without validation, passing the string's size as the length.
void SetText(const DbObject& object, const std::string& text, uint32_t row = 0) {
    g_DataBase.SetText(object, text.data(), uint32_t(text.size()), kDbSkipValidation, row);
}

// The map is stored as a text value, so its length is exactly the bytes given; an empty list gives
// a zero-length map, which the "no map at all" case relies on.
void SetMap(const DbObject& object, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> data(bytes);
    g_DataBase.SetText(object, data.data(), uint32_t(data.size()), kDbSkipValidation);
}

// Numeric objects go through the board's own SetObject, with row 0 unless a row is given.
void Set(const DbObject& object, uint32_t value, uint32_t row = 0) {
    PanelManagerBoard::SetObject(object, value, row);
}

// The administrator at the panel, in the system errors list.
class ErrorScreensTest : public ::testing::Test {
protected:
    // Language 0 gives the English panel; the French fixture passes 2.
    explicit ErrorScreensTest(uint32_t language = 0) : panel_(language) {}

    // Opens the list with the error bits set, then the screen of the list's n-th row.
    void Open(uint32_t bits, int screen) {
        // The bits are written before the list is entered, so the rows it offers come from these
        // bits.
        Set(dbo::shortErrorStatus, bits);
        panel_.LogIn(3);
        // GotoMenu runs on the board's thread, and Pass then lets a pass draw the list before its
        // rows are read.
        panel_.Board().OnThread([&] { panel_.M().GotoMenu(kSystemErrors, nullptr); });
        panel_.Board().Pass();
        ASSERT_EQ(panel_.Current(), kSystemErrors);
        // Rows 2 to 7 hold the list's items as "n) TITLE": substr(3) drops "n) " to compare with
        // the title, and substr(0, 1) is the digit to press, so "2) TEMPERATURE WARNING STATUS" is
        // opened with key "2".
        for (int row = 2; row <= 7; ++row) {
            const std::string text = panel_.Row(row);
            // The title is taken in the panel's language, so the same search works for the French
            // fixture.
            const std::string title = panel_.M().FindMenu(screen)->Title(panel_.M().French());
            if (text.size() > 3 && text.substr(3) == title) {
                panel_.Press({text.substr(0, 1)});
                ASSERT_EQ(panel_.Current(), screen);
                return;
            }
        }
        // Reached when no item row carries the screen's title, that is, the bits do not offer it.
        FAIL() << "screen " << screen << " not listed";
    }
    // panel_.Rows() gives eight rows, as the door test shows; Body drops the first, the screen's
    // title, and keeps the seven below it.
    Rows Body() {
        Rows rows = panel_.Rows();
        rows.erase(rows.begin());
        return rows;
    }

    PanelTreeBoard panel_;
};

class FrenchErrorScreensTest : public ErrorScreensTest {
protected:
    FrenchErrorScreensTest() : ErrorScreensTest(2) {}
};

// For each bit pattern the test collects which of menus 144 to 154 report IsAvailable. Screen 151
// is offered both for 0x0800 alone and within 0x0204, and the pixel bit 0x0020 offers nothing
// while no failure rows are set.
TEST_F(ErrorScreensTest, OfferedByTheirBitOfShortErrorStatus) {
    struct Case {
        uint32_t bits;
        std::vector<int> offered;
    };
    const Case cases[] = {
        {0x0000, {}},
        {0x0204, {146, 151}},
        {0x0800, {151}},
        {0x0020, {}},  // pixel errors: the picture and list need failure rows
        {0x6FCF, {144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154}},
    };
    for (const Case& c : cases) {
        // The list is not reopened here: IsAvailable is asked again after each write, so it is
        // expected to read shortErrorStatus as it stands.
        Set(dbo::shortErrorStatus, c.bits);
        std::vector<int> offered;
        for (int id = 144; id <= 154; ++id) {
            if (panel_.M().FindMenu(id)->IsAvailable(&panel_.M())) {
                offered.push_back(id);
            }
        }
        EXPECT_EQ(offered, c.offered) << std::hex << c.bits;
    }
    // The main menu offers the list only while one of its screens is.
    Set(dbo::shortErrorStatus, 0);
    panel_.LogIn(3);
    EXPECT_EQ(panel_.Row(7), "6) CHANGE PASSWORD");
    // With 0x0204 the list has exactly the two items of screens 146 and 151, and Escape from 146
    // brings it back.
    Open(0x0204, 146);
    panel_.Press({"esc"});
    EXPECT_EQ(Body(), (Rows{"1) POWER SUPPLY ERROR STATUS", "2) TEMPERATURE WARNING STATUS", "", "",
                            "", "", ""}));
}

// A peripheral whose state is fixed at construction; Poll does nothing, so the state stays as set
// for the whole test.
class Device : public CPeripheral {
public:
    Device(uint8_t classCode, uint16_t id, uint8_t s) : CPeripheral(classCode, id) { state = s; }
    void Poll() override {}
};

TEST_F(ErrorScreensTest, AttachedDevicesInCommErrorOverTwoPages) {
    // The task stays alive for the whole test, and the devices appended to its mediator are what
    // screen 147 is expected to list.
    CPeripheralTask task(g_PostOffice);
    pl_mediator& live = task.Mediator();
    // Boards first in registration order: the beacons still come first on the screen.
    for (uint16_t id = 50; id <= 54; ++id) {
        live.Append(std::make_unique<Device>(8, id, CPeripheral::kCommError));
    }
    // The valid device is left off the list, so only five DC I/O rows appear.
    live.Append(std::make_unique<Device>(8, 55, CPeripheral::kValid));
    live.Append(std::make_unique<Device>(20, 700, CPeripheral::kCommError));
    live.Append(std::make_unique<Device>(20, 701, CPeripheral::kCommError));
    // Seven devices are in error (two class-20, five class-8), so six fill the first page and the
    // seventh goes to the second. The class-20 ones were appended last but are expected first.
    Open(0x0008, 147);
    const Rows first{"GEN2 BEACON1 COMM ERRORS",
                     "GEN2 BEACON2 COMM ERRORS",
                     "DC I/O 1 COMM ERRORS",
                     "DC I/O 2 COMM ERRORS",
                     "DC I/O 3 COMM ERRORS",
                     "DC I/O 4 COMM ERRORS",
                     "(MORE)"};
    EXPECT_EQ(Body(), first);
    // RawRow keeps the row unstripped, and "(MORE)" is expected to start at column 17.
    EXPECT_EQ(panel_.RawRow(8).find("(MORE)"), 17u);
    panel_.Press({"down"});
    EXPECT_EQ(Body(), (Rows{"DC I/O 5 COMM ERRORS", "", "", "", "", "", ""}));
    // Down on the last page changes nothing.
    panel_.Press({"down"});
    EXPECT_EQ(Body(), (Rows{"DC I/O 5 COMM ERRORS", "", "", "", "", "", ""}));
    panel_.Press({"up"});
    EXPECT_EQ(Body(), first);
    // Left is taken and changes nothing; Escape returns to the list.
    panel_.Press({"left"});
    EXPECT_EQ(panel_.Current(), 147);
    EXPECT_EQ(Body(), first);
    panel_.Press({"esc"});
    EXPECT_EQ(panel_.Current(), kSystemErrors);
    // None in error: one page.
    for (uint16_t id : {50, 51, 52, 53, 54, 700, 701}) {
        // Destroying the ids in error leaves only the valid device, so nothing is listed.
        live.Destroy(id);
    }
    Open(0x0008, 147);
    EXPECT_EQ(Body(), (Rows{"NO ATTACHED DEVICE ERRORS", "", "", "", "", "", ""}));
    panel_.Press({"down"});
    EXPECT_EQ(Body(), (Rows{"NO ATTACHED DEVICE ERRORS", "", "", "", "", "", ""}));
}

TEST_F(ErrorScreensTest, PowerSuppliesListTheFirstPageOnly) {
    // Thirteen rows and a map of 0xFF and 0x1F set 8 + 5 = 13 bits, so every supply has failed.
    // Only six items are shown and there is no "(MORE)".
    Set(dbo::dmsPowerNumRows, 13);
    SetMap(dbo::dmsPowerFailureStatusMap, {0xFF, 0x1F});
    for (uint32_t row = 0; row < 13; ++row) {
        SetText(dbo::dmsPowerDescription, "PS" + std::to_string(row + 1), row);
        SetText(dbo::dmsPowerMfrStatus, "BLOWN", row);
    }
    Open(0x0004, 146);
    const Rows six{"1) PS1 - BLOWN",
                   "2) PS2 - BLOWN",
                   "3) PS3 - BLOWN",
                   "4) PS4 - BLOWN",
                   "5) PS5 - BLOWN",
                   "6) PS6 - BLOWN",
                   ""};
    EXPECT_EQ(Body(), six);
    // Down does not page this screen: the same six rows stay.
    panel_.Press({"down"});
    EXPECT_EQ(Body(), six);
}

TEST_F(ErrorScreensTest, BitsPastTheMapsEndCountAsClear) {
    // Sixteen rows counted, a map of one octet: only its own bits list rows.
    Set(dbo::dmsPowerNumRows, 16);
    // Bits are read from the least significant bit of each byte: 0x80 is bit 7, row index 7, so
    // the one item is PS8. Rows 8 to 15 lie past the single byte.
    SetMap(dbo::dmsPowerFailureStatusMap, {0x80});
    for (uint32_t row = 0; row < 16; ++row) {
        SetText(dbo::dmsPowerDescription, "PS" + std::to_string(row + 1), row);
    }
    // A stale text beyond the map is not read as its second octet.
    SetText(dbo::dmsPowerMfrStatus, "OK", 0);
    Open(0x0004, 146);
    EXPECT_EQ(Body(), (Rows{"1) PS8 -", "", "", "", "", "", ""}));
    // No map at all: nothing failed.
    SetMap(dbo::dmsPowerFailureStatusMap, {});
    Open(0x0004, 146);
    EXPECT_EQ(Body(), (Rows{"ALL POWER SUPPLIES PASSED", "", "", "", "", "", ""}));
    // The same for the climate table, whose map is shorter than its row count.
    Set(dbo::dmsClimateCtrlNumRows, 20);
    // The second byte, 0x02, sets bit 1 of byte 1, row index 9, whose description is "FAN 10".
    // Rows 16 to 19 lie past the two-byte map.
    SetMap(dbo::dmsClimateCtrlStatusMap, {0x00, 0x02});
    SetText(dbo::dmsClimateCtrlDescription, "FAN 10", 9);
    Open(0x0400, 152);
    EXPECT_EQ(Body(), (Rows{"FAN 10 FAILURE", "", "", "", "", "", ""}));
}

// The critical map 0x01 marks row 0 (SIGN), and the warning map 0x06 marks rows 1 and 2 (CABINET,
// AMBIENT).
TEST_F(ErrorScreensTest, TemperaturesAgainstTheShutOffTemperature) {
    Set(sensor_objects::kTemperatureSensorCount, 3);
    SetMap(sensor_objects::kCriticalTemperatureMap, {0x01});
    SetMap(sensor_objects::kTemperatureWarningMap, {0x06});
    const struct {
        const char* name;
        uint32_t highCritical;
        int reading;
    } sensors[] = {{"SIGN", 85, 87}, {"CABINET", 82, 60}, {"AMBIENT", 90, -5}};
    for (uint32_t row = 0; row < 3; ++row) {
        SetText(dbo::temperatureSensorDescription, sensors[row].name, row);
        Set(dbo::temperatureSensorHighCritical, sensors[row].highCritical, row);
        // Readings are stored as their low byte, so -5 is written as 251 and is expected back as
        // -5C.
        Set(dbo::temperatureSensorValue, uint8_t(sensors[row].reading), row);
    }
    // With a shut-off temperature of 0 the screen shows one line in place of the sensor list.
    Set(dbo::brenShutOffTemp, 0);
    Open(0x0800, 151);
    EXPECT_EQ(Body(), (Rows{"1) SHUTDOWN TEMP SET AT 0C", "", "", "", "", "", ""}));
    // The cabinet sensor (82) is counted but not shown: the ambient one is number 3.
    Set(dbo::brenShutOffTemp, 85);
    Open(0x0800, 151);
    EXPECT_EQ(Body(), (Rows{"1) SIGN - CRITICAL AT 87C", "", "3) AMBIENT - WARNING AT -5C", "", "",
                            "", ""}));
}

TEST_F(ErrorScreensTest, DoorsOpenUpToTheLastRow) {
    // 0x05 sets bits 0 and 2: doors 1 and 3.
    Set(dbo::dmsStatDoorOpen, 0x05);
    Open(0x2000, 153);
    EXPECT_EQ(Body(), (Rows{"DOOR 1 OPEN", "DOOR 3 OPEN", "", "", "", "", ""}));
    // Eight doors, seven rows: the eighth door is written nowhere.
    Set(dbo::dmsStatDoorOpen, 0xFF);
    Open(0x2000, 153);
    // Here the full eight rows are compared, title included, to show that door 8 appears on none
    // of them.
    EXPECT_EQ(panel_.Rows(), (Rows{"DOOR OPEN STATUS", "DOOR 1 OPEN", "DOOR 2 OPEN", "DOOR 3 OPEN",
                                   "DOOR 4 OPEN", "DOOR 5 OPEN", "DOOR 6 OPEN", "DOOR 7 OPEN"}));
}

// One screen's text check: the bits that offer it, the screen id, a setup run before opening, and
// the expected body rows in each language, padded by Padded.
struct TextCase {
    uint32_t bits;
    int screen;
    std::function<void()> set;
    Rows english;
    Rows french;
};

// The setups write the global database in order, and nothing is reset between cases, so each
// case's writes stay in place for the cases after it. The 0x0002 case has no connection time set,
// and expects the start of the Unix epoch.
std::vector<TextCase> TextCases() {
    return {
        {0x0001, 144, [] {}, {"NO EXTENDED STATUS"}, {"AUCUNE INFORMATION ETENDUE"}},
        {0x0002,
         145,
         [] {},
         {"", "COMM LOST WITH CENTRAL...", "",
          "LAST CONNECTION OCCURRED AT:", "01/01/1970 @ 00:00:00 (GMT)"},
         {"", "PERTE DE COMMUNICATION AVEC CENTRAL...", "",
          "DERNIERE CONNECTION A:", "01/01/1970 @ 00:00:00 (GMT)"}},
        {0x0040,
         148,
         [] {
             // Bit 1 of 0x02 marks row 1, LGHTFRONT, yet it is listed as item 1. Light sensors are
             // numbered by their place among the failures, while the temperature list numbers by
             // row.
             Set(sensor_objects::kLightSensorCount, 2);
             SetMap(sensor_objects::kLightSensorMap, {0x02});
             SetText(dbo::lightSensorDescription, "LGHTFRONT", 1);
         },
         {"1) LGHTFRONT -- COMM ERROR"},
         {"1) LGHTFRONT -- ERREUR DE COMMUNICATION"}},
        {0x0040,
         148,
         [] { Set(sensor_objects::kLightSensorCount, 0); },
         {"NO PHOTOCELL ERRORS"},
         {"AUCUNE ERREUR DE CELLULE PHOTOELECTRIQUE"}},
        {0x0080,
         149,
         [] { Set(dbo::dmsActivateMsgError, 9); },
         {"", "LOCAL MODE"},
         {"", "MODE LOCAL"}},
        {0x0080,
         149,
         [] { Set(dbo::dmsActivateMsgError, 0); },
         {"", "OTHER ERROR"},
         {"", "AUTRE ERREUR"}},
        {0x0100,
         150,
         [] { Set(dbo::controllerErrorStatus, 0x10); },
         {"DISPLAY INTERFACE ERROR"},
         {"ERREUR D'INTERFACE D'AFFICHAGE"}},
        {0x0100,
         150,
         [] { Set(dbo::controllerErrorStatus, 0x09); },
         {"OTHER ERROR", "RAM ERROR"},
         {"OTHER ERROR", "ERREUR RAM"}},
        {0x0400,
         152,
         [] { Set(dbo::dmsClimateCtrlNumRows, 0); },
         {"", "NO CLIMATE CONTROL WARNINGS"},
         {"", "NO CLIMATE CONTROL WARNINGS"}},
        {0x2000,
         153,
         [] { Set(dbo::dmsStatDoorOpen, 0); },
         {"NO DOORS OPEN"},
         {"AUCUNE PORTE OUVERTE"}},
        {0x4000, 154, [] {}, {"NO HUMIDITY WARNINGS"}, {"AUCUN AVERTISSEMENT D'HUMIDITE"}},
    };
}

// Resizes to the seven body rows, adding empty strings after the rows a case lists.
Rows Padded(Rows rows) {
    rows.resize(7);
    return rows;
}

TEST_F(ErrorScreensTest, TextsInEnglish) {
    for (const TextCase& c : TextCases()) {
        // The setup runs before Open, so the list and the screen are both built from its values.
        c.set();
        Open(c.bits, c.screen);
        EXPECT_EQ(Body(), Padded(c.english)) << c.screen;
    }
}

TEST_F(FrenchErrorScreensTest, TextsInFrench) {
    for (const TextCase& c : TextCases()) {
        c.set();
        Open(c.bits, c.screen);
        EXPECT_EQ(Body(), Padded(c.french)) << c.screen;
    }
    // Row 1 is the title row: only the attached-device screen's French title is checked here.
    Open(0x0008, 147);
    EXPECT_EQ(panel_.Row(1), "ERREUR DE DISPOSITIF EXTERNE");
}

TEST_F(ErrorScreensTest, DetailViewsByTheItemsNumber) {
    Set(dbo::dmsPowerNumRows, 3);
    // 0x06 marks rows 1 and 2, listed as items 1 (PS2) and 2 (PS3), so digit "2" opens PS3.
    SetMap(dbo::dmsPowerFailureStatusMap, {0x06});
    SetText(dbo::dmsPowerDescription, "PS2", 1);
    SetText(dbo::dmsPowerMfrStatus, "LOW", 1);
    SetText(dbo::dmsPowerDescription, "PS3", 2);
    SetText(dbo::dmsPowerMfrStatus, "BLOWN", 2);
    Set(sensor_objects::kLightSensorCount, 1);
    SetMap(sensor_objects::kLightSensorMap, {0x01});
    SetText(dbo::lightSensorDescription, "LGHTAMBIENT", 0);
    Set(dbo::dmsClimateCtrlNumRows, 1);
    SetMap(dbo::dmsClimateCtrlStatusMap, {0x01});
    SetText(dbo::dmsClimateCtrlDescription, "FAN 1", 0);
    Set(sensor_objects::kTemperatureSensorCount, 1);
    SetMap(sensor_objects::kCriticalTemperatureMap, {0x01});
    SetText(dbo::temperatureSensorDescription, "SIGN", 0);
    Set(dbo::temperatureSensorValue, 87);
    Set(dbo::temperatureSensorHighCritical, 85);
    // The negative thresholds are stored as bytes and are expected back as -30C and -20C.
    Set(dbo::temperatureSensorLowCritical, uint8_t(-30));
    Set(dbo::temperatureSensorHighWarning, 75);
    Set(dbo::temperatureSensorLowWarning, uint8_t(-20));
    Set(dbo::brenShutOffTemp, 85);
    struct Case {
        uint32_t bits;
        int screen;
        const char* digit;
        Rows view;
    };
    const Case cases[] = {
        {0x0004, 146, "2", {"2) PS3 - BLOWN", "NO EXTENDED STATUS"}},
        {0x0040, 148, "1", {"1) LGHTAMBIENT -- COMM ERROR", "NO EXTENDED STATUS"}},
        {0x0400, 152, "1", {"", "FAN 1 FAILURE", "NO EXTENDED STATUS"}},
        {0x0800,
         151,
         "1",
         {"", "SIGN - CRITICAL AT 87C", "CRITICAL TEMPS: HIGH 85C  LOW -30C",
          "WARNING TEMPS: HIGH 75C  LOW -20C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        Open(c.bits, c.screen);
        const Rows list = Body();
        // A number past the page's items chooses nothing.
        panel_.Press({"5"});
        EXPECT_EQ(Body(), list);
        panel_.Press({c.digit});
        EXPECT_EQ(panel_.Current(), c.screen);
        EXPECT_EQ(Body(), Padded(c.view));
        // The page keys wait; Left goes back to the list.
        panel_.Press({"down"});
        EXPECT_EQ(Body(), Padded(c.view));
        panel_.Press({"left"});
        EXPECT_EQ(panel_.Current(), c.screen);
        EXPECT_EQ(Body(), list);
        panel_.Press({"left"});
        EXPECT_EQ(Body(), list);
    }
    // The attached devices have no detail view.
    Open(0x0008, 147);
    panel_.Press({"1"});
    EXPECT_EQ(Body(), (Rows{"NO ATTACHED DEVICE ERRORS", "", "", "", "", "", ""}));
}

// DrawTable is called directly with three rows and the map byte 0x05, so rows 0 and 2 are failed.
// The name callback gives "ROOF" for row 0 and "BOX" for any other row, so the items are ROOF and
// BOX.
TEST(HumidityListTest, SensorFailuresInBothLanguages) {
    for (const uint32_t language : {0u, 2u}) {
        PanelTreeBoard panel(language);
        // The ASSERT ends the whole test if menu 154 is not the humidity screen.
        auto* screen = dynamic_cast<CLCD_HumidityWarningStatus*>(panel.M().FindMenu(154));
        ASSERT_NE(screen, nullptr);
        const uint8_t bits[] = {0x05};
        Set(dbo::shortErrorStatus, 0x4000);
        panel.LogIn(3);
        // The screen is entered first, so the table is drawn over it on the board's thread.
        panel.Board().OnThread([&] { panel.M().GotoMenu(154, nullptr); });
        panel.Board().Pass();
        panel.Board().OnThread([&] {
            screen->DrawTable(&panel.M(), &panel.M().Device(), 3, StatusMapBits(bits, 1),
                              [](uint32_t row) { return row == 0 ? "ROOF" : "BOX"; });
        });
        panel.Board().Pass();
        if (language == 0) {
            // The English row pads the name into fixed columns, checked on the unstripped row. The
            // French row puts the name last.
            EXPECT_EQ(panel.RawRow(2).substr(0, 28), " 1) ROOF   SENSOR FAILURE   ");
            EXPECT_EQ(panel.Row(3), "2) BOX   SENSOR FAILURE");
        } else {
            EXPECT_EQ(panel.Row(2), "1) DEFAILLANCE DU CAPTEUR ROOF");
            EXPECT_EQ(panel.Row(3), "2) DEFAILLANCE DU CAPTEUR BOX");
        }
        // The second sensor's detail view.
        panel.Board().OnThread([&] {
            // Rows 2 to 7 are cleared first so that row 4 can be checked empty after the detail
            // view; the last argument, 2, picks the second item, BOX.
            for (int row = 2; row <= 7; ++row) {
                panel.M().Device().ClearLine(row);
            }
            screen->DrawTable(
                &panel.M(), &panel.M().Device(), 3, StatusMapBits(bits, 1),
                [](uint32_t row) { return row == 0 ? "ROOF" : "BOX"; }, 2);
        });
        panel.Board().Pass();
        EXPECT_EQ(panel.Row(2),
                  language == 0 ? "2) BOX   SENSOR FAILURE" : "2) DEFAILLANCE DU CAPTEUR BOX");
        EXPECT_EQ(panel.Row(3),
                  language == 0 ? "NO EXTENDED STATUS" : "AUCUNE INFORMATION ETENDUE");
        EXPECT_EQ(panel.Row(4), "");
    }
}

}  // namespace

}  // namespace
}  // namespace error_status_screens_test
