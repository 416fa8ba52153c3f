#include "comm/links/snmp_over_pmpp.h"

#include <cstring>
#include <new>

#include "comm/links/link_ip_transport.h"
#include "comm/links/rdi_stand_in.h"
#include "database/store/db_services.h"
#include "ntcip/asn1_codec.h"
#include "ntcip/ber_delimiter.h"
#include "ntcip/snmp_message.h"
#include "runtime/debug_print.h"

namespace {

constexpr uint32_t kMaxAgents = 12;

struct Transport {
    PmppLink* link = nullptr;
    LinkIpTransport ip;
    uint8_t message[kSnmpMessageBufferSize]{};  // a 0xC1 request, for the worker alone
};

Transport g_transports[kMaxAgents];

Transport* ByAgent(const snmp_agent* agent) {
    for (Transport& t : g_transports) {
        if (t.ip.AttachedTo(agent)) {
            return &t;
        }
    }
    return nullptr;
}

Transport* ByLink(const PmppLink* link) {
    for (Transport& t : g_transports) {
        if (t.link != nullptr && t.link == link) {
            return &t;
        }
    }
    return nullptr;
}

void EmptyOutOfFrame(uint8_t) {}

int Create(snmp_agent* agent, uint8_t* memory, uint32_t* length) {
    Transport* t = ByAgent(agent);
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
        RdiPacketSendStandIn(t->link, message, length);
    } else {
        ntcip_pmpp_packet_send(t->link, message, length);
    }
    db_count_snmp_out_pkts();
}

// A response goes back the way its request came: each road has its own thread (the receive
// worker, the UDP and the TCP dispatch), which decodes, processes and answers the request before
// taking the next. Anything else (a trap) follows the link's last protocol.
int Send(Transport* t, const uint8_t* message, uint32_t length) {
    const TX_THREAD* self = tx_thread_identify();
    snmp_agent* agent = t->ip.Agent();
    uint8_t road = 0;
    if (self != nullptr && self == PmppWorkerThread()) {
        road = kPmppSnmp;
    } else if (self == &agent->udp_dispatch) {
        road = kLinkLayerUdp;
    } else if (self == &agent->tcp_dispatch) {
        road = kLinkLayerTcp;
    } else if (t->link->currentProtocol == kPmppIp) {
        road = t->ip.LastLayer();
        if (road != kLinkLayerUdp && road != kLinkLayerTcp) {
            DebugPrint("snmp_pmpp_net_drv: invalid snmp_ip_layer\n");
            return 0;
        }
    } else if (t->link->currentProtocol == kPmppSnmp) {
        road = kPmppSnmp;
    } else {
        DebugPrint("snmp_pmpp_net_drv: invalid IPI specified\n");
        return 0;
    }
    if (road == kPmppSnmp) {
        SendDirect(t, message, length);
    } else if (!t->ip.IpStarted()) {
        DebugPrint("snmp_pmpp_net_drv: invalid snmp_ip_layer\n");
    } else if (road == kLinkLayerUdp) {
        t->ip.SendUdp(message, length);
    } else {
        t->ip.SendTcp(message, length);
    }
    return 0;
}

}  // namespace

bool PmppAttachAgent(snmp_agent* agent, PmppLink* link) {
    if (Transport* t = ByAgent(agent)) {
        t->link = link;
        return true;
    }
    for (Transport& t : g_transports) {
        if (t.ip.Agent() == nullptr) {
            t.ip.Attach(agent, "snmp_pmpp_net_drv");
            t.link = link;
            return true;
        }
    }
    return false;
}

int snmp_pmpp_net_drv(snmp_agent* agent, uint32_t layer, uint32_t operation, uint8_t* buffer,
                      uint32_t* length) {
    if (operation == kSnmpNetCreate) {
        return Create(agent, buffer, length);
    }
    Transport* t = ByAgent(agent);
    if (t == nullptr) {
        return 1;
    }
    switch (operation) {
        case kSnmpNetOpen:
            return t->ip.Open();
        case kSnmpNetReceive:
            if (layer == kSnmpLayerUdp) {
                return t->ip.ReceiveUdp(buffer, length);
            }
            if (layer == kSnmpLayerTcp) {
                return t->ip.ReceiveTcp(buffer, length);
            }
            return 1;
        case kSnmpNetSend:
            return Send(t, buffer, *length);
        case kSnmpNetDelete:
            t->ip.Delete();
            return 0;
        default:
            return 0;
    }
}

void StartPmppIp(NX_PACKET_POOL* pool, uint32_t address) {
    for (Transport& t : g_transports) {
        if (t.link != nullptr && t.ip.HasMemory() && !t.ip.IpStarted()) {
            t.ip.StartIp("PMPP over SNMP/IP", _nx_pmpp_driver, pool, address);
        }
    }
}

int pmpp_snmp_receive(PmppLink* link, int) {
    Transport* t = ByLink(link);
    if (t == nullptr || link->agent == nullptr) {
        return 0;
    }
    const uint16_t start = link->frameIndex;
    uint8_t head[8];
    uint32_t got = 0;
    while (got < sizeof head && pmpp_frame_get_byte(link, &head[got])) {
        ++got;
    }
    link->frameIndex = start;
    const uint64_t count = LinkSnmpMessageSize(head, got);
    if (count == 0) {
        DebugPrintLevel1("pmpp_snmp_receive: no SNMP message in the frame\n");
        return 0;
    }
    if (count > kSnmpMessageBufferSize) {
        DebugPrint("SNMP PACKET TOO LONG: %d\n", int(count > 0x7FFFFFFF ? 0x7FFFFFFF : count));
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!pmpp_frame_get_byte(link, &t->message[i])) {
            // The message runs past the frame.
            DebugPrint("SNMP PACKET TOO LONG: %d\n", int(count));
            return 0;
        }
    }
    return SnmpMessageReceive(link->agent, t->message, uint32_t(count));
}

int ntcip_pmpp_packet_send(PmppLink* link, const uint8_t* message, uint32_t length) {
    tx_mutex_get(&link->protect, TX_WAIT_FOREVER);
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
    uint8_t octet = 0;
    while (pmpp_frame_get_byte(link, &octet)) {
        if (!LinkIpAssemblyPush(&link->ipAssembly, link->ip, octet)) {
            return;
        }
    }
}

void _nx_pmpp_driver(NX_IP_DRIVER* request) {
    NX_IP* ip = request->nx_ip_driver_ptr;
    request->nx_ip_driver_status = NX_SUCCESS;
    auto* link = static_cast<PmppLink*>(ip->nx_ip_driver_data);
    switch (request->nx_ip_driver_command) {
        case NX_LINK_INITIALIZE: {
            link = nullptr;
            for (uint32_t i = 0; i < PmppLinkCount(); ++i) {
                if (PmppLinkAt(i)->ip == ip) {
                    link = PmppLinkAt(i);
                    break;
                }
            }
            if (link == nullptr) {
                request->nx_ip_driver_status = NX_IP_INTERNAL_ERROR;
                return;
            }
            ip->nx_ip_driver_data = link;
            ip->nx_ip_driver_mtu = kPmppIpMtu;
            ip->nx_ip_driver_mapping_needed = 0;
            ip->nx_ip_driver_link_up = 0;
            return;
        }
        case NX_LINK_ENABLE:
            ip->nx_ip_driver_link_up = 1;
            return;
        case NX_LINK_DISABLE:
            ip->nx_ip_driver_link_up = 0;
            return;
        case NX_LINK_GET_STATUS:
            if (request->nx_ip_driver_return_ptr != nullptr) {
                *request->nx_ip_driver_return_ptr = ip->nx_ip_driver_link_up;
            }
            return;
        case NX_LINK_PACKET_SEND: {
            NX_PACKET* packet = request->nx_ip_driver_packet;
            if (link == nullptr || !ip->nx_ip_driver_link_up) {
                nx_packet_transmit_release(packet);
                return;
            }
            tx_mutex_get(&link->protect, TX_WAIT_FOREVER);
            packet->nx_packet_queue_next = nullptr;
            if (link->ipQueueTail != nullptr) {
                link->ipQueueTail->nx_packet_queue_next = packet;
            } else {
                link->ipQueueHead = packet;
            }
            link->ipQueueTail = packet;
            pmpp_ip_packet_send(link);
            tx_mutex_put(&link->protect);
            tx_semaphore_put(&link->txReady);
            return;
        }
        default:
            request->nx_ip_driver_status = NX_UNHANDLED_COMMAND;
            // A packet handed with a command the link does not carry is not kept.
            if (request->nx_ip_driver_packet != nullptr) {
                nx_packet_transmit_release(request->nx_ip_driver_packet);
            }
            return;
    }
}

void pmpp_ip_packet_send(PmppLink* link) {
    NX_PACKET* packet = link->ipQueueHead;
    if (packet == nullptr) {
        return;
    }
    pmpp_frame_start(link);
    pmpp_frame_put_byte(link, kPmppIp);
    for (const UCHAR* p = packet->nx_packet_prepend_ptr; p < packet->nx_packet_append_ptr; ++p) {
        pmpp_frame_put_byte(link, *p);
    }
    if (pmpp_frame_send(link)) {
        ++link->ipFramesSent;
    }
    link->ipQueueHead = packet->nx_packet_queue_next;
    if (link->ipQueueHead == nullptr) {
        link->ipQueueTail = nullptr;
    }
    nx_packet_transmit_release(packet);
}

NX_IP* PmppIpInstance(const snmp_agent* agent) {
    Transport* t = ByAgent(agent);
    return t != nullptr && t->ip.IpStarted() ? t->ip.Ip() : nullptr;
}

uint32_t PmppTcpConnected(const snmp_agent* agent) {
    Transport* t = ByAgent(agent);
    return t != nullptr ? t->ip.TcpConnected() : 0;
}

void SnmpOverPmppEndOfBoot() {
    for (Transport& t : g_transports) {
        t.link = nullptr;
        t.ip.Reset();
    }
    PmppEndOfBoot();
}
