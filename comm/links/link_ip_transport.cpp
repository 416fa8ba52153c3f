#include "comm/links/link_ip_transport.h"

#include <cstring>
#include <new>

#include "ntcip/asn1_codec.h"
#include "platform/net/connection_pace.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"

namespace {

constexpr ULONG kIpStack = 2048;
constexpr ULONG kArpCache = 1024;
constexpr ULONG kTcpStack = 2048;
constexpr UINT kIpPriority = 2;
constexpr UINT kTcpPriority = 3;
constexpr ULONG kNetMask = 0xFFFF0000;
constexpr ULONG kAcceptWait = 500;
constexpr ULONG kConnectedPoll = 50;
constexpr ULONG kDisconnectWait = 4;
constexpr uint32_t kMinIpPacket = 20;

// Every transport attached, for the socket callbacks.
constexpr unsigned kMaxTransports = 24;
LinkIpTransport* g_registry[kMaxTransports];

void SetSource(snmp_agent* agent, ULONG address, UINT port) {
    agent->source_port = uint16_t(port);
    const uint8_t bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                              uint8_t(address)};
    std::memcpy(agent->source_address, bytes, 4);
}

// Copies a received packet into the agent's buffer; false when it does not fit.
bool TakePacket(NX_PACKET* packet, uint8_t* buffer, uint32_t* length) {
    const ULONG size = packet->nx_packet_length;
    if (size > kSnmpMessageBufferSize) {
        return false;
    }
    ULONG copied = 0;
    nx_packet_data_retrieve(packet, buffer, &copied);
    *length = uint32_t(copied);
    return true;
}

// What is wrong with the IPv4 header at the start of a frame's packet, or null: cut short,
// another version, a header length below 20 octets, a total length below the header's, above
// kLinkIpMaxPacket or beyond the frame, a bad header checksum. The time to live is not looked at:
// a host takes a packet whatever its time to live.
const char* HeaderFault(const uint8_t* data, uint32_t stored, uint32_t frameOctets) {
    if (stored < kMinIpPacket) {
        return "IP header cut short";
    }
    if (data[0] >> 4 != 4) {
        return "not IPv4";
    }
    const uint32_t header = uint32_t(data[0] & 0x0F) * 4;
    const uint32_t total = uint32_t(data[2]) << 8 | data[3];
    if (header < kMinIpPacket || total < header || total > kLinkIpMaxPacket) {
        return "bad IP length";
    }
    if (total > frameOctets) {
        return "IP length beyond its frame";
    }
    // total <= stored here: the whole header is in data.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < header; i += 2) {
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum == 0xFFFF ? nullptr : "bad IP header checksum";
}

}  // namespace

void LinkIpPacketReceive(LinkIpReceive* receive, NX_IP* ip, const uint8_t* data, uint32_t stored,
                         uint32_t frameOctets) {
    db_count_ip_in_receives();
    const uint32_t total = stored >= 4 ? uint32_t(data[2]) << 8 | data[3] : 0;
    const char* fault = HeaderFault(data, stored, frameOctets);
    const bool headerFault = fault != nullptr;
    NX_PACKET* packet = nullptr;
    if (fault == nullptr && (ip == nullptr || ip->nx_ip_default_packet_pool == nullptr ||
                             nx_packet_allocate(ip->nx_ip_default_packet_pool, &packet,
                                                NX_RECEIVE_PACKET, TX_NO_WAIT) != NX_SUCCESS)) {
        packet = nullptr;
        fault = "no packet for it";
    }
    if (packet != nullptr &&
        nx_packet_data_append(packet, data, total, ip->nx_ip_default_packet_pool, TX_NO_WAIT) !=
            NX_SUCCESS) {
        nx_packet_release(packet);
        packet = nullptr;
        fault = "no packet for it";
    }
    if (fault != nullptr) {
        ++receive->dropped;
        if (headerFault) {
            db_count_ip_in_hdr_errors();
        } else {
            db_count_ip_in_discards();
        }
        DebugPrintLevel1("link_ip_receive: %s (IP length %u, frame of %u octets), packet dropped\n",
                         fault, unsigned(total), unsigned(frameOctets));
        return;
    }
    ++receive->delivered;
    _nx_ip_driver_deferred_receive(ip, packet);
}

uint64_t LinkSnmpMessageSize(const uint8_t* head, uint32_t got) {
    asn1_context ctx{};
    uint32_t cls = 0, constructed = 0, tag = 0, definite = 0, content = 0;
    if (got == 0 || !g_asn1_open_decode(&ctx, head, got) ||
        !g_asn1_id_decode(&ctx, &cls, &constructed, &tag) ||
        !g_asn1_length_decode(&ctx, &definite, &content) || !definite) {
        return 0;
    }
    return uint64_t(ctx.position - ctx.begin) + content;
}

void LinkIpTransport::Attach(snmp_agent* agent, const char* prefix) {
    agent_ = agent;
    prefix_ = prefix;
    for (LinkIpTransport*& slot : g_registry) {
        if (slot == this) {
            return;
        }
    }
    for (LinkIpTransport*& slot : g_registry) {
        if (slot == nullptr) {
            slot = this;
            return;
        }
    }
}

void LinkIpTransport::Created(uint8_t* memory) {
    memory_ = memory;
    if (!readyCreated_) {
        readyCreated_ = tx_semaphore_create(&ipReady_, "LINK IP READY", 0) == TX_SUCCESS;
    }
}

LinkIpTransport* LinkIpTransport::BySocket(const NX_TCP_SOCKET* socket) {
    for (LinkIpTransport* t : g_registry) {
        if (t != nullptr && t->agent_ != nullptr && &t->tcp_ == socket) {
            return t;
        }
    }
    return nullptr;
}

void LinkIpTransport::TcpListenCallback(NX_TCP_SOCKET* socket, UINT) {
    if (socket == nullptr) {
        // The queue changed while the socket serves another. The callback runs on the thread of
        // the instance it came to.
        const TX_THREAD* self = tx_thread_identify();
        for (LinkIpTransport* t : g_registry) {
            if (t != nullptr && t->ipStarted_ && self == &t->ip_.nx_ip_thread) {
                t->CountWaiting();
            }
        }
        return;
    }
    LinkIpTransport* t = BySocket(socket);
    if (t != nullptr && t->tcpThreadCreated_) {
        t->stop_ = 0;
        tx_thread_resume(&t->tcpThread_);
    }
}

void LinkIpTransport::TcpDisconnectCallback(NX_TCP_SOCKET* socket) {
    LinkIpTransport* t = BySocket(socket);
    // A client that closed its side (the socket waits to close) is answered first: the TCP
    // dispatch ends the connection once it has read everything. A late word of a connection
    // gone finds the socket on another one, or listening.
    if (t == nullptr || t->connected_ != 1 || socket->nx_tcp_socket_state != NX_TCP_CLOSED) {
        return;
    }
    t->connected_ = 0;
    // The socket's own wake ends the TCP dispatch's wait on it.
    tx_thread_wait_abort(&t->tcpThread_);
}

void LinkIpTransport::CountWaiting() {
    UINT count = 0;
    nx_tcp_server_socket_waiting(&ip_, kLinkSnmpPort, &count);
    waiting_ = count;
}

bool LinkIpTransport::Idle(ULONG now) const {
    return answers_.has_value() && answers_->SinceData(now) >= kIdleTicks;
}

bool LinkIpTransport::CutsShort() const {
    const bool unread = streamPacket_ != nullptr && streamOffset_ < streamPacket_->nx_packet_length;
    return unread || stream_.Midway() || !answers_.has_value() || !answers_->Spoke();
}

bool LinkIpTransport::GivesWay(ULONG now) {
    return answers_.has_value() && tcp_policy::LinkGivesWay(waiting_, answers_->Facts(now));
}

// Between the waits of a held response: on while the connection is and need not give way.
bool LinkIpTransport::GoOnWaiting(void* context) {
    auto* t = static_cast<LinkIpTransport*>(context);
    return t->connected_ == 1 && !t->GivesWay(tx_time_get());
}

void LinkIpTransport::TcpAcceptThread(ULONG_PTR input) {
    auto* t = reinterpret_cast<LinkIpTransport*>(input);
    for (;;) {
        const UINT status = nx_tcp_server_socket_accept(&t->tcp_, kAcceptWait);
        if (status != NX_SUCCESS) {
            if (status == NX_NOT_CONNECTED || status == NX_WAIT_ABORTED) {
                tx_thread_relinquish();
            } else {
                tx_thread_sleep(kConnectedPoll);  // not listening: no busy retry
            }
            continue;
        }
        ++t->accepted_;
        t->answers_.emplace(&t->tcp_, t->ip_.nx_ip_default_packet_pool, nullptr, &GoOnWaiting, t);
        t->answersFor_ = t->accepted_;
        t->connected_ = 1;
        while (t->connected_ == 1) {
            tx_thread_sleep(kConnectedPoll);
            // The TCP dispatch keeps the rule while it is on the socket. Away from it (a PPP link
            // down) the connection still ends when idle; a request on its way through the agent
            // is not idle, whatever the time it takes there.
            if (t->connected_ == 1 && !t->receiving_ && t->Idle(tx_time_get())) {
                t->connected_ = 0;
            } else if (t->connected_ == 1 && !t->receiving_ && t->answers_.has_value() &&
                       tcp_policy::ClientStuck(tcp_policy::PortKind::kRequests,
                                               t->answers_->Facts(tx_time_get()))) {
                t->answers_->Cut();
                t->connected_ = 0;
            }
        }
        // The TCP dispatch leaves the socket before it takes another connection. The connection
        // ends as every served connection does: with a reset when an answer meant for its client
        // was lost.
        while (t->receiving_) {
            tx_thread_sleep(1);
        }
        if (t->answers_.has_value()) {
            t->answers_->End();
            t->answers_.reset();
        }
        nx_tcp_socket_disconnect(&t->tcp_, kDisconnectWait);
        nx_tcp_server_socket_unaccept(&t->tcp_);
        t->connected_ = 0;
        t->stop_ = 1;
        const UINT relisten = nx_tcp_server_socket_relisten(&t->ip_, kLinkSnmpPort, &t->tcp_);
        t->CountWaiting();
        // The listen callback clears the stop flag when a connection came meanwhile.
        if (t->stop_ && relisten != NX_CONNECTION_PENDING) {
            tx_thread_suspend(&t->tcpThread_);
        }
        tx_thread_relinquish();
    }
}

bool LinkIpTransport::StartIp(const char* name, NX_IP_DRIVER_ENTRY driver, NX_PACKET_POOL* pool,
                              uint32_t address) {
    if (agent_ == nullptr || memory_ == nullptr || ipStarted_) {
        return false;
    }
    const uint8_t* own = agent_->address;
    ULONG ipAddress = ULONG(own[0]) << 24 | ULONG(own[1]) << 16 | ULONG(own[2]) << 8 | own[3];
    if (ipAddress == 0) {
        ipAddress = address;
    }
    // The create and enable texts are the PMPP driver's, whichever link runs the instance.
    UINT status =
        nx_ip_create(&ip_, name, ipAddress, kNetMask, pool, driver, memory_, kIpStack, kIpPriority);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_ip_create failed:0x%02X\n", status);
        return false;
    }
    status = nx_arp_enable(&ip_, memory_ + kIpStack, kArpCache);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_arp_enable failed:0x%02X\n", status);
        return false;
    }
    status = nx_icmp_enable(&ip_);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_icmp_enable failed:0x%02X\n", status);
    }
    status = nx_udp_enable(&ip_);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_udp_enable failed:0x%02X\n", status);
    }
    status = nx_tcp_enable(&ip_);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_tcp_enable failed:0x%02X\n", status);
    }
    ipStarted_ = true;
    if (readyCreated_) {
        tx_semaphore_put(&ipReady_);
    }
    return true;
}

int LinkIpTransport::Open() {
    // The instance comes with the network start-up, after the agents.
    if (readyCreated_) {
        tx_semaphore_get(&ipReady_, TX_WAIT_FOREVER);
    }
    if (!ipStarted_) {
        return 1;
    }
    UINT status = nx_udp_socket_create(&ip_, &udp_, "UDP IP Socket", 0x100000, NX_FRAGMENT_OKAY,
                                       NX_IP_TIME_TO_LIVE, 30);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_udp_socket_create failed:0x%02X\n", status);
    }
    status = nx_udp_socket_bind(&udp_, kLinkSnmpPort, TX_WAIT_FOREVER);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_udp_socket_bind failed:0x%02X\n", status);
    }
    status = nx_tcp_socket_create(&ip_, &tcp_, "TCP IP Socket", 0, NX_FRAGMENT_OKAY,
                                  NX_IP_TIME_TO_LIVE, 1000, nullptr, TcpDisconnectCallback);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_tcp_socket_create failed:0x%02X\n", status);
    }
    stop_ = 0;
    connected_ = 0;
    status = nx_tcp_server_socket_listen(&ip_, kLinkSnmpPort, &tcp_, 1, TcpListenCallback);
    if (status != NX_SUCCESS) {
        DebugPrint("snmp_pmpp_net_drv: nx_tcp_server_socket_listen failed:0x%02X\n", status);
        return 0;
    }
    status = tx_thread_create(&tcpThread_, "tcp thread", TcpAcceptThread,
                              reinterpret_cast<ULONG_PTR>(this), memory_ + kIpStack + kArpCache,
                              kTcpStack, kTcpPriority, kTcpPriority, 1, TX_AUTO_START);
    if (status != TX_SUCCESS) {
        DebugPrint("tcp_thread_initialize: tx_thread_create error 0x%02X!\n", status);
    } else {
        tcpThreadCreated_ = true;
    }
    return 0;
}

int LinkIpTransport::ReceiveUdp(uint8_t* buffer, uint32_t* length) {
    NX_PACKET* packet = nullptr;
    if (nx_udp_socket_receive(&udp_, &packet, TX_WAIT_FOREVER) != NX_SUCCESS) {
        return 1;
    }
    const bool taken = TakePacket(packet, buffer, length);
    ULONG address = 0;
    UINT port = 0;
    nx_udp_source_extract(packet, &address, &port);
    udpPeerAddress_ = address;
    udpPeerPort_ = port;
    SetSource(agent_, address, port);
    lastLayer_ = kLinkLayerUdp;
    const UINT status = nx_packet_release(packet);
    return taken ? int(status) : 1;
}

void LinkIpTransport::DropStream() {
    if (streamPacket_ != nullptr) {
        nx_packet_release(streamPacket_);
        streamPacket_ = nullptr;
    }
    stream_.Reset();
}

ServedConnection* LinkIpTransport::Served() {
    return answers_.has_value() && answersFor_ == accepted_ ? &*answers_ : nullptr;
}

int LinkIpTransport::EndTcp(bool cut) {
    connected_ = 0;
    if (cut && answers_.has_value()) {
        answers_->Cut();
    }
    if (tcp_.nx_tcp_socket_state != NX_TCP_ESTABLISHED && stream_.Midway()) {
        db_count_snmp_undecodable();  // the connection ended inside a message
    }
    DropStream();
    tx_thread_wait_abort(&tcpThread_);  // the "tcp thread" closes it now
    return 1;                           // nothing received
}

// The next whole message of the connection: a segment may hold part of one or several.
int LinkIpTransport::ReceiveTcp(uint8_t* buffer, uint32_t* length) {
    if (streamFor_ != accepted_) {
        DropStream();  // what was left of the last connection's stream
        streamFor_ = accepted_;
    }
    if (connected_ != 1) {
        DropStream();
        tx_thread_sleep(kConnectedPoll);
        return 1;  // nothing received
    }
    struct OnSocket {
        bool& flag;
        ~OnSocket() { flag = false; }
    } onSocket{receiving_ = true};
    // A response that waited for room goes before the next message is read.
    ServedConnection* served = Served();
    if (served == nullptr || !served->Drain(ServedConnection::kStuckTicks)) {
        return EndTcp();
    }
    if (GivesWay(tx_time_get())) {
        return EndTcp(CutsShort());
    }
    for (;;) {
        if (streamPacket_ == nullptr) {
            const ULONG asked = tx_time_get();
            const UINT status = nx_tcp_socket_receive(&tcp_, &streamPacket_, kTcpLookTicks);
            if (status == NX_NO_PACKET || status == NX_WAIT_ABORTED) {
                streamPacket_ = nullptr;
                const ULONG now = tx_time_get();
                if (connected_ != 1 || Idle(now)) {
                    return EndTcp();
                }
                if (tcp_policy::ClientStuck(tcp_policy::PortKind::kRequests, served->Facts(now))) {
                    return EndTcp(true);  // its client takes nothing of what waits for it
                }
                if (GivesWay(now)) {
                    return EndTcp(CutsShort());
                }
                if (now - asked < kTcpLookTicks) {
                    tx_thread_sleep(1);  // what came waits for a packet of the pool
                }
                continue;
            }
            if (status != NX_SUCCESS) {
                // The client closed (its requests all read) or reset.
                streamPacket_ = nullptr;
                return EndTcp();
            }
            streamOffset_ = 0;
            served->Data(tx_time_get());
        }
        NX_PACKET* packet = streamPacket_;
        while (streamOffset_ < packet->nx_packet_length) {
            const BerDelimiter::Step step =
                stream_.Push(packet->nx_packet_prepend_ptr[streamOffset_++]);
            if (step == BerDelimiter::Step::kRefused) {
                DebugPrintLevel1("%s: tcp stream is not SNMP, dropped\n", prefix_);
                db_count_snmp_undecodable();
                return EndTcp();
            }
            if (step == BerDelimiter::Step::kMessage && stream_.Length() <= *length) {
                std::memcpy(buffer, stream_.Message(), stream_.Length());
                *length = uint32_t(stream_.Length());
                SetSource(agent_, tcp_.nx_tcp_socket_connect_ip, tcp_.nx_tcp_socket_connect_port);
                lastLayer_ = kLinkLayerTcp;
                served->Message(tx_time_get());
                requestFor_ = accepted_;
                return 0;
            }
        }
        nx_packet_release(packet);
        streamPacket_ = nullptr;
        // A client that trickles octets without a whole message is quiet too.
        if (GivesWay(tx_time_get())) {
            return EndTcp(true);
        }
    }
}

// A packet of the instance's pool holding the message, or null (the failure printed).
NX_PACKET* LinkIpTransport::Packet(ULONG type, const uint8_t* message, uint32_t length) {
    NX_PACKET* packet = nullptr;
    UINT status = nx_packet_allocate(ip_.nx_ip_default_packet_pool, &packet, type, TX_WAIT_FOREVER);
    if (status != NX_SUCCESS) {
        DebugPrint("%s: nx_packet_allocate failed:0x%02X\n", prefix_, status);
        return nullptr;
    }
    status = nx_packet_data_append(packet, message, length, ip_.nx_ip_default_packet_pool,
                                   TX_WAIT_FOREVER);
    if (status != NX_SUCCESS) {
        DebugPrint("%s: nx_packet_data_append failed:0x%02X\n", prefix_, status);
        nx_packet_release(packet);
        return nullptr;
    }
    return packet;
}

void LinkIpTransport::SendUdp(const uint8_t* message, uint32_t length) {
    NX_PACKET* packet = Packet(NX_UDP_PACKET, message, length);
    if (packet == nullptr) {
        return;
    }
    const UINT status = nx_udp_socket_send(&udp_, packet, udpPeerAddress_, udpPeerPort_);
    if (status != NX_SUCCESS) {
        DebugPrint("%s: nx_udp_socket_send failed:0x%02X\n", prefix_, status);
        nx_packet_release(packet);
        return;
    }
    db_count_snmp_out_pkts();
}

void LinkIpTransport::SendTcp(const uint8_t* message, uint32_t length) {
    const bool response = tx_thread_identify() == &agent_->tcp_dispatch;
    if (connected_ != 1 || (response && requestFor_ != accepted_)) {
        DebugPrint("%s: unable to tx over tcp, not connected\n", prefix_);
        return;
    }
    ServedConnection* served = Served();
    if (served == nullptr) {
        DebugPrint("%s: unable to tx over tcp, not connected\n", prefix_);
    } else if (!served->SendFrame(message, length, 0, 0)) {
        DebugPrint("%s: nx_tcp_socket_send failed:0x%02X\n", prefix_, served->Refusal());
    }
}

void LinkIpTransport::Delete() {
    if (!ipStarted_) {
        return;
    }
    nx_udp_socket_unbind(&udp_);
    const UINT status = nx_udp_socket_delete(&udp_);
    if (status != NX_SUCCESS) {
        DebugPrint("%s: nx_udp_socket_delete failed:0x%02X\n", prefix_, status);
    }
}

int LinkIpTransport::Operate(uint32_t layer, uint32_t operation, uint8_t* buffer,
                             uint32_t* length) {
    switch (operation) {
        case kSnmpNetOpen:
            return Open();
        case kSnmpNetReceive:
            if (layer == kSnmpLayerUdp) {
                return ReceiveUdp(buffer, length);
            }
            if (layer == kSnmpLayerTcp) {
                return ReceiveTcp(buffer, length);
            }
            return 1;
        case kSnmpNetDelete:
            Delete();
            return 0;
        default:
            return 0;
    }
}

uint8_t LinkIpTransport::Road(const TX_THREAD* worker, uint8_t current, uint8_t frame,
                              uint8_t ip) const {
    const TX_THREAD* self = tx_thread_identify();
    if (self != nullptr && self == worker) {
        return kLinkRoadFrame;
    }
    if (self == &agent_->udp_dispatch) {
        return kLinkLayerUdp;
    }
    if (self == &agent_->tcp_dispatch) {
        return kLinkLayerTcp;
    }
    if (current == frame) {
        return kLinkRoadFrame;
    }
    if (current != ip) {
        DebugPrint("%s: invalid IPI specified\n", prefix_);
        return 0;
    }
    if (lastLayer_ != kLinkLayerUdp && lastLayer_ != kLinkLayerTcp) {
        DebugPrint("%s: invalid snmp_ip_layer\n", prefix_);
        return 0;
    }
    return lastLayer_;
}

void LinkIpTransport::SendIp(uint8_t road, const uint8_t* message, uint32_t length) {
    if (!ipStarted_) {
        DebugPrint("%s: invalid snmp_ip_layer\n", prefix_);
    } else if (road == kLinkLayerUdp) {
        SendUdp(message, length);
    } else if (road == kLinkLayerTcp) {
        SendTcp(message, length);
    }
}

void LinkIpTransport::Reset() {
    for (LinkIpTransport*& slot : g_registry) {
        if (slot == this) {
            slot = nullptr;
        }
    }
    this->~LinkIpTransport();
    new (this) LinkIpTransport{};
}
