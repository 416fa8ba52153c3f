// The control-port screens as a technician uses them at the panel: the Ethernet speed choices
// and the restart they ask for, the serial speed, the settings the communication task applies
// on reconfiguration, the time-out's range, each screen's setting on its list row, and the
// status page's counters of the interface the protocol selects.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "comm/ntcip_interface.h"
#include "panel/screens/configuration/com_config_port.h"
#include "panel/tests/panel_tree_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace port_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;
using Keys = std::vector<std::string>;

// The ifSpeed values that the Ethernet speed screen writes for its 10 and 100 choices, as the
// cases below expect.
constexpr uint32_t kSpeed10 = 0x05000000;
constexpr uint32_t kSpeed100 = 0x32000000;

// A list row with a value right-aligned on it: the value ends at column 39.
std::string Line(const std::string& left, const std::string& right) {
    // Pads between the two parts so the row is exactly 39 characters. For example, "1) BAUD RATE"
    // (12) and "9600" (4) get 23 spaces between them.
    return left + std::string(39 - left.size() - right.size(), ' ') + right;
}

// A counter row: "%d " right-aligned, the blank at column 39.
std::string CounterLine(const std::string& left, int count) {
    // The "*" takes the place of the trailing blank, and substr cuts it off, so the count ends at
    // column 38. For example, "1) COMM RX CNT" with 1 gives 14 characters, 23 spaces and "1", 38
    // characters in all.
    return Line(left, std::to_string(count) + "*").substr(0, 38);
}

// The row is the port here: 0 for the central (serial) port and 4 for the Ethernet port.
uint32_t Get(const DbObject& object, uint32_t row = 0) {
    return g_DataBase.Get(object, row);
}

// The central control port's list (102) and the Ethernet port's (129) from the main menu.
const Keys kCentralPort{"4", "2", "1"};
const Keys kEthernetPort{"4", "2", "2"};

class PortScreensTest : public ::testing::Test {
protected:
    // The settings are made before logging in. brenCommCommand starts at 1, so a later 4 shows
    // that a screen asked for reconfiguration. Flow control 4 on port 4 is the duplex that the
    // Ethernet speed list reads as AUTO.
    explicit PortScreensTest(uint32_t language = 0) : panel_(language) {
        PanelManagerBoard::SetObject(dbo::brenCommCommand, 1);
        PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, 2, 0);
        PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, 11, 4);
        PanelManagerBoard::SetObject(dbo::rs232PortInSpeed, 9600, 0);
        PanelManagerBoard::SetObject(dbo::brenCommConfigFlowControl, 4, 4);
        panel_.LogIn(3);
    }

    // From the main menu to the list.
    void Open(const Keys& list) {
        // Presses escape until menu 3, the main menu, is current, at most six times, so a list can
        // be opened from a screen up to six levels deep. If menu 3 is still not reached, the
        // list's keys are pressed from wherever the panel is.
        for (int i = 0; i < 6 && panel_.Current() != 3; ++i) {
            panel_.Press({"esc"});
        }
        panel_.Press(list);
    }

    PanelTreeBoard panel_;
};

// Each choice writes ifSpeed and the duplex in flow-control row 4, and sets dmsSWReset to 1. AUTO
// writes duplex 4 but leaves ifSpeed at the 0x12345678 set before it.
TEST_F(PortScreensTest, EthernetSpeedWritesTheLinkAndRestarts) {
    struct Case {
        const char* key;
        const char* text;
        uint32_t speed;  // ifSpeed after the choice (AUTO leaves it)
        uint32_t duplex;
    };
    const Case cases[] = {
        {"1", "AUTO", 0x12345678, 4},    {"2", "10 HALF", kSpeed10, 5},
        {"3", "10 FULL", kSpeed10, 6},   {"4", "100 HALF", kSpeed100, 5},
        {"5", "100 FULL", kSpeed100, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Resets the link, duplex and restart flag on each pass, so every case starts from the
        // same state and the expected values come only from its own choice.
        PanelManagerBoard::SetObject(dbo::ifSpeed, 0x12345678);
        PanelManagerBoard::SetObject(dbo::brenCommConfigFlowControl, 0, 4);
        PanelManagerBoard::SetObject(dbo::dmsSWReset, 0);
        Open(kEthernetPort);
        panel_.Press({"1"});
        ASSERT_EQ(panel_.Current(), 130);
        EXPECT_EQ(panel_.Rows(),
                  (std::vector<std::string>{"BAUD RATE", "1) AUTO", "2) 10 HALF", "3) 10 FULL",
                                            "4) 100 HALF", "5) 100 FULL", "", ""}));
        panel_.Press({c.key});
        EXPECT_EQ(panel_.Current(), 129);
        EXPECT_EQ(Get(dbo::ifSpeed), c.speed);
        EXPECT_EQ(Get(dbo::brenCommConfigFlowControl, 4), c.duplex);
        EXPECT_EQ(Get(dbo::dmsSWReset), 1u);
        // A restart, not a reconfiguration.
        EXPECT_EQ(Get(dbo::brenCommCommand), 1u);
        EXPECT_EQ(panel_.Row(2), Line("1) BAUD RATE", c.text));
    }
}

// Duplex 4 reads as AUTO whatever the speed. Duplex 5 or 6 needs a known speed to read as HALF or
// FULL. An unknown speed or duplex 7 leaves the row without a value.
TEST_F(PortScreensTest, EthernetSpeedListTextReadsTheSpeedAndDuplexPair) {
    struct Case {
        uint32_t speed;
        uint32_t duplex;
        const char* text;
    };
    const Case cases[] = {
        {kSpeed100, 4, "AUTO"},     {0, 4, "AUTO"},      {kSpeed10, 5, "10 HALF"},
        {kSpeed100, 6, "100 FULL"}, {0x12345678, 5, ""}, {kSpeed10, 7, ""},
    };
    Open(kEthernetPort);
    for (const Case& c : cases) {
        PanelManagerBoard::SetObject(dbo::ifSpeed, c.speed);
        PanelManagerBoard::SetObject(dbo::brenCommConfigFlowControl, c.duplex, 4);
        // Entering and leaving the speed screen redraws the list, so the row shows the newly set
        // pair.
        panel_.Press({"1", "esc"});
        EXPECT_EQ(panel_.Row(2), *c.text != '\0' ? Line("1) BAUD RATE", c.text) : "1) BAUD RATE")
            << c.speed << " " << c.duplex;
    }
}

// The serial list holds more speeds than fit: "down" scrolls it one row. After scrolling back with
// "up", choice 4 is 19200. The restart flag stays 0, unlike the Ethernet speed screen.
TEST_F(PortScreensTest, SerialSpeedIsWrittenWithoutARestart) {
    Open(kCentralPort);
    EXPECT_EQ(panel_.Row(2), Line("1) BAUD RATE", "9600"));
    panel_.Press({"1"});
    EXPECT_EQ(panel_.Row(7), "6) 38400");
    panel_.Press({"down"});
    EXPECT_EQ(panel_.Row(3), "2) 115200");
    panel_.Press({"up", "4"});
    EXPECT_EQ(panel_.Current(), 102);
    EXPECT_EQ(Get(dbo::rs232PortInSpeed, 0), 19200u);
    EXPECT_EQ(Get(dbo::dmsSWReset), 0u);
    EXPECT_EQ(panel_.Row(2), Line("1) BAUD RATE", "19200"));
}

// Each case writes the object at the port's row and turns brenCommCommand from 1 to 4. The
// screen's digit plus one gives its list row, because row 1 holds the title.
TEST_F(PortScreensTest, SettingsAskTheCommunicationTaskToReconfigure) {
    struct Case {
        const char* name;
        Keys list;
        const char* screen;  // its digit in the list
        int menuId;
        const DbObject& object;
        uint32_t port;
        const char* choice;
        uint32_t value;
        std::string row;  // the screen's list row afterwards
    };
    const Case cases[] = {
        {"handshaking", kCentralPort, "3", 105, dbo::brenCommConfigFlowControl, 0, "5", 7,
         Line("3) HANDSHAKING", "RTS SHAKE RS232E")},
        {"serial protocol", kCentralPort, "2", 104, dbo::brenCommConfigProtocol, 0, "2", 4,
         Line("2) PROTOCOL", "PPP")},
        {"radio", kCentralPort, "2", 104, dbo::brenCommConfigProtocol, 0, "3", 14,
         Line("2) PROTOCOL", "M/A COM RADIO")},
        {"Ethernet protocol", kEthernetPort, "2", 131, dbo::brenCommConfigProtocol, 4, "1", 9,
         Line("2) PROTOCOL", "PMPP TCP/IP")},
        {"serial traps", kCentralPort, "4", 106, dbo::brenCommConfigTraps, 0, "2", 1,
         Line("4) TRAPS", "ENABLE")},
        {"Ethernet traps", kEthernetPort, "3", 132, dbo::brenCommConfigTraps, 4, "4", 4,
         Line("3) TRAPS", "ENABLE SOFTWARE PULL OVER TCP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the command back to 1, so the 4 checked below comes from this case alone.
        PanelManagerBoard::SetObject(dbo::brenCommCommand, 1);
        Open(c.list);
        panel_.Press({c.screen});
        ASSERT_EQ(panel_.Current(), c.menuId);
        panel_.Press({c.choice});
        EXPECT_EQ(Get(c.object, c.port), c.value);
        EXPECT_EQ(Get(dbo::brenCommCommand), 4u);
        EXPECT_EQ(panel_.Row(std::stoi(c.screen) + 1), c.row);
    }
    // A setting no entry has.
    PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, 3, 0);
    PanelManagerBoard::SetObject(dbo::brenCommConfigTraps, 9, 0);
    Open(kCentralPort);
    EXPECT_EQ(panel_.Row(3), Line("2) PROTOCOL", "OTHER"));
    EXPECT_EQ(panel_.Row(5), Line("4) TRAPS", "OTHER"));
}

// The time-out screen accepts values below 32768. On 32768 it stays open with "INVALID ENTRY", and
// neither the value nor the command changes. On 32767 it returns to list 129 and asks for
// reconfiguration. A value of 0 reads as "DEFAULT".
TEST_F(PortScreensTest, TimeoutRangeAndDefault) {
    Open(kEthernetPort);
    PanelManagerBoard::SetObject(dbo::brenCommConfigInnerCharTimeout, 500, 4);
    panel_.Press({"4"});
    ASSERT_EQ(panel_.Current(), 133);
    EXPECT_EQ(panel_.Row(2), "RESTRICTIONS:< 32768ms");
    EXPECT_EQ(panel_.Row(4).substr(0, 13), "MILLISECONDS:");
    panel_.Press({"3", "2", "7", "6", "8", "enter"});
    EXPECT_EQ(panel_.Current(), 133);
    EXPECT_EQ(panel_.Row(6), "INVALID ENTRY");
    EXPECT_EQ(Get(dbo::brenCommConfigInnerCharTimeout, 4), 500u);
    EXPECT_EQ(Get(dbo::brenCommCommand), 1u);
    // Escape leaves the rejected entry, and "4" opens the time-out screen again before the valid
    // value is typed.
    panel_.Press({"esc", "4", "3", "2", "7", "6", "7", "enter"});
    EXPECT_EQ(panel_.Current(), 129);
    EXPECT_EQ(Get(dbo::brenCommConfigInnerCharTimeout, 4), 32767u);
    EXPECT_EQ(Get(dbo::brenCommCommand), 4u);
    EXPECT_EQ(panel_.Row(5), Line("4) TIMEOUT", "32767ms"));
    panel_.Press({"4", "0", "enter"});
    EXPECT_EQ(Get(dbo::brenCommConfigInnerCharTimeout, 4), 0u);
    EXPECT_EQ(panel_.Row(5), Line("4) TIMEOUT", "DEFAULT"));
    // Port 0 keeps its own.
    EXPECT_EQ(Get(dbo::brenCommConfigInnerCharTimeout, 0), 0u);
}

// Looks at every screen of the tree. Exactly one handshaking screen exists, menu 105, and it
// belongs to port 0.
TEST_F(PortScreensTest, HandshakingExistsForTheSerialPortOnly) {
    std::vector<int> found;
    for (size_t i = 0; i < panel_.M().ScreenCount(); ++i) {
        if (auto* screen = dynamic_cast<CLCD_ComConfigPort_Handshaking*>(panel_.M().Screen(i))) {
            found.push_back(screen->menuId);
            EXPECT_EQ(screen->Port(), 0);
        }
    }
    EXPECT_EQ(found, std::vector<int>{105});
}

// Interfaces with their counters, as the communication task registers them.
class Interfaces {
public:
    // Clears the registry first, so only these six interfaces are registered. The destructor
    // clears it again before the vector frees them, so no registered pointer outlives its
    // interface.
    Interfaces() {
        CNTCIP::ResetRegistry();
        const char* names[] = {"ccp_pmpp",     "ccp_ppp",      "ethernet_pmpp",
                               "ethernet_ppp", "ethernet_tcp", "ethernet_udp"};
        const uint8_t kinds[] = {kKindPmpp, kKindPpp,      kKindPmpp,
                                 kKindPpp,  kKindEthernet, kKindEthernet};
        for (unsigned i = 0; i < 6; ++i) {
            auto interface = std::make_unique<CNTCIP>();
            // Copies the name into the fixed buffer, cut to fit it.
            std::snprintf(interface->agent.name, sizeof interface->agent.name, "%s", names[i]);
            // Counters that tell the interfaces apart: received i*1000+1, sent +2, dropped +3,
            // invalid +4, IP packets dropped +5.
            const LinkCounters counters{i * 1000 + 1, i * 1000 + 2, i * 1000 + 3, i * 1000 + 4};
            // The same numbers go to all three link kinds, so whichever link the status screen
            // reads, the count shows the index i of its interface.
            interface->pmpp.counters = counters;
            interface->ppp.counters = counters;
            interface->ethernet.counters = counters;
            interface->pmpp.ipReceive.dropped = i * 1000 + 5;
            interface->ppp.ipReceive.dropped = i * 1000 + 5;
            CNTCIP::RegisterInterface(interface.get(), kinds[i]);
            interfaces_.push_back(std::move(interface));
        }
    }
    ~Interfaces() { CNTCIP::ResetRegistry(); }

    CNTCIP& operator[](size_t i) { return *interfaces_[i]; }

private:
    std::vector<std::unique_ptr<CNTCIP>> interfaces_;
};

// The cases tie each protocol to its interface. On port 0, 2 reads ccp_pmpp (index 0), 4 reads
// ccp_ppp, and the radio, 14, reads none. On port 4, 9 and 10 read the Ethernet PMPP and PPP
// interfaces, and 11 reads the sum of ethernet_tcp and ethernet_udp.
TEST_F(PortScreensTest, StatusShowsTheCountersOfTheProtocolsInterface) {
    Interfaces interfaces;
    struct Case {
        uint32_t port;
        uint32_t protocol;
        std::vector<int> counts;  // received, sent, dropped, invalid, IP packets dropped
    };
    const Case cases[] = {
        {0, 2, {1, 2, 3, 4, 5}},
        {0, 4, {1001, 1002, 1003, 1004, 1005}},
        {0, 14, {0, 0, 0, 0, 0}},
        {4, 9, {2001, 2002, 2003, 2004, 2005}},
        {4, 10, {3001, 3002, 3003, 3004, 3005}},
        // TCP and UDP added; the Ethernet link carries no IP packets of its own.
        {4, 11, {4001 + 5001, 4002 + 5002, 4003 + 5003, 4004 + 5004, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.port << " " << c.protocol);
        PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, c.protocol, c.port);
        Open(c.port == 0 ? kCentralPort : kEthernetPort);
        // "RDI OPTIONS" is listed before the serial port's status only on the radio protocol.
        if (c.port == 0 && c.protocol != 14) {
            panel_.Press({"6"});
        } else {
            panel_.Press({"down", "1"});
        }
        ASSERT_EQ(panel_.Current(), c.port == 0 ? 108 : 141);
        EXPECT_EQ(panel_.Rows(), (std::vector<std::string>{
                                     "STATUS", CounterLine("1) COMM RX CNT", c.counts[0]),
                                     CounterLine("2) COMM TX CNT", c.counts[1]),
                                     CounterLine("3) COMM BYTES DROPPED", c.counts[2]),
                                     CounterLine("4) COMM BYTES INVALID", c.counts[3]),
                                     CounterLine("5) IP PACKETS DROPPED", c.counts[4]), "", ""}));
        // Rows are not choices.
        panel_.Press({"2"});
        EXPECT_EQ(panel_.Current(), c.port == 0 ? 108 : 141);
    }
    // Redrawn every 2 seconds while shown.
    EXPECT_EQ(panel_.M().refreshPeriod, 4);
    // The last case left protocol 11 on port 4 with the status shown. Setting UDP's
    // bytesOutsideFrames to 7 makes the invalid count 4004 + 7 after one refresh period, so that
    // field is the one counted as invalid.
    interfaces[5].ethernet.counters.bytesOutsideFrames = 7;
    panel_.Board().Pass(4);
    EXPECT_EQ(panel_.Row(5), CounterLine("4) COMM BYTES INVALID", 4004 + 7));
}

class FrenchPortScreensTest : public PortScreensTest {
protected:
    // Language 2 gives the French texts.
    FrenchPortScreensTest() : PortScreensTest(2) {}
};

TEST_F(FrenchPortScreensTest, FrenchTexts) {
    // Traps 9 matches no entry ("AUTRE"), and a time-out of 0 reads as the default ("DEFAUT").
    PanelManagerBoard::SetObject(dbo::brenCommConfigTraps, 9, 4);
    PanelManagerBoard::SetObject(dbo::brenCommConfigInnerCharTimeout, 0, 4);
    Open(kEthernetPort);
    EXPECT_EQ(panel_.Row(4), Line("3) DEROUTEMENTS", "AUTRE"));
    EXPECT_EQ(panel_.Row(5), Line("4) DELAIS D'ATTENTE", "DEFAUT"));
    panel_.Press({"3"});
    EXPECT_EQ(panel_.Rows(), (std::vector<std::string>{"DEROUTEMENTS", "1) DESACTIVE", "2) UDP",
                                                       "3) TCP", "4) SERVEUR TCP", "", "", ""}));
    panel_.Press({"2"});
    // The second trap choice, UDP, is stored as 3, so the stored value is not the choice's
    // position.
    EXPECT_EQ(Get(dbo::brenCommConfigTraps, 4), 3u);
    EXPECT_EQ(panel_.Row(4), Line("3) DEROUTEMENTS", "UDP"));
    panel_.Press({"4"});
    // The French restriction is the base's.
    EXPECT_EQ(panel_.Row(2), "RESTRICTIONS:AUCUNE");
    EXPECT_EQ(panel_.Row(4).substr(0, 14), "MILLISECONDES:");
    // Leaves the time-out screen, then reaches the Ethernet status by scrolling one row and
    // choosing 1.
    panel_.Press({"esc", "down", "1"});
    EXPECT_EQ(panel_.Row(2).substr(0, 22), "1) NOMBRE DE COMM RECU");
    EXPECT_EQ(panel_.Row(5).substr(0, 27), "4) NOMBRE D'OCTETS INVALIDE");
    EXPECT_EQ(panel_.Row(6).substr(0, 30), "5) NOMBRE DE PAQUETS IP PERDUS");
}

}  // namespace

}  // namespace
}  // namespace port_screens_test
