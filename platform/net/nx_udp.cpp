// UDP sockets over lwIP's raw UDP API. Received datagrams wait in the socket's bounded queue
// (guarded by the core lock) and are copied into a packet of the instance's pool on receive.

#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "platform/net/ip_instance.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"

extern "C" {
#include "lwip/opt.h"
#include "lwip/pbuf.h"
#include "lwip/udp.h"
}

namespace net {

// One received datagram, copied out of lwIP's pbuf. The source address is in host byte order (see
// Received), and the port is as lwIP passed it.
struct Datagram {
    ULONG source = 0;
    UINT port = 0;
    std::vector<uint8_t> bytes;
};

// The record behind nx_udp_socket_impl. pcb is null while unbound. queue holds at most
// nx_udp_socket_queue_maximum datagrams, and Received puts the socket's semaphore once for each
// one it queues.
struct UdpSocketState {
    NX_UDP_SOCKET* socket = nullptr;
    struct udp_pcb* pcb = nullptr;
    std::deque<Datagram> queue;
    // Forwarded from the host once a thread waits on it: a socket bound only to send from (a
    // client's local port) needs no forward, and its answers come back through slirp's NAT.
    bool forwarded = false;
};

// A datagram in packets of the pool, chained when one is not enough (null when the pool runs
// out).
NX_PACKET* ChainOf(NX_PACKET_POOL* pool, const uint8_t* data, size_t length) {
    NX_PACKET* head = nullptr;
    NX_PACKET* tail = nullptr;
    size_t done = 0;
    // A do-while, so a zero-length datagram still gets one packet.
    do {
        NX_PACKET* p = nullptr;
        // No wait. On failure the partial chain is released through its head.
        if (nx_packet_allocate(pool, &p, NX_RECEIVE_PACKET, TX_NO_WAIT) != NX_SUCCESS) {
            if (head != nullptr) {
                nx_packet_release(head);
            }
            return nullptr;
        }
        // As much as fits in this packet. With room for 1000 bytes per packet, a 2500-byte
        // datagram takes three packets of 1000, 1000 and 500 bytes.
        const size_t n =
            std::min(length - done, size_t(p->nx_packet_data_end - p->nx_packet_append_ptr));
        nx_packet_data_append(p, data + done, ULONG(n), nullptr, TX_NO_WAIT);
        done += n;
        if (head == nullptr) {
            head = p;
        } else {
            tail->nx_packet_next = p;
            // The head's length becomes the whole chain's. The first append set it to its own
            // 1000, and this adds 1000 and 500 for a total of 2500.
            head->nx_packet_length += ULONG(n);
        }
        tail = p;
    } while (done < length);
    return head;
}

namespace {

// Marks a created and not yet deleted record. Valid also requires the impl pointer.
constexpr ULONG kUdpId = 0x55445020;         // "UDP "
std::vector<UdpSocketState*> g_udp_sockets;  // guarded by the core lock

bool Valid(const NX_UDP_SOCKET* s) {
    return s != nullptr && s->nx_udp_socket_id == kUdpId && s->nx_udp_socket_impl != nullptr;
}

// lwIP's receive callback for a bound pcb. The pbuf is freed on both paths: a full queue drops the
// datagram and counts it.
void Received(void* arg, struct udp_pcb*, struct pbuf* p, const ip_addr_t* addr, u16_t port) {
    auto* state = static_cast<UdpSocketState*>(arg);
    NX_UDP_SOCKET* socket = state->socket;
    NX_IP* ip = socket->nx_udp_socket_ip_ptr;
    if (state->queue.size() >= socket->nx_udp_socket_queue_maximum) {
        ++ip->nx_ip_counters.udp_receive_dropped;
        pbuf_free(p);
        return;
    }
    Datagram d;
    // The sender is taken as an IPv4 address.
    d.source = lwip_ntohl(ip4_addr_get_u32(ip_2_ip4(addr)));
    d.port = port;
    d.bytes.resize(p->tot_len);
    pbuf_copy_partial(p, d.bytes.data(), p->tot_len, 0);
    pbuf_free(p);
    state->queue.push_back(std::move(d));
    ++ip->nx_ip_counters.udp_datagrams_received;
    // The semaphore put goes through Wake, so a thread holding the core lock makes it only once
    // the lock is let go.
    Wake([socket] { tx_semaphore_put(&socket->nx_udp_socket_received); });
}

// Any failed wait other than an abort, a timeout included, is reported as no packet.
UINT FromWait(UINT status) {
    return status == TX_WAIT_ABORTED ? NX_WAIT_ABORTED : NX_NO_PACKET;
}

}  // namespace

// Removes each pcb before freeing its state, so lwIP can no longer call Received with a freed
// argument.
void ForgetUdpSockets() {
    for (UdpSocketState* state : g_udp_sockets) {
        if (state->pcb != nullptr) {
            udp_remove(state->pcb);
        }
        delete state;
    }
    g_udp_sockets.clear();
}

}  // namespace net

using net::UdpSocketState;

UINT nx_udp_socket_create(NX_IP* ip, NX_UDP_SOCKET* socket, const CHAR* name, ULONG, ULONG, UINT,
                          ULONG queue_maximum) {
    if (ip == nullptr || socket == nullptr) {
        return NX_PTR_ERROR;
    }
    if (!ip->nx_ip_udp_enabled) {
        return NX_NOT_ENABLED;
    }
    auto* state = new (std::nothrow) UdpSocketState;
    if (state == nullptr) {
        return NX_NOT_SUCCESSFUL;
    }
    *socket = NX_UDP_SOCKET{};
    if (tx_semaphore_create(&socket->nx_udp_socket_received, const_cast<CHAR*>("udp socket"), 0) !=
        TX_SUCCESS) {
        delete state;
        return NX_NOT_SUCCESSFUL;
    }
    state->socket = socket;
    socket->nx_udp_socket_name = name;
    socket->nx_udp_socket_ip_ptr = ip;
    // A maximum of 0 becomes 1, so a bound socket can queue at least one datagram.
    socket->nx_udp_socket_queue_maximum = queue_maximum == 0 ? 1 : queue_maximum;
    socket->nx_udp_socket_impl = state;
    // The id is set last, after impl, so Valid accepts only a completed record.
    socket->nx_udp_socket_id = net::kUdpId;
    net::CoreLock core;
    // Registered under the core lock, because bind and ForgetUdpSockets walk the registry under
    // it.
    net::g_udp_sockets.push_back(state);
    return NX_SUCCESS;
}

UINT nx_udp_socket_delete(NX_UDP_SOCKET* socket) {
    if (!net::Valid(socket)) {
        return NX_PTR_ERROR;
    }
    // A bound socket must be unbound first, so no pcb still calls Received with the state freed
    // below.
    if (socket->nx_udp_socket_port != 0) {
        return NX_STILL_BOUND;
    }
    // The id is cleared first, so Valid rejects the record from here on.
    socket->nx_udp_socket_id = 0;
    tx_semaphore_delete(&socket->nx_udp_socket_received);
    {
        net::CoreLock core;
        std::erase(net::g_udp_sockets, socket->nx_udp_socket_impl);
    }
    delete socket->nx_udp_socket_impl;
    socket->nx_udp_socket_impl = nullptr;
    return NX_SUCCESS;
}

UINT nx_udp_socket_bind(NX_UDP_SOCKET* socket, UINT port, ULONG) {
    // Port 0 lets lwIP choose a port; the chosen one is read back from the pcb once bound.
    if (!net::Valid(socket) || port > 0xFFFF) {
        return NX_PTR_ERROR;
    }
    UdpSocketState* state = socket->nx_udp_socket_impl;
    {
        net::CoreLock core;
        if (state->pcb != nullptr) {
            return NX_ALREADY_BOUND;
        }
        // A port is taken once per instance: each instance's sockets serve its own interface.
        for (const UdpSocketState* other : net::g_udp_sockets) {
            // Only nonzero ports are checked, and only against the same instance. SOF_REUSEADDR
            // lets lwIP bind the same port once for each instance.
            if (port != 0 && other->pcb != nullptr &&
                other->socket->nx_udp_socket_ip_ptr == socket->nx_udp_socket_ip_ptr &&
                other->pcb->local_port == port) {
                return NX_PORT_UNAVAILABLE;
            }
        }
        struct udp_pcb* pcb = udp_new();
        if (pcb == nullptr) {
            return NX_NOT_SUCCESSFUL;
        }
        ip_set_option(pcb, SOF_REUSEADDR);
        if (udp_bind(pcb, IP4_ADDR_ANY, u16_t(port)) != ERR_OK) {
            udp_remove(pcb);
            return NX_PORT_UNAVAILABLE;
        }
        // With a netif, the pcb takes only datagrams of this instance's interface.
        if (const struct netif* nif = net::NetifOf(socket->nx_udp_socket_ip_ptr)) {
            udp_bind_netif(pcb, nif);
        }
        // The callback is set while the core lock is still held, so Received cannot run before
        // state->pcb is set.
        udp_recv(pcb, net::Received, state);
        state->pcb = pcb;
        socket->nx_udp_socket_port = pcb->local_port;
    }
    return NX_SUCCESS;
}

UINT nx_udp_socket_unbind(NX_UDP_SOCKET* socket) {
    if (!net::Valid(socket)) {
        return NX_PTR_ERROR;
    }
    UdpSocketState* state = socket->nx_udp_socket_impl;
    UINT port = 0;
    {
        net::CoreLock core;
        if (state->pcb == nullptr) {
            return NX_NOT_BOUND;
        }
        // The pcb is removed first, so no datagram lands in the cleared queue. Semaphore counts
        // for the dropped datagrams stay behind.
        udp_remove(state->pcb);
        state->pcb = nullptr;
        state->queue.clear();
        port = socket->nx_udp_socket_port;
        socket->nx_udp_socket_port = 0;
    }
    // A release is sent only if a receive announced the port, and it is sent outside the core
    // lock.
    if (std::exchange(state->forwarded, false)) {
        net::NotifyPortReleased(true, uint16_t(port));
    }
    return NX_SUCCESS;
}

UINT nx_udp_socket_send(NX_UDP_SOCKET* socket, NX_PACKET* packet, ULONG ip_address, UINT port) {
    if (!net::Valid(socket) || packet == nullptr) {
        return NX_PTR_ERROR;
    }
    // A zero address is reported before a bad port.
    if (ip_address == 0 || port == 0 || port > 0xFFFF) {
        return ip_address == 0 ? NX_IP_ADDRESS_ERROR : NX_INVALID_PORT;
    }
    // 65507 is 65535 less the 8-byte UDP header and the 20-byte IPv4 header, which also keeps the
    // u16_t casts below exact.
    if (packet->nx_packet_length > 65507) {
        return NX_SIZE_ERROR;
    }
    UdpSocketState* state = socket->nx_udp_socket_impl;
    {
        net::CoreLock core;
        if (state->pcb == nullptr) {
            return NX_NOT_BOUND;
        }
        struct pbuf* p = pbuf_alloc(PBUF_TRANSPORT, u16_t(packet->nx_packet_length), PBUF_RAM);
        if (p == nullptr) {
            return NX_NO_PACKET;
        }
        std::vector<uint8_t> bytes(packet->nx_packet_length);
        ULONG copied = 0;
        nx_packet_data_retrieve(packet, bytes.data(), &copied);
        pbuf_take(p, bytes.data(), u16_t(copied));
        ip_addr_t to;
        ip_addr_set_ip4_u32(&to, lwip_htonl(ip_address));
        const err_t err = udp_sendto(state->pcb, p, &to, u16_t(port));
        // The pbuf is ours to free whether or not the send succeeded.
        pbuf_free(p);
        if (err != ERR_OK) {
            return NX_NOT_SUCCESSFUL;
        }
        ++socket->nx_udp_socket_ip_ptr->nx_ip_counters.udp_datagrams_sent;
    }
    // The packet is released only on success. On every error return the caller keeps it.
    nx_packet_release(packet);
    return NX_SUCCESS;
}

UINT nx_udp_socket_receive(NX_UDP_SOCKET* socket, NX_PACKET** packet, ULONG wait_option) {
    if (!net::Valid(socket) || packet == nullptr) {
        return NX_PTR_ERROR;
    }
    *packet = nullptr;
    UdpSocketState* state = socket->nx_udp_socket_impl;
    // The first blocking receive on a bound socket announces its port to be forwarded. Polling
    // with TX_NO_WAIT and point-to-point instances never do.
    if (wait_option != TX_NO_WAIT && !state->forwarded && state->pcb != nullptr &&
        !net::PointToPoint(socket->nx_udp_socket_ip_ptr)) {
        state->forwarded = true;
        net::NotifyPortBound(true, uint16_t(socket->nx_udp_socket_port));
    }
    for (;;) {
        // A count can outlive its datagram, since unbind clears the queue without taking counts.
        // Hence the empty-queue case below.
        const UINT got = tx_semaphore_get(&socket->nx_udp_socket_received, wait_option);
        if (got != TX_SUCCESS) {
            return net::FromWait(got);
        }
        net::Datagram d;
        {
            net::CoreLock core;
            // The socket was unbound while this thread waited.
            if (state->pcb == nullptr) {
                return NX_NOT_BOUND;
            }
            if (state->queue.empty()) {
                // A stale count: wait again with the same wait option.
                continue;
            }
            d = std::move(state->queue.front());
            state->queue.pop_front();
        }
        // The packets are built outside the core lock from the local copy.
        NX_PACKET_POOL* pool = socket->nx_udp_socket_ip_ptr->nx_ip_default_packet_pool;
        NX_PACKET* p = net::ChainOf(pool, d.bytes.data(), d.bytes.size());
        // The datagram has already left the queue, so it is lost and counted as dropped.
        if (p == nullptr) {
            ++socket->nx_udp_socket_ip_ptr->nx_ip_counters.udp_receive_dropped;
            return NX_NO_PACKET;
        }
        p->nx_packet_source_ip = d.source;
        p->nx_packet_source_port = d.port;
        p->nx_packet_ip = socket->nx_udp_socket_ip_ptr;
        *packet = p;
        return NX_SUCCESS;
    }
}

UINT nx_udp_source_extract(NX_PACKET* packet, ULONG* ip_address, UINT* port) {
    // Reads the sender that receive stored in the packet; other packets return whatever those
    // fields hold.
    if (packet == nullptr || ip_address == nullptr || port == nullptr) {
        return NX_PTR_ERROR;
    }
    *ip_address = packet->nx_packet_source_ip;
    *port = packet->nx_packet_source_port;
    return NX_SUCCESS;
}
