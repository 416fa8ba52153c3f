#include "comm/links/snmp_over_pmpp.h"

#include <cstring>
#include <new>

#include "comm/links/link_ip_transport.h"
#include "comm/links/rdi_link.h"
#include "ntcip/asn1_codec.h"
#include "ntcip/ber_delimiter.h"
#include "ntcip/snmp_message.h"
#include "runtime/debug_print.h"
#include "runtime/mutex_wait.h"
#include "store/db_services.h"

namespace {

constexpr uint32_t kMaxAgents = 12;

struct Transport {
    PmppLink* link = nullptr;
    LinkIpTransport ip;
    uint8_t message[kSnmpMessageBufferSize]{};  // a 0xC1 request, for the worker alone
};

Transport g_transports[kMaxAgents];

void EmptyOutOfFrame(uint8_t) {}

int Create(snmp_agent* agent, uint8_t* memory, uint32_t* length) {
    Transport* t = LinkTransportOf(g_transports, agent);
    if (t == nullptr) {
        DebugPrint("snmp_pmpp_net_drv pmpp create for SNMP failed\n");
        return 1;
    }
    PmppLink* link = t->link;
    link->pollReplyLength = 0;
    if (pmpp_create(link, "SNMP OVER pmpp", t->ip.Ip(), agent, kSnmpDispatchPriority,
                    EmptyOutOfFrame, nullptr, nullptr) != 0) {
        DebugPrint("snmp_pmpp_net_drv pmpp create for SNMP failed\n");
        return 1;
    }
    t->ip.Created(memory);
    *length = kPmppDriverMemory;
    return 0;
}

void SendDirect(Transport* t, const uint8_t* message, uint32_t length) {
    if (t->link->rdiMode) {
        rdi_packet_send(t->link, message, length);
    } else {
        ntcip_pmpp_packet_send(t->link, message, length);
    }
    db_count_snmp_out_pkts();
}

// A response goes back the way its request came: each road has its own thread (the receive
// worker, the UDP and the TCP dispatch), which decodes, processes and answers the request before
// taking the next. Anything else (a trap) follows the link's last protocol.
int SendPmppTransport(Transport* t, const uint8_t* message, uint32_t length) {
    const uint8_t road =
        t->ip.Road(PmppWorker().Thread(), t->link->currentProtocol, kPmppSnmp, kPmppIp);
    if (road == kLinkRoadFrame) {
        SendDirect(t, message, length);
    } else if (road != 0) {
        t->ip.SendIp(road, message, length);
    }
    return 0;
}

}  // namespace

bool PmppAttachAgent(snmp_agent* agent, PmppLink* link) {
    return LinkTransportAttach(g_transports, agent, link, "snmp_pmpp_net_drv");
}

int snmp_pmpp_net_drv(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                      uint32_t* length) {
    return LinkTransportDriver(g_transports, agent, layer, operation, buffer, length, Create,
                               SendPmppTransport);
}

void StartPmppIp(NX_PACKET_POOL* pool, uint32_t address) {
    LinkTransportsStartIp(g_transports, "PMPP over SNMP/IP", _nx_pmpp_driver, pool, address);
}

int pmpp_snmp_receive(PmppLink* link, int) {
    return LinkTransportSnmpReceive(g_transports, link, pmpp_frame_get_byte, "pmpp_snmp_receive");
}

int ntcip_pmpp_packet_send(PmppLink* link, const uint8_t* message, uint32_t length) {
    MutexWaitThroughAborts(&link->protect);
    pmpp_frame_start(link);
    pmpp_frame_put_byte(link, kPmppSnmp);
    for (uint32_t i = 0; i < length; ++i) {
        pmpp_frame_put_byte(link, message[i]);
    }
    int result = 1;
    if (link->receivedAddress == kPmppAllStations || link->receivedGroup != 0) {
        if (link->txOverflow) {
            ++link->framesTooLong;
            DebugPrint("ntcip_pmpp_packet_send: reply longer than %u octets dropped\n",
                       unsigned(kPmppMaxFrame));
            result = 0;
        } else {
            std::memcpy(link->pollReply, link->txBuffer, link->txLength);
            link->pollReplyLength = link->txLength;
            link->pollReplyUnescaped = link->txUnescaped;
            link->pollReplyFcs = link->txFcs;
        }
    } else {
        result = pmpp_frame_send(link);
    }
    tx_mutex_put(&link->protect);
    return result;
}

void pmpp_ip_receive(PmppLink* link) {
    LinkIpFrameReceive(&link->ipReceive, link->ip, link, pmpp_frame_get_byte);
}

void _nx_pmpp_driver(NX_IP_DRIVER* request) {
    static const LinkIpDriverParts<PmppLink> parts = {
        [](NX_IP* ip) { return PmppWorker().OfIp(ip); },
        pmpp_ip_packet_send,
        [](NX_IP* ip, PmppLink*) { ip->nx_ip_driver_link_up = 1; },
        [](NX_IP* ip, PmppLink*) { ip->nx_ip_driver_link_up = 0; },
    };
    LinkIpDriver(request, parts);
}

void pmpp_ip_packet_send(PmppLink* link) {
    NX_PACKET* packet = link->ipQueueHead;
    if (packet == nullptr) {
        return;
    }
    pmpp_frame_start(link);
    pmpp_frame_put_byte(link, kPmppIp);
    LinkIpPacketOctets(packet, [link](uint8_t octet) { pmpp_frame_put_byte(link, octet); });
    if (pmpp_frame_send(link)) {
        ++link->ipFramesSent;
    }
    LinkIpQueuePop(link);
}

NX_IP* PmppIpInstance(const snmp_agent* agent) {
    return LinkTransportIp(g_transports, agent);
}

uint32_t PmppTcpConnected(const snmp_agent* agent) {
    Transport* t = LinkTransportOf(g_transports, agent);
    return t != nullptr ? t->ip.TcpConnected() : 0;
}

void SnmpOverPmppEndOfBoot() {
    LinkTransportsForget(g_transports);
    PmppEndOfBoot();
}
