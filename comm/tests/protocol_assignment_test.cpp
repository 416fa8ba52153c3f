// Interfaces bound to ports from the protocol settings: Configure's rows and claims, switching
// between PMPP and PPP, the radio-mode transition and the Ethernet codes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comm/comm_task.h"
#include "comm/links/comm_database.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_transports.h"
#include "comm/tests/serial_fixture.h"

namespace protocol_assignment_test {
namespace {

using testing_support::Captured;

// Board fixture for the protocol tests. Entry 0 of the protocol table is the CCP port and entry 4
// is the Ethernet port: code 2 puts PMPP on the CCP port and code 11 puts TCP and UDP on Ethernet.
class ProtocolAssignmentTest : public testing_support::SerialBoardTest {
protected:
    ProtocolAssignmentTest() {
        // Validation is off while these rows are seeded so the raw values are stored as given. It
        // is back on before any test changes a setting.
        db_.SetValidationEnabled(false);
        db_.Set(dbo::brenCommConfigProtocol, 2, 0, 0);
        db_.Set(dbo::brenCommConfigProtocol, 11, 0, 4);
        db_.Set(dbo::rs232PortInSpeed, 9600, 0, 0);
        // The HDLC address and the per-row inner-character timeouts come back as the PMPP station
        // address 7 and the commTimeouts 30 (CCP) and 40 (Ethernet PPP).
        db_.Set(dbo::brenhdlcAddress, 7, 0);
        db_.Set(dbo::brenCommConfigInnerCharTimeout, 30, 0, 0);
        db_.Set(dbo::brenCommConfigInnerCharTimeout, 40, 0, 4);
        db_.SetValidationEnabled(true);
        BuildTransports();
        CommSetDatabase(&db_);
    }
    // Tears down in reverse: the kernel stops, then the comm side loses the database, then the
    // transports end.
    ~ProtocolAssignmentTest() override {
        Shutdown();
        CommSetDatabase(nullptr);
        EndTransports();
    }

    // Runs InitNtcipTransports in start-up context, the way the board does, and requires it to
    // return 0.
    void Start() {
        BootBoard([](uint8_t* next) { EXPECT_EQ(InitNtcipTransports(&next), 0); });
    }
    // Tests change brenCommConfigProtocol and then call this, so ReconfigurePorts sees the new
    // code from a kernel thread.
    void Reconfigure() {
        InThread([] { comm_task::ReconfigurePorts(); });
    }
    static CommInterfaceEntry& RowOf(const char* name) { return CNTCIP::Row(FindPortByName(name)); }
    // Picks the link that matches the row's kind. Every kind other than PMPP and PPP, kKindNone
    // included, falls through to the Ethernet callbacks.
    static const LinkCallbacks& CallbacksOf(const char* name) {
        CommInterfaceEntry& row = RowOf(name);
        switch (row.kind) {
            case kKindPmpp:
                return row.interface->pmpp.callbacks;
            case kKindPpp:
                return row.interface->ppp.callbacks;
            default:
                return row.interface->ethernet.callbacks;
        }
    }
    // An interface counts as detached only when all three callbacks point at the None stubs.
    static bool Detached(const char* name) {
        const LinkCallbacks& c = CallbacksOf(name);
        return c.putChar == &NonePutChar && c.getChar == &NoneGetChar &&
               c.sendFrame == &NoneSendFrame;
    }
    // Whether an interface is bound to the CCP port is judged by its putChar alone.
    static bool OnCcp(const char* name) { return CallbacksOf(name).putChar == &CcpPortPutChar; }

    CDataBase db_{0x10000};
};

TEST_F(ProtocolAssignmentTest, StartUpCreatesTheSixAgentsAndBindsTheFactoryProtocols) {
    Start();
    ASSERT_EQ(CNTCIP::RowCount(), 6u);
    const char* names[] = {"ccp_pmpp",     "ccp_ppp",      "ethernet_pmpp",
                           "ethernet_ppp", "ethernet_tcp", "ethernet_udp"};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(FindPortByName(names[i]), i);
        EXPECT_EQ(CNTCIP::Row(i).trapBuffer, &g_TrapBuffer);
    }
    EXPECT_EQ(FindPortByName("nobody"), CNTCIP::kNoRow);
    EXPECT_TRUE(OnCcp("ccp_pmpp"));
    EXPECT_TRUE(Detached("ccp_ppp"));
    EXPECT_EQ(CallbacksOf("ethernet_udp").sendFrame, &UdpPortSendFrame);
    EXPECT_EQ(CallbacksOf("ethernet_tcp").sendFrame, &TcpPortSendFrame);
    // Bits 0, 4 and 5 are set: three ports are claimed once start-up has bound the factory
    // protocols.
    EXPECT_EQ(PortClaimMask(), 0x31u);
    EXPECT_EQ(CcpSerialDriver().RxCallback(), &PortRxNotify);
    EXPECT_EQ(RowOf("ccp_pmpp").interface->pmpp.stationAddress, 7u);
    EXPECT_EQ(RowOf("ccp_pmpp").interface->pmpp.commTimeout, 30u);
    EXPECT_EQ(RowOf("ethernet_ppp").interface->ppp.commTimeout, 40u);
    EXPECT_TRUE(RowOf("ccp_ppp").interface->ppp.chapEnable);
    // The CCP agent listens on 1161 and the Ethernet UDP agent on 161.
    EXPECT_EQ(RowOf("ccp_pmpp").interface->agent.port, 1161);
    EXPECT_EQ(RowOf("ethernet_udp").interface->agent.port, 161);
    EXPECT_EQ(PanelSerialDriver().RxSize(), kPanelRingSize);

    // Bytes of the PMPP link reach the wire; received bytes wake its worker.
    TX_EVENT_FLAGS_GROUP worker{};
    // The worker event group and bit must be in place before Configure rebinds the link, because
    // the receive notification sets exactly that bit (checked below as 0x4).
    InThread([&] {
        tx_event_flags_create(&worker, "worker");
        CNTCIP* pmpp = RowOf("ccp_pmpp").interface;
        pmpp->pmpp.workerEvents = &worker;
        pmpp->pmpp.workerBit = 0x4;
        CNTCIP::Configure("ccp_pmpp", kCommPortCcp);
        pmpp->pmpp.callbacks.putChar('P');
    });
    // One tick lets the driver move 'P' from its ring to the pipe.
    Advance(1);
    EXPECT_EQ(pipe_->Collect(), std::vector<uint8_t>{'P'});
    pipe_->Inject("Q", 1);
    Advance(1);
    EXPECT_EQ(worker.tx_event_flags_group_current & 0x4, 0x4u);
    uint8_t byte = 0;
    InThread([&] { EXPECT_EQ(CallbacksOf("ccp_pmpp").getChar(&byte), 1); });
    EXPECT_EQ(byte, 'Q');
}

TEST_F(ProtocolAssignmentTest, ConfigureRowsAndClaims) {
    Start();
    struct Case {
        const char* name;
        uint32_t port;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"nobody", 0, 0, ""},
        {"ethernet_tcp", 0, 1, "CNTCIP::Configure: error invalid port setting:0\n"},
        {"ccp_ppp", 0, 0, "CNTCIP::Configure: error unable to attain driver:0\n"},
        {"ccp_ppp", 2, 0, "CNTCIP::Configure: error unable to attain driver:2\n"},
        {"ccp_ppp", 6, 1, "CNTICIP::Configure: error invalid port setting:6\n"},
        {"ccp_pmpp", 9, 0, "CNTCIP::Configure: error unable to attain driver:9\n"},
        {"ethernet_tcp", kCommPortNone, 1, ""},
    };
    // Detaches ccp_pmpp first so that port 0 is free for the cases that follow. An unknown name
    // returns 0 with no trace.
    InThread([] { CNTCIP::Configure("ccp_pmpp", kCommPortNone); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.port));
        Captured().clear();
        int result = -1;
        InThread([&] { result = CNTCIP::Configure(c.name, c.port); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Captured(), c.text);
    }
    // The Ethernet interface kept its claim of port 0 until it was detached again; port 2 has
    // no channel and its bit stays set.
    EXPECT_EQ(PortClaimMask() & 0x01u, 0u);
    EXPECT_EQ(PortClaimMask() & 0x04u, 0x04u);
    EXPECT_TRUE(Detached("ethernet_tcp"));
    // The port functions have fixed ranges: no driver is handed out for 7, and a release is
    // accepted for 15 but refused for 16.
    EXPECT_EQ(AttainPortDriver(7), nullptr);
    EXPECT_EQ(ReleasePortDriver(15), 1);
    EXPECT_EQ(ReleasePortDriver(16), 0);

    // Twelve rows at most.
    for (unsigned i = CNTCIP::RowCount(); i < CNTCIP::kMaxRows; ++i) {
        // Fills the table up to kMaxRows by registering the same interface again. The row after
        // that is refused.
        EXPECT_TRUE(CNTCIP::RegisterInterface(&NtcipInterface(2), kKindPmpp));
    }
    EXPECT_FALSE(CNTCIP::RegisterInterface(&NtcipInterface(3), kKindPmpp));
}

// Codes 4 and 5 put PPP on the CCP port. Code 2 and an unknown code such as 77 leave PMPP there.
// Whichever link holds it, port 0 stays claimed.
TEST_F(ProtocolAssignmentTest, SwitchingPmppAndPppLeavesExactlyOneOnTheCcpPort) {
    Start();
    for (uint32_t code : {4u, 2u, 5u, 77u}) {
        SCOPED_TRACE(code);
        db_.Set(dbo::brenCommConfigProtocol, code, 0, 0);
        Reconfigure();
        const bool ppp = code == 4 || code == 5;
        EXPECT_EQ(OnCcp("ccp_ppp"), ppp);
        EXPECT_EQ(OnCcp("ccp_pmpp"), !ppp);
        EXPECT_TRUE(Detached(ppp ? "ccp_pmpp" : "ccp_ppp"));
        EXPECT_EQ(PortClaimMask() & 0x01u, 0x01u);
    }
}

// Code 14 is the radio mode. Its settings replace flow control 7 with 2 and the speed 38400 with
// 9600 before the port is opened, so the UART comes up at 9600.
TEST_F(ProtocolAssignmentTest, RadioModeIsEnteredBeforeThePortOpensAndLeftWithTheDefaults) {
    db_.SetValidationEnabled(false);
    db_.Set(dbo::dmsGraphicStatus, 5, 0, 0);  // in use
    db_.Set(dbo::dmsGraphicStatus, 1, 0, 1);  // not used
    db_.Set(dbo::dmsGraphicStatus, 2, 0, 2);  // modifying
    db_.Set(dbo::brenCommConfigFlowControl, 7, 0, 0);
    db_.Set(dbo::rs232PortInSpeed, 38400, 0, 0);
    db_.SetValidationEnabled(true);
    Start();
    EXPECT_EQ(uart_.Baud(), 38400u);

    db_.Set(dbo::brenCommConfigProtocol, 14, 0, 0);
    Reconfigure();
    EXPECT_EQ(db_.Get(dbo::rs232PortInSpeed, 0), 9600u);
    EXPECT_EQ(db_.Get(dbo::brenCommConfigFlowControl, 0), 2u);
    EXPECT_EQ(uart_.Baud(), 9600u) << "the port opens with the radio's settings";
    EXPECT_EQ(CcpSerialDriver().ModeWord(), 0x5222u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicBlockSize), 400u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicMaxSize), 25200u);
    // On entry each graphic status other than 1 becomes 9. Rows 0 and 2 held 5 and 2; row 1 stays
    // 1.
    EXPECT_EQ(db_.Get(dbo::dmsGraphicStatus, 0), 9u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicStatus, 1), 1u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicStatus, 2), 9u);
    EXPECT_EQ(db_.Get(dbo::requestSourceMode, 6), 2u);
    EXPECT_EQ(db_.Get(dbo::requestOrigin, 6), 2u);
    uint32_t length = 0;
    // Row 6 of the request table is filled in as well, and its 12-byte code is compared as a
    // whole.
    const char* code = db_.GetText(dbo::requestCode, &length, 6);
    const uint8_t blank[12] = {0xFF, 0xFF, 0xFF, 7, 0, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(length, 12u);
    EXPECT_EQ(std::memcmp(code, blank, 12), 0);
    EXPECT_EQ(RowOf("ccp_pmpp").interface->pmpp.rdiMode, 1);

    // A graphic marked in use during radio mode is emptied again on leaving it, so row 3 goes from
    // 5 to 9.
    db_.Set(dbo::dmsGraphicStatus, 5, 0, 3);
    db_.Set(dbo::brenCommConfigProtocol, 2, 0, 0);
    Reconfigure();
    EXPECT_EQ(db_.Get(dbo::brenCommConfigFlowControl, 0), 0u);
    EXPECT_EQ(db_.Get(dbo::rs232PortInSpeed, 0), 9600u) << "the baud is not restored";
    // Leaving radio mode restores block size 1023, max size 64449, flow control 0 and mode word
    // 0x3121.
    EXPECT_EQ(db_.Get(dbo::dmsGraphicBlockSize), 1023u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicMaxSize), 64449u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicStatus, 3), 9u);
    EXPECT_EQ(CcpSerialDriver().ModeWord(), 0x3121u);
    EXPECT_EQ(RowOf("ccp_pmpp").interface->pmpp.rdiMode, 0);
}

// With code 14 already set at boot, start-up does the radio entry itself: row 4 is emptied and the
// block size drops to 400.
TEST_F(ProtocolAssignmentTest, RadioModeAtStartEmptiesTheGraphicTableOnce) {
    db_.SetValidationEnabled(false);
    db_.Set(dbo::brenCommConfigProtocol, 14, 0, 0);
    db_.Set(dbo::dmsGraphicStatus, 5, 0, 4);
    db_.SetValidationEnabled(true);
    Start();
    EXPECT_EQ(db_.Get(dbo::dmsGraphicStatus, 4), 9u);
    EXPECT_EQ(db_.Get(dbo::dmsGraphicBlockSize), 400u);
    db_.Set(dbo::dmsGraphicStatus, 5, 0, 4);
    PmppLink& link = RowOf("ccp_pmpp").interface->pmpp;
    link.rdi.state = kRdiWaitAck1;  // a response on its way when the ports are reconfigured
    Reconfigure();
    EXPECT_EQ(db_.Get(dbo::dmsGraphicStatus, 4), 5u) << "staying in radio mode changes nothing";
    EXPECT_EQ(link.rdi.state, uint32_t(kRdiWaitHeader)) << "no stale exchange is taken up again";
}

// Ethernet codes on entry 4 bind one interface each to the TCP callbacks: 9 binds ethernet_pmpp,
// 10 binds ethernet_ppp, and 11 and 3 bind ethernet_tcp. Only 11 and 3 also bind UDP.
TEST_F(ProtocolAssignmentTest, EthernetCodesBindTheirInterfaces) {
    Start();
    struct Case {
        uint32_t code;
        const char* onTcp;
        bool udp;
    };
    for (const Case& c : {Case{9, "ethernet_pmpp", false}, Case{10, "ethernet_ppp", false},
                          Case{11, "ethernet_tcp", true}, Case{3, "ethernet_tcp", true}}) {
        SCOPED_TRACE(c.code);
        db_.Set(dbo::brenCommConfigProtocol, c.code, 0, 4);
        Reconfigure();
        for (const char* name : {"ethernet_pmpp", "ethernet_ppp", "ethernet_tcp"}) {
            EXPECT_EQ(CallbacksOf(name).sendFrame == &TcpPortSendFrame,
                      std::strcmp(name, c.onTcp) == 0)
                << name;
        }
        EXPECT_EQ(CallbacksOf("ethernet_udp").sendFrame == &UdpPortSendFrame, c.udp);
        // The server channels keep the code of the start while an interface holds them.
        EXPECT_EQ(TcpServer().Protocol(), 11);
    }
}

}  // namespace
}  // namespace protocol_assignment_test
