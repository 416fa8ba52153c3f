// The IP settings and RDI options lists with their address, port and mode screens, and the modem
// activation screen over the modem task's event bits, driven from the simulated panel's keypad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/framework/simple_ip_addr_base.h"
#include "panel/screens/configuration/config_sources.h"
#include "panel/screens/configuration/modem_activation.h"
#include "panel/tests/panel_tree_board.h"
#include "runtime/letter_id.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace network_screens_test {
namespace {

namespace {

using panel_test::PanelManagerBoard;
using panel_test::PanelTreeBoard;

constexpr uint32_t kRunningAddress = 0x0A00020F;  // 10.0.2.15
constexpr uint32_t kRunningMask = 0xFFFFFF00;
constexpr uint32_t kRunningGateway = 0x0A000202;
constexpr uint32_t kRunningTimeServer = 0x0A000203;

// A list line with its value right-aligned: the value (and its mark or blank) ends at column 39.
std::string Listed(const std::string& left, const std::string& value) {
    const std::string line = left + std::string(39 - left.size() - value.size(), ' ') + value;
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The administrator at the panel, the network running on 10.0.2.15/24, letters recorded.
class NetworkScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        PanelConfigSources& sources = ConfigSources();
        sources = PanelConfigSources{};
        sources.running = [](PanelConfigSources::RunningValue which) {
            switch (which) {
                case PanelConfigSources::kAddress:
                    return kRunningAddress;
                case PanelConfigSources::kMask:
                    return kRunningMask;
                case PanelConfigSources::kGateway:
                    return kRunningGateway;
                default:
                    return kRunningTimeServer;
            }
        };
        sources.postLetter = [this](uint32_t id) { letters.push_back(id); };
        PanelManagerBoard::SetObject(dbo::brenEthernetMode, 1);
        PanelManagerBoard::SetObject(dbo::brenHostIPPort, 161);
        PanelManagerBoard::SetObject(dbo::brenRemoteIPPort, 162);
        PanelManagerBoard::SetObject(dbo::brenNTPPollTime, 60);
        PanelManagerBoard::SetObject(dbo::brenRemoteIPAddress, 0xC0A80001);
        PanelManagerBoard::SetObject(dbo::ipAdEntAddr, kRunningAddress);
        panel.LogIn(3);
    }
    void TearDown() override { ConfigSources() = PanelConfigSources{}; }

    // Main menu > configuration > communication > Ethernet control port > IP settings.
    void OpenIpSettings() {
        panel.Press({"4", "2", "2", "6"});
        ASSERT_EQ(panel.Current(), 134);
    }
    // The n-th line of the list (n from 1, first page).
    std::string Line(int n) { return panel.Row(n + 1); }
    // Keys for an address, octet by octet.
    void EnterAddress(const std::vector<std::string>& octets) {
        for (size_t i = 0; i < octets.size(); ++i) {
            for (char c : octets[i]) {
                panel.Press({std::string(1, c)});
            }
            if (i + 1 < octets.size() && octets[i].size() < 3) {
                panel.Press({"right"});
            }
        }
        panel.Press({"enter"});
    }

    PanelTreeBoard panel;
    std::vector<uint32_t> letters;
};

TEST_F(NetworkScreensTest, ListsTheRunningValuesUnderTheFooter) {
    OpenIpSettings();
    EXPECT_EQ(Line(1), Listed("1) CONTROLLER IP ADDRESS", "10.0.2.15 "));
    EXPECT_EQ(Line(2), Listed("2) CONTROLLER IP PORT", "161 "));
    EXPECT_EQ(Line(3), Listed("3) CONTROLLER SUBNET", "255.255.255.0 "));
    EXPECT_EQ(Line(4), Listed("4) CONTROLLER GATEWAY", "10.0.2.2 "));
    EXPECT_EQ(Line(5), Listed("5) CENTRAL IP ADDRESS", "192.168.0.1 "));
    EXPECT_EQ(Line(6), Listed("6) CENTRAL IP PORT", "162 "));
    EXPECT_EQ(panel.Row(8), "* = TAKES EFFECT ON NEXT BOOT");
}

// Under DHCP the controller's own addresses cannot be changed; the central system's and the
// time server's can.
TEST_F(NetworkScreensTest, DhcpLocksTheOwnAddressScreensOnly) {
    PanelManagerBoard::SetObject(dbo::brenEthernetMode, 2);
    struct Case {
        int line;
        int page;
        int id;
        bool locked;
    };
    const Case cases[] = {{1, 0, 135, true},
                          {3, 0, 137, true},
                          {4, 0, 138, true},
                          {5, 0, 139, false},
                          {5, 1, 209, false}};
    OpenIpSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.page == 1) {
            panel.Press({"down"});
        }
        panel.Press({std::to_string(c.line)});
        ASSERT_EQ(panel.Current(), c.id);
        EXPECT_EQ(panel.Row(4) == "UNABLE TO MODIFY DUE TO ETHERNET MODE", c.locked);
        panel.Press({"1", "enter"});
        // A locked screen takes no key: Enter stays; an open one stores and returns.
        EXPECT_EQ(panel.Current(), c.locked ? c.id : 134);
        if (panel.Current() != 134) {
            panel.Press({"esc"});
        }
        ASSERT_EQ(panel.Current(), 134);
    }
    EXPECT_EQ(g_DataBase.Get(dbo::ipAdEntAddr), kRunningAddress);
    // The 1 replaced the first octet of the stored 192.168.0.1.
    EXPECT_EQ(g_DataBase.Get(dbo::brenRemoteIPAddress), 0x01A80001u);
}

// Entering the running address again changes nothing; a new one is stored, marked and, on
// leaving the list, restarts the controller through letter 36.
TEST_F(NetworkScreensTest, OnlyANewControllerAddressRestartsOnLeavingTheList) {
    OpenIpSettings();
    panel.Press({"1"});
    EXPECT_EQ(panel.Row(2), "CURRENT:10.0.2.15");
    EnterAddress({"10", "0", "2", "15"});
    ASSERT_EQ(panel.Current(), 134);
    EXPECT_EQ(Line(1), Listed("1) CONTROLLER IP ADDRESS", "10.0.2.15 "));
    panel.Press({"esc"});
    EXPECT_EQ(panel.Current(), 129);
    EXPECT_TRUE(letters.empty());

    panel.Press({"6", "1"});
    EnterAddress({"10", "0", "3", "20"});
    ASSERT_EQ(panel.Current(), 134);
    EXPECT_EQ(g_DataBase.Get(dbo::ipAdEntAddr), 0x0A000314u);
    EXPECT_EQ(Line(1), Listed("1) CONTROLLER IP ADDRESS", "10.0.3.20*"));
    // Into a screen of the list and back: no restart yet.
    panel.Press({"3", "esc"});
    EXPECT_TRUE(letters.empty());
    panel.Press({"esc"});
    EXPECT_EQ(letters, std::vector<uint32_t>{kLetterNetworkSettingsChanged});
}

// Every address screen opens with the address its object holds: Enter alone keeps it (and a
// change waiting for the next start with it), a digit replaces the octet it is typed into.
TEST_F(NetworkScreensTest, AddressScreensOpenWithTheStoredAddress) {
    struct Case {
        int id;
        const DbObject& object;
        uint32_t stored;
        const char* current;  // row 2
        const char* shown;    // row 4
        uint8_t changed;      // after Enter alone: differs from the running address
    };
    const Case cases[] = {
        {135, dbo::ipAdEntAddr, kRunningAddress, "CURRENT:10.0.2.15", "10 .0  .2  .15", 0},
        // A new address stored for the next start.
        {135, dbo::ipAdEntAddr, 0x0A000314, "CURRENT:10.0.2.15", "10 .0  .3  .20", 1},
        {137, dbo::ipAdEntNetMask, kRunningMask, "CURRENT:255.255.255.0", "255.255.255.0", 0},
        {138, dbo::ipRouteDest, kRunningGateway, "CURRENT:10.0.2.2", "10 .0  .2  .2", 0},
        {139, dbo::brenRemoteIPAddress, 0xC0A80001, "CURRENT:192.168.0.1", "192.168.0  .1", 0},
        {209, dbo::brenNTPIPAddress, kRunningTimeServer, "CURRENT:10.0.2.3", "10 .0  .2  .3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // As opened, then with 172 typed into the first octet.
        for (bool typed : {false, true}) {
            PanelManagerBoard::SetObject(c.object, c.stored);
            panel.Board().OnThread([&] { panel.M().GotoMenu(c.id, panel.M().FindMenu(134)); });
            panel.Board().Pass();
            ASSERT_EQ(panel.Current(), c.id);
            EXPECT_EQ(panel.Row(2), c.current);
            EXPECT_EQ(panel.Row(4), c.shown);
            if (typed) {
                panel.Press({"1", "7", "2"});
            }
            panel.Press({"enter"});
            EXPECT_EQ(panel.Current(), 134);
            const uint32_t replaced = (c.stored & 0x00FFFFFF) | 172u << 24;
            EXPECT_EQ(g_DataBase.Get(c.object), typed ? replaced : c.stored);
            if (!typed) {
                auto* screen = dynamic_cast<CLCD_SimpleIPAddrBase*>(panel.M().FindMenu(c.id));
                ASSERT_NE(screen, nullptr);
                EXPECT_EQ(screen->changed, c.changed);
            }
        }
    }
}

// A saved controller port is marked and restarts on leaving; the central port and the poll time
// are plain settings.
TEST_F(NetworkScreensTest, TheControllerPortRestartsOnLeavingTheCentralPortDoesNot) {
    struct Case {
        int line;
        int page;
        const DbObject* object;
        std::string listed;
        bool restarts;
    };
    // The controller port last: its mark stays until the next start.
    const Case cases[] = {
        {6, 0, &dbo::brenRemoteIPPort, Listed("6) CENTRAL IP PORT", "3001 "), false},
        {6, 1, &dbo::brenNTPPollTime, Listed("6) NTP POLL TIME (MINUTES)", "3001 "), false},
        {2, 0, &dbo::brenHostIPPort, Listed("2) CONTROLLER IP PORT", "3001*"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        OpenIpSettings();
        if (c.page == 1) {
            panel.Press({"down"});
        }
        panel.Press({std::to_string(c.line), "3", "0", "0", "1", "enter"});
        ASSERT_EQ(panel.Current(), 134);
        EXPECT_EQ(g_DataBase.Get(*c.object), 3001u);
        if (c.page == 1) {
            panel.Press({"down"});
        }
        EXPECT_EQ(panel.Row(c.line + 1), c.listed);
        panel.Press({"esc"});
        EXPECT_EQ(letters.size(), c.restarts ? 1u : 0u);
        panel.Press({"esc", "esc", "esc"});
        ASSERT_EQ(panel.Current(), 3);
    }
}

TEST_F(NetworkScreensTest, PortsOutsideOneTo65535AreRefused) {
    for (const char* typed : {"0", "65536"}) {
        SCOPED_TRACE(typed);
        OpenIpSettings();
        panel.Press({"2"});
        for (const char* c = typed; *c != 0; ++c) {
            panel.Press({std::string(1, *c)});
        }
        panel.Press({"enter"});
        EXPECT_EQ(panel.Current(), 136);
        EXPECT_EQ(panel.Row(6), "INVALID ENTRY");
        EXPECT_EQ(g_DataBase.Get(dbo::brenHostIPPort), 161u);
        panel.Press({"esc", "esc", "esc", "esc", "esc"});
    }
}

TEST_F(NetworkScreensTest, TheEthernetModeIsChosenAndListed) {
    panel.Press({"4", "2", "2"});
    ASSERT_EQ(panel.Current(), 129);
    EXPECT_EQ(panel.Row(6), Listed("5) ETHERNET MODE", "STATIC"));
    panel.Press({"5"});
    EXPECT_EQ(panel.Rows()[1], "1) STATIC");
    panel.Press({"2"});
    EXPECT_EQ(panel.Current(), 129);
    EXPECT_EQ(g_DataBase.Get(dbo::brenEthernetMode), 2u);
    EXPECT_EQ(panel.Row(6), Listed("5) ETHERNET MODE", "DYNAMIC"));
}

// "RDI OPTIONS" is listed only on the radio protocol; leaving it restarts only after a new
// controller address.
TEST_F(NetworkScreensTest, RdiOptionsFollowTheRadioProtocol) {
    panel.Press({"4", "2", "1"});
    ASSERT_EQ(panel.Current(), 102);
    EXPECT_EQ(panel.Row(7), "6) STATUS");
    panel.Press({"esc"});
    PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, 14);
    panel.Press({"1"});
    ASSERT_EQ(panel.Current(), 102);
    EXPECT_EQ(panel.Row(7), "6) RDI OPTIONS");
    panel.Press({"6"});
    ASSERT_EQ(panel.Current(), 99);
    EXPECT_EQ(panel.Row(8), "* = TAKES EFFECT ON NEXT BOOT");
    panel.Press({"3", "9", "9", "enter"});  // the central port
    panel.Press({"esc"});
    EXPECT_TRUE(letters.empty());
    panel.Press({"6", "1"});
    EnterAddress({"10", "0", "3", "20"});
    panel.Press({"esc"});
    EXPECT_EQ(letters, std::vector<uint32_t>{kLetterNetworkSettingsChanged});
}

// The modem task's event group and identity, as the activation screen reaches them.
class ModemActivationTest : public NetworkScreensTest {
protected:
    void SetUp() override {
        NetworkScreensTest::SetUp();
        PanelManagerBoard::SetObject(dbo::brenFeatureSet, CLCD_ModemActivation::kModemFeature);
        panel.Board().OnThread([this] {
            ASSERT_EQ(tx_event_flags_create(&events, const_cast<char*>("Modem Events")),
                      TX_SUCCESS);
        });
        ConfigSources().modemEvents = [this] { return &events; };
        ConfigSources().modemIdentity = [this] { return identity; };
    }
    void TearDown() override {
        panel.Board().OnThread([this] { tx_event_flags_delete(&events); });
        NetworkScreensTest::TearDown();
    }
    ULONG Requests() {
        ULONG flags = 0;
        panel.Board().OnThread(
            [&] { tx_event_flags_get(&events, 0x9, TX_OR_CLEAR, &flags, TX_NO_WAIT); });
        return flags;
    }
    void Answer(ULONG bits) {
        panel.Board().OnThread([&] { tx_event_flags_set(&events, bits, TX_OR); });
        panel.Board().Pass();
    }
    void OpenActivation() {
        OpenIpSettings();
        panel.Press({"down", "2"});
        ASSERT_EQ(panel.Current(), 204);
    }
    CLCD_ModemActivation& Screen() {
        return *dynamic_cast<CLCD_ModemActivation*>(panel.M().FindMenu(204));
    }

    TX_EVENT_FLAGS_GROUP events{};
    PanelModemIdentity identity{"LS300", "A1000012345678", "5125550100", 6, "AT&T"};
};

TEST_F(ModemActivationTest, IsListedOnlyWithTheModemFeature) {
    PanelManagerBoard::SetObject(dbo::brenFeatureSet, 0);
    OpenIpSettings();
    panel.Press({"down"});
    EXPECT_EQ(panel.Row(2), Listed("1) MODEM ACTIVATION INTERFACE", "DISABLE "));
    EXPECT_EQ(panel.Row(3).substr(0, 16), "2) TELNET INTERF");
    PanelManagerBoard::SetObject(dbo::brenFeatureSet, CLCD_ModemActivation::kModemFeature);
    panel.Press({"up", "down"});
    EXPECT_EQ(panel.Row(3), "2) MODEM CONFIGURATION");
}

TEST_F(ModemActivationTest, DetectsThenActivatesUntilSuccess) {
    OpenActivation();
    EXPECT_EQ(Requests(), 0x1u);
    EXPECT_EQ(panel.Row(4).substr(0, 15), "DETECTING MODEM");
    // Keys wait for the task's answer.
    panel.Press({"2"});
    EXPECT_EQ(panel.Current(), 204);
    Answer(0x4);
    EXPECT_EQ(panel.Rows(), (std::vector<std::string>{"MODEM CONFIGURATION", "MODEM: LS300",
                                                      "ESN: A1000012345678",
                                                      "NETWORK: AT&T      PHONE#: 5125550100", "",
                                                      "1) ACTIVATE MODEM", "2) EXIT MENU", ""}));
    // '1' opens the carrier's screen; it saves the account data and comes back.
    panel.Press({"1"});
    EXPECT_EQ(panel.Current(), 206);
    Screen().SetPendingEntryState(CLCD_ModemActivation::kActivating);
    panel.Board().OnThread([&] { panel.M().GotoMenu(204, panel.M().CurrentScreen(), true); });
    panel.Board().Pass();
    EXPECT_EQ(Requests(), 0x8u);
    EXPECT_EQ(panel.Row(4).substr(0, 16), "ACTIVATING MODEM");
    EXPECT_EQ(panel.Row(6), "(THIS MAY TAKE SEVERAL MINUTES)");
    Answer(0x20);
    EXPECT_EQ(panel.Row(4), "SUCCESS");
    EXPECT_EQ(panel.Row(6), "(PLEASE CYCLE SIGN POWER");
    // Any key: the identity page with the single choice to leave.
    panel.Press({"9"});
    EXPECT_EQ(panel.Row(2), "MODEM: LS300");
    EXPECT_EQ(panel.Row(6), "1) EXIT MENU");
    EXPECT_EQ(panel.Row(7), "");
    panel.Press({"1"});
    EXPECT_EQ(panel.Current(), 134);
}

// Each failure of the task has its page; a key returns to the identity page.
TEST_F(ModemActivationTest, ShowsEachFailureAndReturnsToTheIdentityPage) {
    struct Case {
        ULONG bits;
        const char* text;
    };
    const Case cases[] = {
        {0x40, "TIMED OUT"},      {0x10, "INSUFFICENT SIGNAL STRENGTH"},
        {0x50, "TIMED OUT"},  // a later bit wins
        {0x100, "NOT SUPPORTED"}, {0x200, "INVALID COMMAND OR USER DATA"},
    };
    OpenActivation();
    Answer(0x4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Answer(c.bits);
        EXPECT_EQ(panel.Row(4), c.text);
        EXPECT_EQ(panel.Row(6), "(PRESS ANY KEY TO CONTINUE)");
        panel.Press({"5"});
        EXPECT_EQ(panel.Row(6), "1) ACTIVATE MODEM");
    }
    // A carrier without a screen of its own is not supported.
    identity.carrier = 3;
    panel.Press({"1"});
    EXPECT_EQ(panel.Current(), 204);
    EXPECT_EQ(panel.Row(4), "NOT SUPPORTED");
}

TEST_F(ModemActivationTest, NoModemOffersDetectionAgain) {
    OpenActivation();
    EXPECT_EQ(Requests(), 0x1u);
    Answer(0x2);
    EXPECT_EQ(panel.Row(4), "NO MODEM FOUND");
    EXPECT_EQ(panel.Row(6), "1) DETECT MODEM");
    panel.Press({"1"});
    EXPECT_EQ(Requests(), 0x1u);
    EXPECT_EQ(panel.Row(4).substr(0, 15), "DETECTING MODEM");
    Answer(0x2);
    panel.Press({"2"});
    EXPECT_EQ(panel.Current(), 134);
}

// Without a modem task nothing would ever answer: the screen says so instead of waiting.
TEST_F(ModemActivationTest, WithoutAModemTaskNoModemIsFound) {
    ConfigSources().modemEvents = [] { return static_cast<TX_EVENT_FLAGS_GROUP*>(nullptr); };
    OpenActivation();
    EXPECT_EQ(panel.Row(4), "NO MODEM FOUND");
    panel.Press({"2"});
    EXPECT_EQ(panel.Current(), 134);
}

}  // namespace

namespace {

std::string Text(const DbObject& object) {
    char text[64] = {};
    g_DataBase.ReadText(object, text, sizeof text - 1);
    return text;
}

// The services take a change at the next start: the list marks it, only the SNTP client's
// restarts on leaving.
TEST_F(NetworkScreensTest, ServiceEnablesTakeEffectAtTheNextStart) {
    struct Case {
        int line;
        uint32_t bit;
        std::string listed;
        bool restarts;
    };
    const Case cases[] = {
        {2, 0x08, Listed("2) TELNET INTERFACE", "ENABLE*"), false},
        {3, 0x04, Listed("3) ICMP(PING) INTERFACE", "ENABLE*"), false},
        {4, 0x40, Listed("4) NTP INTERFACE", "ENABLE*"), true},
    };
    PanelManagerBoard::SetObject(dbo::brenFeatureSet, 0x10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        OpenIpSettings();
        panel.Press({"down", std::to_string(c.line)});
        EXPECT_EQ(panel.Rows()[1], "1) DISABLE");
        panel.Press({"2"});
        ASSERT_EQ(panel.Current(), 134);
        EXPECT_EQ(panel.Row(c.line + 1), c.listed);
        EXPECT_EQ(g_DataBase.Get(dbo::brenFeatureSet) & (c.bit | 0x10), c.bit | 0x10);
        panel.Press({"esc"});
        EXPECT_EQ(letters.size(), c.restarts ? 1u : 0u);
        panel.Press({"esc", "esc", "esc"});
    }
    // Disabling again keeps the mark.
    OpenIpSettings();
    panel.Press({"down", "2", "1"});
    EXPECT_EQ(panel.Row(3), Listed("2) TELNET INTERFACE", "DISABLE*"));
    EXPECT_EQ(g_DataBase.Get(dbo::brenFeatureSet), 0x54u);
}

TEST_F(NetworkScreensTest, ModemEnableSwitchesTheAddressingAndRestarts) {
    struct Case {
        const char* key;
        uint32_t features;
        uint32_t mode;
        uint32_t port;
    };
    const Case cases[] = {{"2", 0x30, 2, 3001}, {"1", 0x10, 1, 161}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PanelManagerBoard::SetObject(dbo::dmsSWReset, 0);
        PanelManagerBoard::SetObject(dbo::brenFeatureSet, 0x10);
        OpenIpSettings();
        panel.Press({"down", "1", c.key});
        EXPECT_EQ(g_DataBase.Get(dbo::brenFeatureSet), c.features);
        EXPECT_EQ(g_DataBase.Get(dbo::brenEthernetMode), c.mode);
        EXPECT_EQ(g_DataBase.Get(dbo::brenHostIPPort), c.port);
        EXPECT_EQ(g_DataBase.Get(dbo::dmsSWReset), 1u);
        panel.Press({"esc", "esc", "esc", "esc"});
    }
}

// The radio settings are stored and given to the running link at once; retries stop at 4.
TEST_F(NetworkScreensTest, RdiSettingsApplyAtOnce) {
    struct Applied {
        uint32_t ack2, retries, remote, id;
    };
    std::vector<Applied> applied;
    ConfigSources().setRdiParameters = [&](uint32_t a, uint32_t r, uint32_t ip, uint32_t id) {
        applied.push_back({a, r, ip, id});
    };
    PanelManagerBoard::SetObject(dbo::brenCommConfigProtocol, 14);
    panel.Press({"4", "2", "1", "6"});
    ASSERT_EQ(panel.Current(), 99);
    EXPECT_EQ(panel.Row(5), Listed("4) LID, ACK2, RETRIES", "0,0,0 "));
    panel.Press({"4", "1", "2", "enter", "5", "0", "0", "enter", "5", "enter"});
    EXPECT_EQ(panel.Row(1), "NUMBER OF RETRIES");
    EXPECT_TRUE(applied.empty());
    panel.Press({"left", "4", "enter"});
    ASSERT_EQ(panel.Current(), 99);
    EXPECT_EQ(g_DataBase.Get(dbo::brenRdiLogicalId), 12u);
    EXPECT_EQ(g_DataBase.Get(dbo::brenRdiAck2Timeout), 500u);
    EXPECT_EQ(g_DataBase.Get(dbo::brenRdiRetries), 4u);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].ack2, 500u);
    EXPECT_EQ(applied[0].retries, 4u);
    EXPECT_EQ(applied[0].remote, 0xC0A80001u);
    EXPECT_EQ(applied[0].id, 12u);
    EXPECT_EQ(panel.Row(5), Listed("4) LID, ACK2, RETRIES", "12,500,4 "));
    // Entered again, the entries show what is stored.
    panel.Press({"4"});
    EXPECT_EQ(panel.Row(4), "ID:12");
}

// The carrier's screen stores the account data and the activation screen starts activating.
TEST_F(ModemActivationTest, CarrierScreensStoreTheAccountDataAndActivate) {
    struct Case {
        uint8_t carrier;
        int screen;
        std::vector<std::string> typed;
        std::vector<std::pair<const DbObject*, std::string>> stored;
    };
    const Case cases[] = {
        {6,
         206,
         {"broadband", "att", "secret"},
         {{&dbo::modemApn, "broadband\r"},
          {&dbo::modemUserId, "att\r"},
          {&dbo::modemPassword, "secret\r"}}},
        {1,
         205,
         {"5125550100", "3125550100"},
         {{&dbo::modemMsl, "417093"},
          {&dbo::modemMdn, "5125550100"},
          {&dbo::modemMsid, "3125550100"}}},
        {2,
         207,
         {"123456", "5125550101", "3125550101"},
         {{&dbo::modemMsl, "123456"},
          {&dbo::modemMdn, "5125550101"},
          {&dbo::modemMsid, "3125550101"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        identity.carrier = c.carrier;
        OpenActivation();
        Requests();
        Answer(0x4);
        panel.Press({"1"});
        ASSERT_EQ(panel.Current(), c.screen);
        EXPECT_EQ(panel.Row(1), "MODEM CONFIGURATION");
        for (const std::string& text : c.typed) {
            panel.Type(text);
            panel.Key("Enter");
        }
        EXPECT_EQ(panel.Current(), 204);
        for (const auto& [object, text] : c.stored) {
            EXPECT_EQ(Text(*object), text);
        }
        EXPECT_EQ(Requests(), 0x8u);
        EXPECT_EQ(panel.Row(4).substr(0, 16), "ACTIVATING MODEM");
        Answer(0x20);
        panel.Press({"1", "1"});
        ASSERT_EQ(panel.Current(), 134);
        panel.Press({"esc", "esc", "esc", "esc"});
    }
}

}  // namespace

}  // namespace
}  // namespace network_screens_test
