#pragma once
// The IP side of a serial link's SNMP transport, shared by PMPP and PPP: the link's IP instance
// (a point-to-point interface of the stack), its UDP socket and TCP listener on port 161 with the
// "tcp thread" that accepts connections, the receive and send operations of the agent's dispatch
// threads, and the joining of IP packets out of the link's frames.
//
//   LinkIpTransport t;  t.Attach(agent, "snmp_pmpp_net_drv");   // before the agent's create
//   t.Created(memory);                                         // the create operation
//   t.StartIp("PMPP over SNMP/IP", _nx_pmpp_driver, pool, address);  // the network start-up
//   t.Open();                                                  // the UDP dispatch thread

#include <cstdint>
#include <optional>

#include "comm/tcp/served_connection.h"
#include "ntcip/ber_delimiter.h"
#include "ntcip/snmp_agent.h"
#include "platform/net/nx_api.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"

inline constexpr uint32_t kLinkDriverMemory = 5120;
inline constexpr UINT kLinkSnmpPort = 161;
inline constexpr uint32_t kLinkIpMaxPacket = 1500;

// Layer of the last message received over IP; roads of a response.
inline constexpr uint8_t kLinkLayerUdp = 1, kLinkLayerTcp = 2, kLinkRoadFrame = 3;

// What the link's frames carried over IP: each frame holds one IP packet or fragment.
struct LinkIpReceive {
    uint32_t delivered = 0;            // packets handed to the IP instance
    uint32_t dropped = 0;              // frames whose packet was dropped
    uint8_t data[kLinkIpMaxPacket]{};  // the frame's packet, for the link's receive worker
};

// The IP packet of one frame, of frameOctets octets of which the first stored (at most
// kLinkIpMaxPacket) are in data, counted in MIB-II's ipInReceives: handed to ip in a packet of
// its pool (taken without waiting) when its IPv4 header is sound (octets behind its total length
// are padding). One with a header fault (cut short, another version, a bad header or total
// length, a total length beyond the frame, a bad header checksum) or with no packet to hold it is
// dropped and counted: in receive and in MIB-II's ipInHdrErrors or ipInDiscards.
void LinkIpPacketReceive(LinkIpReceive* receive, NX_IP* ip, const uint8_t* data, uint32_t stored,
                         uint32_t frameOctets);

// The rest of a link's received frame (read through get up to the frame's end) as one IP packet.
template <typename Link>
void LinkIpFrameReceive(LinkIpReceive* receive, NX_IP* ip, Link* link,
                        int (*get)(Link*, uint8_t*)) {
    uint32_t octets = 0;
    uint8_t octet = 0;
    while (get(link, &octet)) {
        if (octets < kLinkIpMaxPacket) {
            receive->data[octets] = octet;
        }
        ++octets;
    }
    LinkIpPacketReceive(receive, ip, receive->data,
                        octets < kLinkIpMaxPacket ? octets : kLinkIpMaxPacket, octets);
}

// The size of the SNMP message whose first octets (at most 8) are head, from its BER header; 0
// when they do not start one.
uint64_t LinkSnmpMessageSize(const uint8_t* head, uint32_t got);

// The SNMP message carried in the received frame from its read index, read with getByte into
// message (kSnmpMessageBufferSize octets) and handed to the link's agent: the agent's result,
// 0 when the frame holds no whole message that fits (counted as a message that cannot be
// decoded). who names the receiver in the texts.
template <typename Link>
int LinkSnmpFrameReceive(Link* link, int (*getByte)(Link*, uint8_t*), uint8_t* message,
                         const char* who) {
    const uint16_t start = link->frameIndex;
    uint8_t head[8];
    uint32_t got = 0;
    while (got < sizeof head && getByte(link, &head[got])) {
        ++got;
    }
    link->frameIndex = start;
    const uint64_t count = LinkSnmpMessageSize(head, got);
    if (count == 0) {
        DebugPrintLevel1("%s: no SNMP message in the frame\n", who);
        db_count_snmp_undecodable();
        return 0;
    }
    if (count > kSnmpMessageBufferSize) {
        DebugPrint("SNMP PACKET TOO LONG: %d\n", int(count > 0x7FFFFFFF ? 0x7FFFFFFF : count));
        db_count_snmp_undecodable();
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!getByte(link, &message[i])) {
            // The message runs past the frame.
            DebugPrint("SNMP PACKET TOO LONG: %d\n", int(count));
            db_count_snmp_undecodable();
            return 0;
        }
    }
    return SnmpMessageReceive(link->agent, message, uint32_t(count));
}

// Each octet of a packet, across its chained buffers.
template <typename Put>
void LinkIpPacketOctets(const NX_PACKET* packet, Put put) {
    for (const NX_PACKET* p = packet; p != nullptr; p = p->nx_packet_next) {
        for (const UCHAR* o = p->nx_packet_prepend_ptr; o < p->nx_packet_append_ptr; ++o) {
            put(*o);
        }
    }
}

// What a link gives the IP instance's driver: its link found by the instance, the framing of
// the oldest queued packet (under the link's mutex), and what enable and disable do.
template <typename Link>
struct LinkIpDriverParts {
    Link* (*find)(NX_IP* ip);
    void (*frame)(Link* link);
    void (*enable)(NX_IP* ip, Link* link);
    void (*disable)(NX_IP* ip, Link* link);
};

// The link driver of a point-to-point instance (no hardware address, link down at first):
// packets are queued on the link and framed at once while the link is up, dropped while down.
template <typename Link>
void LinkIpDriver(NX_IP_DRIVER* request, const LinkIpDriverParts<Link>& parts) {
    NX_IP* ip = request->nx_ip_driver_ptr;
    request->nx_ip_driver_status = NX_SUCCESS;
    auto* link = static_cast<Link*>(ip->nx_ip_driver_data);
    switch (request->nx_ip_driver_command) {
        case NX_LINK_INITIALIZE:
            link = parts.find(ip);
            if (link == nullptr) {
                request->nx_ip_driver_status = NX_IP_INTERNAL_ERROR;
                return;
            }
            ip->nx_ip_driver_data = link;
            ip->nx_ip_driver_mtu = kLinkIpMaxPacket;
            ip->nx_ip_driver_mapping_needed = 0;
            ip->nx_ip_driver_link_up = 0;
            return;
        case NX_LINK_ENABLE:
        case NX_LINK_DISABLE:
            if (link != nullptr) {
                (request->nx_ip_driver_command == NX_LINK_ENABLE ? parts.enable : parts.disable)(
                    ip, link);
            }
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
            parts.frame(link);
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

// The oldest packet of a link's IP transmit queue taken off and released (after framing).
template <typename Link>
void LinkIpQueuePop(Link* link) {
    NX_PACKET* packet = link->ipQueueHead;
    link->ipQueueHead = packet->nx_packet_queue_next;
    if (link->ipQueueHead == nullptr) {
        link->ipQueueTail = nullptr;
    }
    nx_packet_transmit_release(packet);
}

class LinkIpTransport {
public:
    // Binds the transport to its agent; prefix names the driver in its messages.
    void Attach(snmp_agent* agent, const char* prefix);
    bool AttachedTo(const snmp_agent* agent) const { return agent_ != nullptr && agent_ == agent; }
    snmp_agent* Agent() const { return agent_; }
    // The agent's memory for the IP thread, ARP cache and "tcp thread" stacks.
    void Created(uint8_t* memory);
    bool HasMemory() const { return memory_ != nullptr; }

    // Creates the IP instance over the link (address: the agent's own, or address when that
    // is 0) and lets the open operation go on. False when the instance could not be made.
    bool StartIp(const char* name, NX_IP_DRIVER_ENTRY driver, NX_PACKET_POOL* pool,
                 uint32_t address);
    bool IpStarted() const { return ipStarted_; }
    NX_IP* Ip() { return &ip_; }

    // Operation 1: waits for the IP instance, binds UDP 161, listens on TCP 161 and starts the
    // "tcp thread". 0, or 1 when there is no instance.
    int Open();
    // Operation 2: one datagram (waiting without limit) / the connection's next whole message.
    int ReceiveUdp(uint8_t* buffer, uint32_t* length);
    int ReceiveTcp(uint8_t* buffer, uint32_t* length);
    // Operation 3 over IP: to the last datagram's sender / on the connection. Neither waits
    // (the agent's lock is held): a response the connection has no room for is held, and the
    // connection's next message is read once it has gone; the connection ends when its client
    // has taken nothing for ServedConnection::kStuckTicks meanwhile, with a reset (as when it
    // gives way with a response held). A response whose connection
    // has ended meanwhile is not sent (on another connection least of all).
    void SendUdp(const uint8_t* message, uint32_t length);
    void SendTcp(const uint8_t* message, uint32_t length);

    // The TCP port has one connection; one more waits in the stack's listen queue. By the same
    // slot policy as the Ethernet port's, a connection ends after kIdleTicks without data, and
    // while a connection waits the one served gives way once it has brought no whole message
    // for kYieldTicks (kSilentTicks after its start) or, while answers wait for its client
    // (held, or sent and not acknowledged), its client has taken none for kStallTicks. A client
    // that half-closes is answered, then closed.
    static constexpr ULONG kIdleTicks = tcp_policy::kIdleTicks;
    static constexpr ULONG kYieldTicks = tcp_policy::kYieldTicks;
    static constexpr ULONG kSilentTicks = tcp_policy::kSilentTicks;
    static constexpr ULONG kStallTicks = tcp_policy::kStallTicks;
    // The connection's rule is looked at this often while it is quiet.
    static constexpr ULONG kTcpLookTicks = 50;
    // Operation 4.
    void Delete();
    // Operations 1, 2 and 4 (and any but 0 and 3, which do nothing): the driver's result.
    int Operate(uint32_t layer, uint32_t operation, uint8_t* buffer, uint32_t* length);

    // The road of a response: by the sending thread (the link's worker: a frame; the UDP or the
    // TCP dispatch), else (a trap) by the link's current identifier (frame or ip) and the last
    // layer. 0, the failure printed, when there is none.
    uint8_t Road(const TX_THREAD* worker, uint8_t current, uint8_t frame, uint8_t ip) const;
    // A response over IP on its road.
    void SendIp(uint8_t road, const uint8_t* message, uint32_t length);

    uint8_t LastLayer() const { return lastLayer_; }
    uint32_t TcpConnected() const { return connected_; }
    // Connections accepted so far; connections waiting for the socket.
    uint32_t TcpAccepted() const { return accepted_; }
    uint32_t TcpWaiting() const { return waiting_; }
    // A response waits for room on the connection.
    bool TcpHolding() const { return answers_.has_value() && answers_->Holding(); }
    // Forgets everything (a new boot; the kernel has gone).
    void Reset();

private:
    static void TcpListenCallback(NX_TCP_SOCKET* socket, UINT port);
    static void TcpDisconnectCallback(NX_TCP_SOCKET* socket);
    static bool GoOnWaiting(void* context);
    static void TcpAcceptThread(ULONG_PTR input);
    static LinkIpTransport* BySocket(const NX_TCP_SOCKET* socket);
    // The connection has brought no data for kIdleTicks / is to give way to one that waits.
    bool Idle(ULONG now) const;
    bool GivesWay(ULONG now);
    // Connections waiting in the stack's queue, as the stack counts them.
    void CountWaiting();
    // The TCP dispatch ends the connection (one its client closed in the middle of a message
    // counts as a message that cannot be decoded; cut: with a reset): 1, nothing received.
    int EndTcp(bool cut = false);
    // Whether the connection, giving way now, would leave its client short: requests read and
    // not answered, a message half read, or one that may be on its way.
    bool CutsShort() const;
    void DropStream();
    // The connection accepted last, while it is served (null otherwise).
    ServedConnection* Served();
    NX_PACKET* Packet(ULONG type, const uint8_t* message, uint32_t length);

    snmp_agent* agent_ = nullptr;
    const char* prefix_ = "";
    uint8_t* memory_ = nullptr;
    NX_IP ip_{};
    bool ipStarted_ = false;
    TX_SEMAPHORE ipReady_{};
    bool readyCreated_ = false;
    NX_UDP_SOCKET udp_{};
    NX_TCP_SOCKET tcp_{};
    TX_THREAD tcpThread_{};
    bool tcpThreadCreated_ = false;
    uint32_t stop_ = 0;
    uint32_t connected_ = 0;
    uint32_t accepted_ = 0;  // connections accepted
    // Connections waiting in the listen queue.
    uint32_t waiting_ = 0;
    // The TCP dispatch is on the socket: the "tcp thread" takes no other connection meanwhile,
    // and leaves the connection's rule to it.
    bool receiving_ = false;
    uint8_t lastLayer_ = 0;
    ULONG udpPeerAddress_ = 0;
    UINT udpPeerPort_ = 0;
    // The TCP stream cut into messages, for the TCP dispatch alone: the packet being read.
    uint8_t streamBuffer_[kSnmpMessageBufferSize]{};
    BerDelimiter stream_{streamBuffer_, sizeof streamBuffer_};
    NX_PACKET* streamPacket_ = nullptr;
    ULONG streamOffset_ = 0;
    uint32_t streamFor_ = 0;   // the connection (by accepted_) the stream is of
    uint32_t requestFor_ = 0;  // the connection of the last message handed to the agent
    // The connection served, from its accept to its end, and which (by accepted_) it is.
    std::optional<ServedConnection> answers_;
    uint32_t answersFor_ = 0;
};
