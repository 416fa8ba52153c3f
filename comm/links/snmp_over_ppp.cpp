#include "comm/links/snmp_over_ppp.h"

#include <algorithm>

#include "comm/links/link_ip_transport.h"
#include "comm/links/snmp_too_big.h"
#include "ntcip/chap_callbacks.h"
#include "platform/net/nx_link_events.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"

namespace {

constexpr uint32_t kMaxPppAgents = 12;
constexpr ULONG kDisableChecks = 30;
constexpr ULONG kDisableCheckTicks = 1000;
constexpr ULONG kLinkPoll = 50;
constexpr uint8_t kSnmpIdentifier = 0xC1;
constexpr uint8_t kIpIdentifier = 0x21;
constexpr uint32_t kTooBigSize = 512;

struct PppTransport {
    PppLink* link = nullptr;
    LinkIpTransport ip;
    uint8_t message[kSnmpMessageBufferSize]{};  // a 0x00C1 request, for the worker alone
    uint8_t tooBig[kTooBigSize]{};              // the answer to a response above the MRU
};

PppTransport g_pppTransports[kMaxPppAgents];

void EmptyPppOutOfFrame(uint8_t) {}

// The dispatch threads wait for the IP link before each receive: 0 once it is up.
int WaitLinkEnabled(snmp_agent* agent) {
    PppTransport* t = LinkTransportOf(g_pppTransports, agent);
    if (t != nullptr && t->ip.IpStarted() && t->ip.Ip()->nx_ip_driver_link_up) {
        return 0;
    }
    tx_thread_sleep(kLinkPoll);
    return 1;
}

int CreatePppTransport(snmp_agent* agent, uint8_t* memory, uint32_t* length) {
    PppTransport* t = LinkTransportOf(g_pppTransports, agent);
    if (t == nullptr) {
        DebugPrint("snmp_ppp_net_drv PPP create for SNMP failed\n");
        return 1;
    }
    if (ppp_create(t->link, "SNMP OVER PPP", t->ip.Ip(), agent, kSnmpDispatchPriority,
                   EmptyPppOutOfFrame, nullptr) != 0) {
        DebugPrint("snmp_ppp_net_drv PPP create for SNMP failed\n");
    }
    agent->wait_link_enabled = WaitLinkEnabled;
    t->ip.Created(memory);
    *length = kLinkDriverMemory;
    return 0;
}

// A response goes back the way its request came: each road has its own thread (the receive
// worker, the UDP and the TCP dispatch). Anything else (a trap) follows the link's current
// protocol identifier.
int SendPppTransport(PppTransport* t, const uint8_t* message, uint32_t length) {
    const uint8_t road =
        t->ip.Road(PppWorker().Thread(), t->link->currentProtocol, kSnmpIdentifier, kIpIdentifier);
    if (road == kLinkRoadFrame) {
        // The frame's information stays within the peer's MRU: a longer response is answered
        // tooBig.
        const uint32_t mru = t->link->mru;
        if (length > mru) {
            const uint32_t n =
                SnmpTooBigOf(message, length, t->tooBig, std::min<uint32_t>(mru, kTooBigSize));
            if (n == 0) {
                DebugPrint("snmp_ppp_net_drv: message of %u octets above the MRU %u dropped\n",
                           unsigned(length), unsigned(mru));
                return 0;
            }
            DebugPrintLevel1("snmp_ppp_net_drv: response of %u octets above the MRU %u: tooBig\n",
                             unsigned(length), unsigned(mru));
            db_count_snmp_in_too_bigs();
            message = t->tooBig;
            length = n;
        }
        ntcip_packet_send(t->link, message, length);
    } else if (road != 0) {
        t->ip.SendIp(road, message, length);
    }
    return 0;
}

PppLink* LinkOf(NX_IP* ip) {
    return PppWorker().OfIp(ip);
}

void Enable(NX_IP* ip, PppLink* link) {
    TX_THREAD* self = tx_thread_identify();
    UINT previous = 0;
    UINT status = tx_thread_preemption_change(self, 0, &previous);
    if (status != TX_SUCCESS) {
        DebugPrint("_nx_ppp_driver: tx_thread_preemption failed %02x\n", status);
    }
    status = tx_thread_preemption_change(self, previous, &previous);
    if (status != TX_SUCCESS) {
        DebugPrint("_nx_ppp_driver: tx_thread_preemption_change failed %02x\n", status);
    }
    // The instance's thread stays here until IPCP has opened.
    ULONG actual = 0;
    if (tx_event_flags_get(&link->ipEvents, kPppIpcpUp, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER) ==
        TX_SUCCESS) {
        nx_ip_address_set(ip, link->localAddress, 0xFFFFFFFF);
        nx_ip_interface_mtu_set(ip, link->mru);
        ip->nx_ip_driver_link_up = 1;
    }
}

void Disable(NX_IP* ip, PppLink* link) {
    lcp_state_machine(link, kLcpClose);
    for (ULONG check = 0; check < kDisableChecks && link->lcpState != kPppClosed; ++check) {
        tx_thread_sleep(kDisableCheckTicks);
    }
    ip->nx_ip_driver_link_up = 0;
}

}  // namespace

bool PppAttachAgent(snmp_agent* agent, PppLink* link) {
    return LinkTransportAttach(g_pppTransports, agent, link, "snmp_ppp_net_drv");
}

int snmp_ppp_net_drv(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                     uint32_t* length) {
    return LinkTransportDriver(g_pppTransports, agent, layer, operation, buffer, length,
                               CreatePppTransport, SendPppTransport);
}

void StartPppIp(NX_PACKET_POOL* pool, uint32_t address) {
    LinkTransportsStartIp(g_pppTransports, "PPP over SNMP/IP", _nx_ppp_driver, pool, address);
}

int ppp_snmp_receive(PppLink* link) {
    return LinkTransportSnmpReceive(g_pppTransports, link, ppp_frame_get_byte, "ppp_snmp_receive");
}

void ppp_ip_receive(PppLink* link) {
    LinkIpFrameReceive(&link->ipReceive, link->ip, link, ppp_frame_get_byte);
}

int ntcip_packet_send(PppLink* link, const uint8_t* message, uint32_t length) {
    UINT status = tx_mutex_get(&link->protect, TX_WAIT_FOREVER);
    if (status != TX_SUCCESS) {
        DebugPrint("ntcip_packet_send: tx_mutex_get failed %02x\n", status);
    }
    ppp_frame_put_protocol(link, kPppSnmp);
    for (uint32_t i = 0; i < length; ++i) {
        ppp_frame_put_byte(link, message[i]);
    }
    const int sent = ppp_frame_send(link);
    status = tx_mutex_put(&link->protect);
    if (status != TX_SUCCESS) {
        DebugPrint("ntcip_packet_send: tx_mutex_put failed %02x\n", status);
    }
    return sent;
}

void _nx_ppp_driver(NX_IP_DRIVER* request) {
    static const LinkIpDriverParts<PppLink> parts = {LinkOf, ppp_ip_packet_send, Enable, Disable};
    LinkIpDriver(request, parts);
}

void ppp_ip_packet_send(PppLink* link) {
    NX_PACKET* packet = link->ipQueueHead;
    if (packet == nullptr) {
        return;
    }
    // One packet per frame: the instance's MTU is the peer's MRU.
    ppp_frame_put_protocol(link, kPppIp);
    LinkIpPacketOctets(packet, [link](uint8_t octet) { ppp_frame_put_byte(link, octet); });
    ppp_frame_send(link);
    LinkIpQueuePop(link);
}

NX_IP* PppIpInstance(const snmp_agent* agent) {
    return LinkTransportIp(g_pppTransports, agent);
}

void SnmpOverPppEndOfBoot() {
    LinkTransportsForget(g_pppTransports);
    PppEndOfBoot();
    ChapCallbacksReset();
}
