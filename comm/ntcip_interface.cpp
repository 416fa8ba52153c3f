/*
 * Keeps process-wide tables of CNTCIP objects and of interface rows, builds one SNMP agent per
 * interface over PMPP, PPP or Ethernet, and binds each row to a CCP serial, TCP or UDP port.
 * CreateAgent starts SNMP once, attaches the interface to its transport, creates the agent out of
 * the caller's memory cursor and only then adds a row. Configure later finds the row by agent
 * name, undoes any earlier port binding, obtains the new port's driver and installs that port's
 * callbacks. The row index from FindPortByName is how the feed, timeout, RDI and address functions
 * reach an interface.
 */
#include "comm/ntcip_interface.h"

#include <cstring>

#include "comm/links/comm_database.h"
#include "comm/links/snmp_over_pmpp.h"
#include "comm/links/snmp_over_ppp.h"
#include "comm/ntcip_ip.h"
#include "ntcip/snmp_process.h"
#include "runtime/debug_print.h"

// Read by Bind: when a PMPP row binds to the CCP port, this flag sets its rdiMode.
bool CNTCIP::s_rdiFlag = false;
// Applied to every live row by SetIpAddressAll; ResetRegistry leaves it unchanged.
uint32_t CNTCIP::s_netMask = 0;

namespace {

constexpr uint32_t kDispatchStack = 2048;
// PMPP and PPP agents use these ports; the Ethernet agent uses 161 and 162.
constexpr uint16_t kLinkAgentPort = 1161;
constexpr uint16_t kLinkAgentTrapPort = 1162;

// Unordered: the destructor moves the last entry into the freed slot.
CNTCIP* g_objects[CNTCIP::kMaxObjects];
unsigned g_objectCount = 0;
// Rows are only ever added, never removed. A destroyed interface just nulls its row, so row
// indices stay stable.
CommInterfaceEntry g_rows[CNTCIP::kMaxRows];
unsigned g_rowCount = 0;
// Makes snmp_entry run once, before the first agent is created.
bool g_snmpStarted = false;

}  // namespace

void CNTCIP::ResetRegistry() {
    for (auto& object : g_objects) {
        object = nullptr;
    }
    g_objectCount = 0;
    for (auto& row : g_rows) {
        row = CommInterfaceEntry{};
    }
    g_rowCount = 0;
    g_snmpStarted = false;
    s_rdiFlag = false;
}

// Objects past kMaxObjects are not recorded, so SetPmppAddressAll never reaches them.
CNTCIP::CNTCIP() {
    if (g_objectCount < kMaxObjects) {
        g_objects[g_objectCount++] = this;
    }
}

// Removes this object by swap-with-last and nulls any row that points to it. FindPortByName and
// SetIpAddressAll skip rows whose interface is null.
CNTCIP::~CNTCIP() {
    for (unsigned i = 0; i < g_objectCount; ++i) {
        if (g_objects[i] == this) {
            g_objects[i] = g_objects[--g_objectCount];
            g_objects[g_objectCount] = nullptr;
            break;
        }
    }
    for (unsigned i = 0; i < g_rowCount; ++i) {
        if (g_rows[i].interface == this) {
            g_rows[i].interface = nullptr;
        }
    }
}

unsigned CNTCIP::RowCount() {
    return g_rowCount;
}

CommInterfaceEntry& CNTCIP::Row(unsigned index) {
    // An index past kMaxRows returns row 0 rather than failing.
    return g_rows[index < kMaxRows ? index : 0];
}

unsigned CNTCIP::ObjectCount() {
    return g_objectCount;
}

// Returns the index of the first row whose live interface has an agent of this name, or kNoRow if
// there is none.
uint8_t FindPortByName(const char* name) {
    for (unsigned i = 0; i < g_rowCount; ++i) {
        const CNTCIP* interface = g_rows[i].interface;
        if (interface != nullptr && std::strcmp(interface->agent.name, name) == 0) {
            return uint8_t(i);
        }
    }
    return CNTCIP::kNoRow;
}

// Sends the byte to the receiver of the agent named "ethernet_pmpp" or "ethernet_ppp". Returns -1
// when no such agent exists; otherwise returns the receiver's own result. Rows found this way
// always have a non-null interface.
int EthernetLinkFeed(uint8_t protocol, uint8_t byte) {
    const bool pmpp = protocol == kEthernetProtocolPmpp;
    const uint8_t index = FindPortByName(pmpp ? "ethernet_pmpp" : "ethernet_ppp");
    if (index == CNTCIP::kNoRow) {
        return -1;
    }
    CNTCIP* interface = g_rows[index].interface;
    return pmpp ? _nx_pmpp_byte_receive(&interface->pmpp, byte)
                : ppp_byte_receive(&interface->ppp, byte);
}

bool CNTCIP::RegisterInterface(CNTCIP* interface, uint8_t kind) {
    if (g_rowCount >= kMaxRows) {
        return false;
    }
    // A new row starts with no port bound and uses the shared trap buffer.
    g_rows[g_rowCount++] = {interface, kCommPortNone, kind, &g_TrapBuffer};
    return true;
}

// Returns 1 on success and 0 on any failure. The cursor moves forward by the octets the agent used
// only when snmp_agent_create succeeds. Callbacks stay empty until Configure binds a port.
int CNTCIP::CreateAgent(CNTCIP* interface, uint8_t** cursor, const char* name, uint8_t kind) {
    if (interface == nullptr || cursor == nullptr || *cursor == nullptr) {
        return 0;
    }
    if (!g_snmpStarted) {
        snmp_entry();
        g_snmpStarted = true;
    }
    interface->packetPool = "NetX";
    interface->driverState = 0;
    // Ethernet agents get EthernetLink::NetDriver, no UDP or TCP thread entries, and the standard
    // ports.
    const bool link = kind != kKindEthernet;
    snmp_net_drv driver = kind == kKindPmpp  ? &snmp_pmpp_net_drv
                          : kind == kKindPpp ? &snmp_ppp_net_drv
                                             : &EthernetLink::NetDriver;
    TX_THREAD_ENTRY udp = kind == kKindPmpp  ? &pmpp_udp_ip_thread_entry
                          : kind == kKindPpp ? &ppp_udp_ip_thread_entry
                                             : nullptr;
    TX_THREAD_ENTRY tcp = kind == kKindPmpp  ? &pmpp_tcp_ip_thread_entry
                          : kind == kKindPpp ? &ppp_tcp_ip_thread_entry
                                             : nullptr;
    if (kind == kKindPmpp && !PmppTransports().Attach(&interface->agent, &interface->pmpp)) {
        return 0;
    }
    if (kind == kKindPpp && !PppTransports().Attach(&interface->agent, &interface->ppp)) {
        return 0;
    }
    if (kind == kKindEthernet) {
        interface->ethernet.Attach(&interface->agent);
    }
    uint32_t used = 0;
    const int status =
        snmp_agent_create(&interface->agent, name, link ? kLinkAgentPort : 161,
                          link ? kLinkAgentTrapPort : 162, g_NtcipIp.localBytes, *cursor, &used,
                          kDispatchStack, snmp_process, snmp_agent_null_callback, driver, udp, tcp);
    if (status != 0) {
        return 0;
    }
    *cursor += used;
    LinkCallbacks* callbacks = CallbacksOf(interface, kind);
    *callbacks = kNoneCallbacks;
    interface->pmpp.counters = {};
    interface->ppp.counters = {};
    interface->ethernet.counters = {};
    return RegisterInterface(interface, kind) ? 1 : 0;
}

int CNTCIP::CreatePmppAgent(CNTCIP* interface, uint8_t** cursor, const char* name) {
    const int result = CreateAgent(interface, cursor, name, kKindPmpp);
    if (result == 1 && CommDatabase() != nullptr) {
        // The station address comes from the database's brenhdlcAddress, cut to 8 bits. It is set
        // only on success and only when a database exists.
        interface->pmpp.stationAddress = uint8_t(CommDatabase()->Get(dbo::brenhdlcAddress));
    }
    return result;
}

int CNTCIP::CreatePppAgent(CNTCIP* interface, uint8_t** cursor, const char* name,
                           const char* linkName) {
    // The link keeps the flag through its creation, which switches CHAP on by it.
    if (interface != nullptr) {
        // Only the exact name "nchap" turns CHAP off; a null name or any other name turns it on.
        interface->ppp.chapEnable =
            linkName == nullptr || std::strcmp(linkName, "nchap") != 0 ? 1 : 0;
    }
    return CreateAgent(interface, cursor, name, kKindPpp);
}

int CNTCIP::CreateEthernetAgent(CNTCIP* interface, uint8_t** cursor, const char* name) {
    return CreateAgent(interface, cursor, name, kKindEthernet);
}

LinkCallbacks* CNTCIP::CallbacksOf(CNTCIP* interface, uint8_t kind) {
    switch (kind) {
        case kKindPmpp:
            return &interface->pmpp.callbacks;
        case kKindPpp:
            return &interface->ppp.callbacks;
        // Ethernet, and any other kind, falls through to the Ethernet callbacks.
        default:
            return &interface->ethernet.callbacks;
    }
}

// Releases the port driver and clears the receive callback on the shared serial or TCP object. A
// TCP or UDP server is unlinked only if it was linked to this interface's Ethernet. The shared
// pointer is cleared either way.
void CNTCIP::Unbind(const CommInterfaceEntry& row) {
    if (ReleasePortDriver(row.port) == 0) {
        DebugPrint("CNTCIP::Configure: error releasing driver\n");
    }
    if (row.port == kCommPortCcp) {
        if (g_BoundSerial != nullptr) {
            g_BoundSerial->SetRxCallback(nullptr, 0, 0);
        }
        g_BoundSerial = nullptr;
    } else if (row.port == kCommPortTcp) {
        if (g_BoundTcp != nullptr) {
            g_BoundTcp->SetRxCallback(nullptr, 0, 0);
            if (g_BoundTcp->Link() == &row.interface->ethernet) {
                g_BoundTcp->SetLink(nullptr);
            }
        }
        g_BoundTcp = nullptr;
    } else if (row.port == kCommPortUdp) {
        if (g_BoundUdp != nullptr && g_BoundUdp->Link() == &row.interface->ethernet) {
            g_BoundUdp->SetLink(nullptr);
        }
        g_BoundUdp = nullptr;
    }
}

void CNTCIP::Bind(CommInterfaceEntry& row, const CommChannel* channel, uint32_t port) {
    CNTCIP* interface = row.interface;
    LinkCallbacks* callbacks = CallbacksOf(interface, row.kind);
    *callbacks = kNoneCallbacks;
    const bool link = row.kind != kKindEthernet;
    const auto group = reinterpret_cast<uintptr_t>(
        row.kind == kKindPmpp ? interface->pmpp.workerEvents : interface->ppp.workerEvents);
    const uintptr_t bit =
        row.kind == kKindPmpp ? interface->pmpp.workerBit : interface->ppp.workerBit;
    // CCP takes only PMPP and PPP rows; an Ethernet row asking for it falls to the error branch.
    if (port == kCommPortCcp && link && channel != nullptr && channel->serial != nullptr) {
        g_BoundSerial = channel->serial;
        callbacks->putChar = &CcpPortPutChar;
        callbacks->getChar = &CcpPortGetChar;
        g_BoundSerial->SetRxCallback(&PortRxNotify, group, bit);
        if (row.kind == kKindPmpp) {
            interface->pmpp.rdiMode = s_rdiFlag ? 1 : 0;
        }
    } else if (port == kCommPortTcp && channel != nullptr && channel->tcpServer != nullptr) {
        g_BoundTcp = channel->tcpServer;
        callbacks->sendFrame = &TcpPortSendFrame;
        if (link) {
            g_BoundTcp->SetRxCallback(&PortRxNotify, group, bit);
        } else {
            g_BoundTcp->SetLink(&interface->ethernet);
        }
    } else if (port == kCommPortUdp && channel != nullptr && channel->udpServer != nullptr) {
        g_BoundUdp = channel->udpServer;
        callbacks->sendFrame = &UdpPortSendFrame;
        // A UDP link only gets a send hook; only an Ethernet row is linked to the UDP server.
        if (!link) {
            g_BoundUdp->SetLink(&interface->ethernet);
        }
    } else {
        DebugPrint(row.kind == kKindPpp ? "CNTICIP::Configure: error invalid port setting:%d\n"
                                        : "CNTCIP::Configure: error invalid port setting:%d\n",
                   int(port));
    }
}

int CNTCIP::Configure(const char* name, uint32_t port) {
    const uint8_t index = FindPortByName(name);
    if (index == kNoRow) {
        return 0;
    }
    CommInterfaceEntry& row = g_rows[index];
    // Any earlier binding is undone before the row is rebound or left unbound.
    if (row.port != kCommPortNone) {
        Unbind(row);
    }
    const bool knownKind =
        row.kind == kKindPmpp || row.kind == kKindPpp || row.kind == kKindEthernet;
    // A request for no port leaves the row with empty callbacks and still succeeds.
    if (port == kCommPortNone) {
        if (!knownKind) {
            DebugPrint("CNTCIP::Configure: error invalid protocol type\n");
            return 0;
        }
        *CallbacksOf(row.interface, row.kind) = kNoneCallbacks;
        return 1;
    }
    const CommChannel* channel = AttainPortDriver(port);
    if (channel == nullptr) {
        DebugPrint("CNTCIP::Configure: error unable to attain driver:%d\n", int(port));
        return 0;
    }
    row.port = uint8_t(port);
    // rdiMode is cleared for every rebind; Bind sets it again only for a PMPP row on CCP.
    row.interface->pmpp.rdiMode = 0;
    // A port bound anew has no radio exchange under way (a stale one would be retransmitted).
    row.interface->pmpp.rdi.state = kRdiWaitHeader;
    if (!knownKind) {
        DebugPrint("CNTICP::Configure: error unknown protocol type\n");
        return 0;
    }
    Bind(row, channel, port);
    return 1;
}

// An unknown name is ignored, and the result is still 1. The same holds for the other setters
// below.
int CNTCIP::SetPppCommTimeout(CNTCIP*, const char* name, uint32_t timeout) {
    const uint8_t index = FindPortByName(name);
    if (index != kNoRow) {
        ppp_set_interchar_timeout(&g_rows[index].interface->ppp, timeout);
    }
    return 1;
}

int CNTCIP::SetPmppCommTimeout(CNTCIP*, const char* name, uint32_t timeout) {
    const uint8_t index = FindPortByName(name);
    if (index != kNoRow) {
        pmpp_set_interchar_timeout(&g_rows[index].interface->pmpp, timeout);
    }
    return 1;
}

int CNTCIP::SetEthernetCommTimeout(CNTCIP*, const char* name, uint32_t timeout) {
    const uint8_t index = FindPortByName(name);
    if (index != kNoRow) {
        g_rows[index].interface->ethernet.commTimeout = timeout;
    }
    return 1;
}

int CNTCIP::SetRdiParameters(CNTCIP*, const char* name, uint32_t ack2Timeout, uint32_t retries,
                             uint32_t ipAddress, uint32_t logicalId) {
    const uint8_t index = FindPortByName(name);
    if (index != kNoRow) {
        pmpp_set_rdi_parameters(&g_rows[index].interface->pmpp, ack2Timeout, retries, ipAddress,
                                logicalId);
    }
    return 1;
}

void CNTCIP::SetPmppAddressAll(uint32_t address) {
    for (unsigned i = 0; i < g_objectCount; ++i) {
        // Covers every registered object, including ones without a row; the address is cut to 8
        // bits.
        g_objects[i]->pmpp.stationAddress = uint8_t(address);
    }
}

LinkAddressing& InterfaceLinkAddressing() {
    // A single adapter, built on the first call, that routes LinkAddressing calls to
    // CNTCIP::SetPmppAddressAll.
    class Addressing final : public LinkAddressing {
    public:
        void SetPmppAddressAll(uint32_t address) override { CNTCIP::SetPmppAddressAll(address); }
    };
    static Addressing addressing;
    return addressing;
}

// Copies the shared local address into every live row's agent and IP settings, along with
// s_netMask. PPP rows also get the local and central addresses for IPCP.
void CNTCIP::SetIpAddressAll() {
    for (unsigned i = 0; i < g_rowCount; ++i) {
        CNTCIP* interface = g_rows[i].interface;
        if (interface == nullptr) {
            continue;
        }
        std::memcpy(interface->agent.address, g_NtcipIp.localBytes, 4);
        interface->ip.address = g_NtcipIp.local;
        interface->ip.mask = s_netMask;
        if (g_rows[i].kind == kKindPpp) {
            ppp_ipcp_addresses_set(&interface->ppp, g_NtcipIp.local, g_NtcipIp.central);
        }
    }
}
