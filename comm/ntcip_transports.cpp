/*
 * Holds the controller's transports in one heap object: the two serial drivers and the twelve
 * interface objects. BuildTransports destroys any old set, clears the registry and the link and
 * protocol state, makes a new set and points the port table at its drivers. T() builds the set on
 * first use, so every accessor works without an earlier call. InitNtcipTransports opens the CCP
 * port on every call. Only the first call opens the panel port, creates the six agents from the
 * memory cursor and assigns the protocols; later calls only reopen the CCP port and hand the
 * timeouts again.
 */
#include "comm/ntcip_transports.h"

#include <memory>

#include "comm/comm_task.h"
#include "comm/ethernet/ethernet_transports.h"
#include "comm/links/comm_database.h"
#include "comm/links/snmp_over_pmpp.h"
#include "comm/links/snmp_over_ppp.h"
#include "comm/trap_distribution.h"
#include "runtime/debug_print.h"

namespace {

// The interfaces are indexed by the kIf constants; CreateAgents fills six of the twelve slots (0,
// 1 and 8 to 11).
struct Transports {
    CQ2SerialDriver ccp;
    CQ2SerialDriver panel;
    CNTCIP interfaces[CNTCIP::kMaxObjects];
    bool firstCall = true;
};

// Null until BuildTransports or the first T(); EndTransports resets it to null.
std::unique_ptr<Transports> g_transports;

// Builds on demand, so an accessor called after EndTransports builds a whole new set, including a
// registry reset.
Transports& T() {
    if (!g_transports) {
        BuildTransports();
    }
    return *g_transports;
}

// Row of a database setting, or 0 when there is no database; a missing database thus opens the CCP
// port with speed 0.
uint32_t TransportSetting(const DbObject& object, uint32_t row = 0) {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->Get(object, row) : 0;
}

// Each Create call advances *next. The `&=` still makes every call, so all six agents are
// attempted even after one fails; the result is false if any returned other than 1.
bool CreateAgents(uint8_t** next) {
    Transports& t = T();
    bool ok = CNTCIP::CreatePmppAgent(&t.interfaces[kIfCcpPmpp], next, "ccp_pmpp") == 1;
    ok &= CNTCIP::CreatePppAgent(&t.interfaces[kIfCcpPpp], next, "ccp_ppp", "chap") == 1;
    ok &= CNTCIP::CreatePmppAgent(&t.interfaces[kIfEthernetPmpp], next, "ethernet_pmpp") == 1;
    ok &= CNTCIP::CreatePppAgent(&t.interfaces[kIfEthernetPpp], next, "ethernet_ppp", "chap") == 1;
    ok &= CNTCIP::CreateEthernetAgent(&t.interfaces[kIfEthernetTcp], next, "ethernet_tcp") == 1;
    ok &= CNTCIP::CreateEthernetAgent(&t.interfaces[kIfEthernetUdp], next, "ethernet_udp") == 1;
    return ok;
}

// Row 0 of the inner-character timeout serves the CCP interfaces and row 4 the Ethernet ones. Only
// ccp_pmpp gets the RDI parameters.
void HandTimeouts() {
    const uint32_t ccp = TransportSetting(dbo::brenCommConfigInnerCharTimeout, 0);
    const uint32_t ethernet = TransportSetting(dbo::brenCommConfigInnerCharTimeout, 4);
    CNTCIP::SetPmppCommTimeout(nullptr, "ccp_pmpp", ccp);
    CNTCIP::SetRdiParameters(nullptr, "ccp_pmpp", TransportSetting(dbo::brenRdiAck2Timeout),
                             TransportSetting(dbo::brenRdiRetries),
                             TransportSetting(dbo::brenRemoteIPAddress),
                             TransportSetting(dbo::brenRdiLogicalId));
    CNTCIP::SetPppCommTimeout(nullptr, "ccp_ppp", ccp);
    CNTCIP::SetPmppCommTimeout(nullptr, "ethernet_pmpp", ethernet);
    CNTCIP::SetPppCommTimeout(nullptr, "ethernet_ppp", ethernet);
    CNTCIP::SetEthernetCommTimeout(nullptr, "ethernet_tcp", ethernet);
    CNTCIP::SetEthernetCommTimeout(nullptr, "ethernet_udp", ethernet);
}

}  // namespace

// The table, the link feed and the trap distribution are set only after the new set exists, so the
// port table never points at drivers of the destroyed set.
void BuildTransports() {
    g_transports.reset();
    CNTCIP::ResetRegistry();
    SnmpOverPmppEndOfBoot();
    SnmpOverPppEndOfBoot();
    CQ2SerialDriver::ResetSharedFlags();
    comm_task::ResetProtocolState();
    g_transports = std::make_unique<Transports>();
    Transports& t = *g_transports;
    EthernetTcpServer()->SetLinkFeed(&EthernetLinkFeed);
    SetPortTable(&t.ccp, &t.panel, EthernetTcpServer(), EthernetUdpServer(), EthernetTrapServer());
    TrapDistributionReset();
}

// Nulls every port channel so that no port refers to the freed drivers; trap distribution is left
// as it is.
void EndTransports() {
    g_transports.reset();
    CNTCIP::ResetRegistry();
    SnmpOverPmppEndOfBoot();
    SnmpOverPppEndOfBoot();
    SetPortTable(nullptr, nullptr, nullptr, nullptr, nullptr);
}

CQ2SerialDriver& CcpSerialDriver() {
    return T().ccp;
}
CQ2SerialDriver& PanelSerialDriver() {
    return T().panel;
}
CTCP_Server& TcpServer() {
    return *EthernetTcpServer();
}
CUDP_Server& UdpServer() {
    return *EthernetUdpServer();
}
// An out-of-range index falls back to interface 0; for example, 12 gives interface 0.
CNTCIP& NtcipInterface(unsigned index) {
    return T().interfaces[index < CNTCIP::kMaxObjects ? index : 0];
}

// Codes other than 1, 2, 3, 7 and 8 keep the default {0x3121, 0}. In RDI mode, bit 0 of the mode
// word is cleared and bit 1 set; for example, code 2 turns 0x5221 into 0x5222, with the handshake
// unchanged.
SerialLineMode LineModeOfHandshake(uint32_t code, bool rdi) {
    SerialLineMode line{0x3121, 0};
    switch (code) {
        case 1:
            line = {0x1821, 0};
            break;
        case 2:
            line = {0x5221, 0};
            break;
        case 3:
            line = {0x5421, 0};
            break;
        case 7:
            line = {0x5021, 1};
            break;
        case 8:
            line = {0x5421, 2};
            break;
        default:
            break;
    }
    if (rdi) {
        line.mode = (line.mode & ~0x0001u) | 0x0002u;
    }
    return line;
}

int InitNtcipTransports(uint8_t** next) {
    Transports& t = T();
    // The CCP protocol code 14 (row 0) sets the RDI flag that LineModeOfHandshake uses below.
    CNTCIP::s_rdiFlag = TransportSetting(dbo::brenCommConfigProtocol, 0) == 14;
    // Entering the radio mode rewrites the port settings: apply them before the port opens.
    comm_task::RdiTransition();
    const SerialLineMode line =
        LineModeOfHandshake(TransportSetting(dbo::brenCommConfigFlowControl, 0), CNTCIP::s_rdiFlag);
    // A failed open is only logged and does not change the result.
    if (t.ccp.Open(0, TransportSetting(dbo::rs232PortInSpeed, 0), 8, line.mode, line.handshake,
                   kCcpRingSize) == 0) {
        DebugPrint("InitNtcipTransports: serial port 0 not opened\n");
    }
    int result = 0;
    // Only the first call creates agents. A null cursor on that call returns 1 and leaves the
    // agents uncreated.
    if (t.firstCall) {
        t.panel.Open(1, kPanelBaud, 8, 0x3121, 0, kPanelRingSize);
        if (next != nullptr && *next != nullptr) {
            if (!CreateAgents(next)) {
                DebugPrint("Error: Initializing NTCIP Objects\n");
                result = 1;
            }
            // Runs even after a failed creation, so the created agents still get their timeouts.
            HandTimeouts();
            comm_task::AssignProtocols();
        } else {
            DebugPrint("Error: Initializing NTCIP Objects\n");
            result = 1;
        }
        // Cleared even on failure, so a failed first call is never retried; later calls always
        // return 0.
        t.firstCall = false;
        return result;
    }
    HandTimeouts();
    return result;
}
