#include "comm/comm_task_services_stand_in.h"

#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/ethernet_transports.h"
#include "comm/links/comm_database.h"
#include "comm/links/snmp_over_pmpp.h"
#include "comm/links/snmp_over_ppp.h"
#include "comm/ntcip_interface.h"
#include "comm/ntcip_ip.h"
#include "comm/services/dhcp_glue.h"
#include "comm/services/file_transfer.h"
#include "comm/services/http_server_glue.h"
#include "comm/services/modem_task.h"
#include "comm/stand_ins/network_stand_in.h"
#include "runtime/debug_print.h"
#include "runtime/interrupts.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kAnswerPing = 0x04;
constexpr uint32_t kModemInterface = 0x20;
constexpr uint32_t kSntpClient = 0x40;
constexpr uint32_t kEthernetEntry = 4;
constexpr uint32_t kDhcpMode = 2;

// With no database every setting reads as 0, so the SNTP server is 0 and SNTP stays off.
uint32_t Setting(const DbObject& object, uint32_t row = 0) {
    CDataBase* db = CommDatabase();
    return db != nullptr ? db->Get(object, row) : 0;
}

}  // namespace

// Both hooks are needed: the present hook must report the panel and the busy hook must be set.
void CommTaskServicesStandIn::PanelBusy(bool on) {
    if (PanelManagerPresent() && panel_.busy != nullptr) {
        panel_.busy(on);
    }
}

// The letter is posted even when the steps fail; the result only tells whether SNTP was started.
bool CommTaskServicesStandIn::StartNetwork() {
    PanelBusy(true);
    const bool sntp = StartNetworkSteps();
    PanelBusy(false);
    g_PostOffice.PostLetter(kLetterNetworkUp);
    return sntp;
}

bool CommTaskServicesStandIn::StartNetworkSteps() {
    // The modem task is created at most once: only with a database, the modem feature bit set and
    // no modem task yet.
    if (CommDatabase() != nullptr && (Setting(dbo::brenFeatureSet) & kModemInterface) != 0 &&
        g_ModemTask == nullptr) {
        DebugPrint("starting up ethernet modem interface thread\n");
        CModemTask::Environment environment;
        environment.db = CommDatabase();
        environment.auxIo = modemAuxIo_;
        // The Ethernet instance and its pool are looked up when the first dialogue connects.
        g_ModemTask = new CModemTask(stacks_, nullptr, nullptr, environment);
    }
    // Without a database the settings keep their defaults.
    NetworkStandInSettings settings;
    if (CommDatabase() != nullptr) {
        settings.answerPing = (Setting(dbo::brenFeatureSet) & kAnswerPing) != 0;
        settings.dhcp = Setting(dbo::brenEthernetMode) == kDhcpMode;
    }
    NX_IP* ip = StartNetworkStandIn(settings);
    // With no IP instance nothing below runs: no DHCP, address record, transports, SNTP or web
    // server.
    if (ip == nullptr) {
        return false;
    }
    if (settings.dhcp) {
        StartDhcp(ip, DhcpClientRecord());
    }
    EthernetTransportSettings transports;
    if (CommDatabase() != nullptr) {
        const uint32_t port = Setting(dbo::brenHostIPPort);
        // A host port outside 1 to 65535, for example 0, becomes 161.
        transports.snmpPort = port >= 1 && port <= 0xFFFF ? uint16_t(port) : 161;
        transports.protocol = uint8_t(Setting(dbo::brenCommConfigProtocol, kEthernetEntry));
        transports.remoteAddress = Setting(dbo::brenRemoteIPAddress);
        transports.remotePort = uint16_t(Setting(dbo::brenRemoteIPPort));
    }
    ULONG address = 0;
    ULONG mask = 0;
    // The own address and mask come from the IP instance, not the database, and feed the address
    // record, the transports and the PMPP and PPP starts.
    nx_ip_address_get(ip, &address, &mask);
    transports.ownAddress = address;
    // The address record: the own address the agents copy, the central system's for traps.
    g_NtcipIp.SetLocalAddress(address);
    g_NtcipIp.SetCentralAddress(transports.remoteAddress);
    g_NtcipIp.centralTrapPort = transports.remotePort;
    CNTCIP::s_netMask = mask;
    CNTCIP::SetIpAddressAll();
    StartEthernetTransports(ip, EthernetPacketPool(), transports);
    StartPmppIp(EthernetPacketPool(), address);
    StartPppIp(EthernetPacketPool(), address);
    const uint32_t server = Setting(dbo::brenNTPIPAddress);
    // SNTP needs both a nonzero server address and the SNTP feature bit.
    const bool sntp = server != 0 && (Setting(dbo::brenFeatureSet) & kSntpClient) != 0;
    if (sntp) {
        sntp_.Initialize(ip, nullptr, EthernetPacketPool());
        sntp_.Configure(CSNTP_Client::kUnicast, server);
    }
    // HttpServerCreate receives the address of a local copy of the pointer, so httpStack_ itself
    // is not reassigned.
    uint8_t* stack = httpStack_;
    HttpServerCreate(ip, &stack, EthernetPacketPool());
    return sntp;
}

uint32_t CommTaskServicesStandIn::UdpClientReceive(uint8_t* buffer, uint32_t capacity) {
    UdpClient* client = EthernetUdpClient();
    return client != nullptr ? udp_client_receive_data(client, buffer, capacity, TX_NO_WAIT) : 0;
}

// Without a DHCP client the not-started status is returned.
uint32_t CommTaskServicesStandIn::DhcpForceRenew() {
    NX_DHCP* dhcp = DhcpClient();
    return dhcp != nullptr ? nx_dhcp_force_renew(dhcp) : NX_DHCP_NOT_STARTED;
}

void CommTaskServicesStandIn::DhcpStop() {
    if (NX_DHCP* dhcp = DhcpClient()) {
        nx_dhcp_stop(dhcp);
    }
}

void CommTaskServicesStandIn::DhcpStart() {
    if (NX_DHCP* dhcp = DhcpClient()) {
        nx_dhcp_start(dhcp);
    }
}

void CommTaskServicesStandIn::HttpServerStop() {
    HttpEnable(0);
}

void CommTaskServicesStandIn::FileTransferStep(bool writeFiles) {
    if (fileTransfer_ != nullptr) {
        fileTransfer_->Step(writeFiles);
    }
}

void CommTaskServicesStandIn::ProcessTraps() {
    CNTCIP::ProcessTraps();
}

void CommTaskServicesStandIn::EthernetLinkCheck() {
    ::EthernetLinkCheck();
}

uint8_t CommTaskServicesStandIn::EthernetLinkState() {
    return g_EthernetLinkState;
}

bool CommTaskServicesStandIn::PhyFailed() {
    return EmacGetFigures().phyFailed != 0;
}

bool CommTaskServicesStandIn::EthernetInterruptSeen() {
    return g_EthernetActivity != 0;
}

uint32_t CommTaskServicesStandIn::EthernetInterruptCount() {
    return g_EthernetInterruptCount;
}

void CommTaskServicesStandIn::EmacConfigure() {
    ::EmacConfigure();
}

// With no reset hook this returns and the board keeps running.
void CommTaskServicesStandIn::EthernetReset() {
    if (ethernetReset_ != nullptr) {
        ethernetReset_();
    }
}
