/*
 * Runs a fixed pool of UDP listener slots, each with a socket and a suspended thread created by
 * Initialize. Listen claims a free slot under the mutex, binds its socket and resumes its thread,
 * which then loops in Receive. Receive copies a chained datagram into the channel's buffer. It
 * stores payloads sent to kAuxiliaryTextPort as database text. Otherwise, when the protocol is
 * SNMP and a link is set, it feeds the payload to the link with a Reply that answers the sender.
 * The pools and the ready flag are file-level state shared by all slots, and Reset clears them so
 * that Listen refuses until Initialize runs again.
 */
#include "comm/ethernet/udp_server_channel.h"

#include <cstring>

#include "comm/tcp/reply_packet.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

struct UdpListenSlot {
    NX_UDP_SOCKET socket;
    TX_THREAD thread;
    NX_IP* ip;
    bool free;
    UINT port;
    CUDP_Server* channel;
};

// These live at file scope so that the thread entry and Reply can reach them with only a slot
// pointer or a socket.
UdpListenSlot g_UdpSlots[CUDP_Server::kSlots];
NX_PACKET_POOL* g_UdpPool = nullptr;
NX_PACKET_POOL* g_UdpLargePool = nullptr;
TX_MUTEX g_UdpMutex;
bool g_UdpReady = false;

// An external-text datagram starts with kTextMark and carries its text after an 8-byte header. For
// example, a 20-byte datagram stores 12 bytes of text.
constexpr size_t kTextHeader = 8;
constexpr uint8_t kTextMark = 0x0D;

// input is the slot's address, passed at thread creation. A failed receive sleeps one tick so that
// an erroring socket does not spin the thread.
void udp_thread_entry(ULONG_PTR input) {
    UdpListenSlot* slot = reinterpret_cast<UdpListenSlot*>(input);
    for (;;) {
        if (slot->channel->Receive(&slot->socket, slot->port) == 0) {
            tx_thread_sleep(1);
        }
    }
}

}  // namespace

// Sends the response to the peer of the datagram that carried the request.
class CUDP_Server::Reply final : public FrameSink {
public:
    explicit Reply(NX_UDP_SOCKET* socket) : socket_(socket) {}
    bool SendFrame(const uint8_t* frame, size_t length, uint32_t peer, uint16_t port) override {
        // Frames above kMaxFrame are refused, and so is any frame after Reset has cleared the
        // pool.
        if (length > kMaxFrame || g_UdpPool == nullptr) {
            return false;
        }
        NX_PACKET* packet = ReplyPacket(g_UdpPool, g_UdpLargePool, NX_UDP_PACKET, frame, length);
        if (packet == nullptr) {
            return false;
        }
        if (nx_udp_socket_send(socket_, packet, peer, port) != NX_SUCCESS) {
            nx_packet_release(packet);
            return false;
        }
        return true;
    }

private:
    NX_UDP_SOCKET* socket_;
};

void CUDP_Server::Initialize(NX_IP* ip, uint8_t* stack, NX_PACKET_POOL* pool,
                             NX_PACKET_POOL* large) {
    g_UdpPool = pool;
    g_UdpLargePool = large;
    for (size_t i = 0; i < kSlots; ++i) {
        UdpListenSlot& slot = g_UdpSlots[i];
        // Zeroing leaves channel null. The thread is therefore created with TX_DONT_START and is
        // only resumed by Listen once channel is set.
        slot = UdpListenSlot{};
        UINT status = tx_thread_create(&slot.thread, const_cast<CHAR*>("udp thread"),
                                       udp_thread_entry, reinterpret_cast<ULONG_PTR>(&slot),
                                       stack + i * kStackSize, kStackSize, 3, 3, 1, TX_DONT_START);
        if (status != TX_SUCCESS) {
            DebugPrint("udp_thread_initialize: tx_thread_create error:0x%02X\n", status);
        }
        status = nx_udp_socket_create(ip, &slot.socket, "udp thread socket", 0, NX_FRAGMENT_OKAY,
                                      NX_IP_TIME_TO_LIVE, 1000);
        if (status != NX_SUCCESS) {
            DebugPrint("udp_thread_initialize: nx_udp_socket_create error:0x%02X\n", status);
        }
        slot.ip = ip;
        slot.free = true;
    }
    tx_mutex_create(&g_UdpMutex, const_cast<CHAR*>("udp mutex"), TX_INHERIT);
    // The flag is set last, so Listen never touches slots or a mutex that does not exist yet.
    g_UdpReady = true;
}

void CUDP_Server::Reset() {
    g_UdpReady = false;
    g_UdpPool = nullptr;
    g_UdpLargePool = nullptr;
}

int CUDP_Server::Listen(UINT port) {
    if (!g_UdpReady) {
        return 0;
    }
    tx_mutex_get(&g_UdpMutex, TX_WAIT_FOREVER);
    for (UdpListenSlot& slot : g_UdpSlots) {
        if (!slot.free) {
            continue;
        }
        // The slot is claimed under the mutex before the bind, so two concurrent Listen calls
        // cannot take the same slot.
        slot.free = false;
        slot.port = port;
        slot.channel = this;
        const UINT status = nx_udp_socket_bind(&slot.socket, port, TX_NO_WAIT);
        if (status != NX_SUCCESS) {
            DebugPrint("udp_thread_listen_setup: nx_udp_socket_bind error:0x%02X\n", status);
            continue;
        }
        // The mutex is released before the resume, and the thread only starts after its socket is
        // bound.
        tx_mutex_put(&g_UdpMutex);
        tx_thread_resume(&slot.thread);
        return 1;
    }
    tx_mutex_put(&g_UdpMutex);
    return 0;
}

int CUDP_Server::Receive(NX_UDP_SOCKET* socket, UINT port) {
    NX_PACKET* packet = nullptr;
    if (nx_udp_socket_receive(socket, &packet, TX_WAIT_FOREVER) != NX_SUCCESS) {
        return 0;
    }
    // A datagram larger than one packet (up to the largest message) comes as a chain.
    const uint8_t* data = packet->nx_packet_prepend_ptr;
    size_t length = packet->nx_packet_length;
    // A single-packet datagram is read in place. A chain is copied into datagram_, capped at its
    // size, and length becomes the count actually copied.
    if (packet->nx_packet_next != nullptr) {
        ULONG copied = 0;
        nx_packet_data_extract_offset(packet, 0, datagram_, sizeof datagram_, &copied);
        data = datagram_;
        length = copied;
    }
    if (port == kAuxiliaryTextPort) {
        StoreExternalText(data, length);
    } else if (EthernetLink* link = link_; protocol_ == kEthernetProtocolSnmp && link != nullptr) {
        ULONG peer = 0;
        UINT peerPort = 0;
        nx_udp_source_extract(packet, &peer, &peerPort);
        // Reply uses the receiving socket, so answers leave from the port the request arrived on.
        Reply reply(socket);
        link->Feed(data, length, &reply, peer, uint16_t(peerPort), true);
    }
    // The release comes after Feed returns, because data may point into the packet.
    nx_packet_release(packet);
    return 1;
}

int StoreExternalText(const uint8_t* datagram, size_t length) {
    // Exactly 8 bytes is rejected too, so an empty text is never stored.
    if (length <= kTextHeader || datagram[0] != kTextMark) {
        return 0;
    }
    g_DataBase.SetText(dbo::externalText, datagram + kTextHeader, uint32_t(length - kTextHeader),
                       kDbNotify);
    return 1;
}
