/*
 * Implements the communication task's services on the board by reading settings from the comm
 * database and calling the network stack, drivers and globals directly. StartNetwork is the one
 * start-up entry: it may create the modem task, and only when the Ethernet buffer area exists does
 * it run StartNetworkSteps inside the panel's busy section with the watchdog switched off, then
 * post the network-up letter. StartNetworkSteps chooses the link mode, the address (stored or
 * DHCP), the IP instance, the address record, transports, SNTP, web server, server ports and
 * protocol assignment, in that order. The other methods forward one call each, several doing
 * nothing or returning a default when their target is null.
 */
#include "comm/comm_task_board_services.h"

#include "comm/comm_task.h"
#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_network.h"
#include "comm/ethernet/ethernet_transports.h"
#include "comm/links/comm_database.h"
#include "comm/links/snmp_over_pmpp.h"
#include "comm/links/snmp_over_ppp.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_ip.h"
#include "comm/port_table.h"
#include "comm/services/dhcp_glue.h"
#include "comm/services/file_transfer.h"
#include "comm/services/http_server_glue.h"
#include "comm/services/modem_task.h"
#include "runtime/debug_print.h"
#include "runtime/interrupts.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/object_ids.h"

namespace {

// Bits of the brenFeatureSet value tested below: answering pings, the modem interface and the SNTP
// client.
constexpr uint32_t kAnswerPing = 0x04;
constexpr uint32_t kModemInterface = 0x20;
constexpr uint32_t kSntpClient = 0x40;
// Row passed to the per-row comm-config settings for the Ethernet entry.
constexpr uint32_t kEthernetEntry = 4;
// brenEthernetMode value that selects DHCP; in that case kDhcpMask is given to the IP instance
// together with address 0.
constexpr uint32_t kBoardDhcpMode = 2;
constexpr uint32_t kDhcpMask = 0xFFFFFF00;

// With no database every setting reads as 0, so feature bits are off, DHCP is not chosen, the SNTP
// server is 0 and the host port falls back to 161.
uint32_t Setting(const DbObject& object, uint32_t row = 0) {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->Get(object, row) : 0;
}

}  // namespace

// Busy is only shown when the panel is set and reports itself present.
void CommTaskBoardServices::PanelBusy(bool on) {
    if (PanelManagerPresent()) {
        panel_->Busy(on);
    }
}

void CommTaskBoardServices::Watchdog(bool on) {
    if (watchdog_ != nullptr) {
        watchdog_(on);
    }
}

// The modem task is created only with a database, the modem feature bit set and no modem task yet,
// so a second call does not start another one.
bool CommTaskBoardServices::StartNetwork() {
    if (CommDatabase() != nullptr && (Setting(dbo::brenFeatureSet) & kModemInterface) != 0 &&
        g_ModemTask == nullptr) {
        DebugPrint("starting up ethernet modem interface thread\n");
        CModemTask::Environment environment;
        environment.db = CommDatabase();
        environment.auxIo = modemAuxIo_;
        // The Ethernet instance and its pool are looked up when the first dialogue connects.
        g_ModemTask = new CModemTask(stacks_, nullptr, nullptr, environment);
    }
    // Without the Ethernet controller's memory there is no network to bring up.
    if (EthernetBufferArea() == nullptr) {
        // Returns before the panel, the watchdog or the network-up letter are touched.
        return false;
    }
    PanelBusy(true);
    Watchdog(false);
    // The watchdog switches nest inside the panel's busy section and are undone in reverse order.
    const bool sntp = StartNetworkSteps();
    Watchdog(true);
    PanelBusy(false);
    // Posted even when the IP instance could not be created; the result only tells whether SNTP
    // was started.
    g_PostOffice.PostLetter(kLetterNetworkUp);
    return sntp;
}

bool CommTaskBoardServices::StartNetworkSteps() {
    const EthernetLinkMode mode =
        LinkModeOf(Setting(dbo::ifSpeed), Setting(dbo::brenCommConfigFlowControl, kEthernetEntry));
    EthernetSetLinkMode(mode.speed, mode.duplex, 0);
    const NetworkVariables variables = ReadNetworkVariables();
    const uint32_t sntpServer = Setting(dbo::brenNTPIPAddress);
    const bool dhcp = Setting(dbo::brenEthernetMode) == kBoardDhcpMode;
    uint32_t address = variables.address;
    uint32_t mask = variables.mask;
    // With DHCP the IP instance starts with address 0, the fixed mask and gateway 0; otherwise the
    // stored address, mask and gateway are used.
    if (dhcp) {
        address = 0;
        mask = kDhcpMask;
    }
    NX_IP* ip = CreateIpInstance(address, mask, dhcp ? 0 : variables.gateway,
                                 (Setting(dbo::brenFeatureSet) & kAnswerPing) != 0);
    // DHCP needs the IP instance, so it is started only after a successful creation.
    if (ip != nullptr && dhcp) {
        StartDhcp(ip, DhcpClientRecord());
    }
    EthernetTransportSettings transports;
    transports.remoteAddress = Setting(dbo::brenRemoteIPAddress);
    transports.remotePort = uint16_t(Setting(dbo::brenRemoteIPPort));
    // The address record: the own address the agents copy, the central system's for traps.
    g_NtcipIp.SetCentralAddress(transports.remoteAddress);
    g_NtcipIp.centralTrapPort = transports.remotePort;
    g_NtcipIp.SetLocalAddress(address);
    CNTCIP::s_netMask = mask;
    CNTCIP::SetIpAddressAll();
    // The address record above is filled even on failure; only transports, SNTP, the web server,
    // server ports and protocol assignment are skipped.
    if (ip == nullptr) {
        return false;
    }
    StartEthernetTransports(ip, EthernetPacketPool(), transports);
    PmppTransports().StartIp(EthernetPacketPool(), address);
    PppTransports().StartIp(EthernetPacketPool(), address);
    // Both are needed: a server address of, say, a set value with bit 0x40 clear gives no SNTP and
    // a false result.
    const bool sntp = sntpServer != 0 && (Setting(dbo::brenFeatureSet) & kSntpClient) != 0;
    if (sntp) {
        sntp_.Initialize(ip, nullptr, EthernetPacketPool());
        sntp_.Configure(CSNTP_Client::kUnicast, sntpServer);
    }
    // Every Ethernet channel is set to no port before AssignProtocols hands them out again.
    for (const char* name : {"ethernet_pmpp", "ethernet_ppp", "ethernet_tcp", "ethernet_udp"}) {
        CNTCIP::Configure(name, kCommPortNone);
    }
    // HttpServerCreate receives the address of a local copy of the pointer, so httpStack_ itself
    // is not reassigned.
    uint8_t* stack = httpStack_;
    HttpServerCreate(ip, &stack, EthernetPacketPool());
    const uint32_t port = Setting(dbo::brenHostIPPort);
    // A host port outside 1 to 65535, for example 0 or 70000, falls back to 161.
    OpenServerPorts(port >= 1 && port <= 0xFFFF ? uint16_t(port) : 161);
    comm_task::AssignProtocols();
    return sntp;
}

// Tries five listeners, each on its channel's TCP server if it has one, else its UDP server; a
// claimed channel is skipped without retry, and a failed listen is only logged.
void CommTaskBoardServices::OpenServerPorts(uint16_t snmpPort) {
    struct Opening {
        uint32_t port;
        UINT number;
    };
    const Opening openings[] = {{kCommPortTcp, snmpPort},
                                {kCommPortTcp, kSnmpTcpAlternatePort},
                                {kCommPortTrap, kTrapTcpPort},
                                {kCommPortUdp, snmpPort},
                                {kCommPortUdp, kAuxiliaryTextPort}};
    for (const Opening& o : openings) {
        const CommChannel* channel = AttainPortDriver(o.port);
        if (channel == nullptr) {
            continue;  // claimed: skipped
        }
        const int opened = channel->tcpServer != nullptr   ? channel->tcpServer->Listen(o.number)
                           : channel->udpServer != nullptr ? channel->udpServer->Listen(o.number)
                                                           : 0;
        if (opened == 0) {
            DebugPrint("server: port %u not opened\n", unsigned(o.number));
        }
        // Each attained channel is released before the next opening.
        ReleasePortDriver(o.port);
    }
}

// Never waits; returns 0 when there is no UDP client or no datagram.
uint32_t CommTaskBoardServices::UdpClientReceive(uint8_t* buffer, uint32_t capacity) {
    UdpClient* client = EthernetUdpClient();
    return client != nullptr ? udp_client_receive_data(client, buffer, capacity, TX_NO_WAIT) : 0;
}

// Without a DHCP client the not-started status is returned, which callers see as a refused
// renewal.
uint32_t CommTaskBoardServices::DhcpForceRenew() {
    NX_DHCP* dhcp = DhcpClient();
    return dhcp != nullptr ? nx_dhcp_force_renew(dhcp) : NX_DHCP_NOT_STARTED;
}

void CommTaskBoardServices::DhcpStop() {
    if (NX_DHCP* dhcp = DhcpClient()) {
        nx_dhcp_stop(dhcp);
    }
}

void CommTaskBoardServices::DhcpStart() {
    if (NX_DHCP* dhcp = DhcpClient()) {
        nx_dhcp_start(dhcp);
    }
}

void CommTaskBoardServices::HttpServerStop() {
    HttpEnable(0);
}

void CommTaskBoardServices::FileTransferStep(bool writeFiles) {
    if (fileTransfer_ != nullptr) {
        fileTransfer_->Step(writeFiles);
    }
}

void CommTaskBoardServices::ProcessTraps() {
    CNTCIP::ProcessTraps();
}

void CommTaskBoardServices::EthernetLinkCheck() {
    ::EthernetLinkCheck();
}

uint8_t CommTaskBoardServices::EthernetLinkState() {
    return g_EthernetLinkState;
}

bool CommTaskBoardServices::PhyFailed() {
    return EmacGetFigures().phyFailed != 0;
}

bool CommTaskBoardServices::EthernetInterruptSeen() {
    return g_EthernetActivity != 0;
}

uint32_t CommTaskBoardServices::EthernetInterruptCount() {
    return g_EthernetInterruptCount;
}

void CommTaskBoardServices::EmacConfigure() {
    ::EmacConfigure();
}

// With no reset hook this returns and the board keeps running.
void CommTaskBoardServices::EthernetReset() {
    if (ethernetReset_ != nullptr) {
        ethernetReset_();
    }
}
