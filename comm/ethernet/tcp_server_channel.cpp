#include "comm/ethernet/tcp_server_channel.h"

#include "comm/ethernet/reply_packet.h"
#include "comm/ethernet/udp_server_channel.h"
#include "runtime/debug_print.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"

namespace {

struct TcpListenSlot {
    NX_TCP_SOCKET socket;
    TX_THREAD thread;
    // Wakes the idle slot thread. A count, not a suspension: an arming that comes while the
    // thread is still on its way to sleep is not lost.
    TX_SEMAPHORE armed;
    NX_IP* ip;
    bool free;
    UINT port;
    bool connected;
    bool listening;  // armed on its port, no connection taken yet
    bool relisten;
    ULONG lastData;  // tick of the connection's start or its last data
    CTCP_Server* channel;
    uint8_t message[EthernetLink::kLargestMessage];
};

TcpListenSlot g_TcpSlots[CTCP_Server::kSlots];
NX_PACKET_POOL* g_TcpPool = nullptr;
NX_PACKET_POOL* g_TcpLargePool = nullptr;
TX_MUTEX g_TcpMutex;
bool g_TcpReady = false;

TcpListenSlot* SlotOf(NX_TCP_SOCKET* socket) {
    for (TcpListenSlot& slot : g_TcpSlots) {
        if (&slot.socket == socket) {
            return &slot;
        }
    }
    return nullptr;
}

void tcp_thread_listen_callback(NX_TCP_SOCKET* socket, UINT) {
    if (TcpListenSlot* slot = SlotOf(socket)) {
        tx_semaphore_put(&slot->armed);
    }
}

void tcp_thread_disconnect_callback(NX_TCP_SOCKET* socket) {
    TcpListenSlot* slot = SlotOf(socket);
    if (slot != nullptr && slot->connected) {
        slot->connected = false;
        tx_thread_wait_abort(&slot->thread);
    }
}

// Arms the free slots in index order until one listens on port; 0 on success.
int ArmSlot(UINT port, CTCP_Server* channel, bool relisten) {
    for (TcpListenSlot& slot : g_TcpSlots) {
        if (!slot.free) {
            continue;
        }
        slot.free = false;
        slot.port = port;
        slot.channel = channel;
        slot.relisten = false;
        const UINT status = relisten ? nx_tcp_server_socket_relisten(slot.ip, port, &slot.socket)
                                     : nx_tcp_server_socket_listen(slot.ip, port, &slot.socket, 1,
                                                                   tcp_thread_listen_callback);
        if (status == NX_SUCCESS || status == NX_CONNECTION_PENDING) {
            slot.listening = true;
            tx_semaphore_put(&slot.armed);
            return 0;
        }
        DebugPrint("nx_tcp_server_socket_listen error:0x%02X\n", status);
    }
    return 1;
}

bool Listened(UINT port) {
    for (const TcpListenSlot& slot : g_TcpSlots) {
        if (!slot.free && slot.listening && slot.port == port) {
            return true;
        }
    }
    return false;
}

// Every slot due for relisten gives its port back to a free slot, unless another slot listens
// on it already.
void RelistenPending() {
    for (TcpListenSlot& slot : g_TcpSlots) {
        if (slot.relisten) {
            slot.relisten = false;
            if (!Listened(slot.port)) {
                ArmSlot(slot.port, slot.channel, true);
            }
        }
    }
}

// With every slot taken, a port would go unlistened: the connection that has brought nothing
// for longest (at least kYieldTicks) is closed, so that connections that never send cannot
// shut everyone else out until their idle time-out.
void YieldIdleSlot() {
    TcpListenSlot* idlest = nullptr;
    const ULONG now = tx_time_get();
    for (TcpListenSlot& slot : g_TcpSlots) {
        if (slot.connected && now - slot.lastData >= CTCP_Server::kYieldTicks &&
            (idlest == nullptr || slot.lastData < idlest->lastData)) {
            idlest = &slot;
        }
    }
    if (idlest != nullptr) {
        idlest->connected = false;
        tx_thread_wait_abort(&idlest->thread);
    }
}

void ServeConnection(TcpListenSlot* slot) {
    slot->channel->Accepted(&slot->socket);
    const bool trapPort = slot->port == kTrapTcpPort;
    if (trapPort) {
        g_PostOffice.PostLetter(kLetterTrapClientConnected);
    }
    BerDelimiter delimiter(slot->message, sizeof slot->message);
    while (slot->connected) {
        if (slot->channel->Receive(&slot->socket, &delimiter) == 0) {
            slot->connected = false;
        }
        slot->lastData = tx_time_get();
    }
    slot->channel->Ended(&slot->socket);
    if (trapPort) {
        g_PostOffice.PostLetter(kLetterTrapClientLeft);
    }
}

// Until a listen arms the slot.
void WaitUntilArmed(TcpListenSlot* slot) {
    for (bool idle = true; idle;) {
        tx_semaphore_get(&slot->armed, TX_WAIT_FOREVER);
        tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
        idle = slot->free;
        tx_mutex_put(&g_TcpMutex);
    }
}

void tcp_thread_entry(ULONG_PTR input) {
    TcpListenSlot* slot = reinterpret_cast<TcpListenSlot*>(input);
    for (;;) {
        WaitUntilArmed(slot);
        if (nx_tcp_server_socket_accept(&slot->socket, CTCP_Server::kAcceptTicks) == NX_SUCCESS) {
            // The port listens again at once on a free slot: connections that come together are
            // served side by side, each as fast as a lone one, instead of one after the other.
            tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
            slot->listening = false;
            slot->connected = true;
            slot->lastData = tx_time_get();
            if (!Listened(slot->port) && ArmSlot(slot->port, slot->channel, true) != 0) {
                slot->relisten = true;  // by the slot that comes free next
                YieldIdleSlot();
            }
            tx_mutex_put(&g_TcpMutex);
            ServeConnection(slot);
        }
        nx_tcp_socket_disconnect(&slot->socket, 4);
        nx_tcp_server_socket_unaccept(&slot->socket);
        tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
        slot->listening = false;
        slot->connected = false;
        slot->free = true;
        slot->relisten = true;
        RelistenPending();
        tx_mutex_put(&g_TcpMutex);
    }
}

}  // namespace

void CTCP_Server::Initialize(NX_IP* ip, uint8_t* stack, NX_PACKET_POOL* pool,
                             NX_PACKET_POOL* large) {
    g_TcpPool = pool;
    g_TcpLargePool = large;
    tx_mutex_create(&g_TcpMutex, const_cast<CHAR*>("tcp mutex"), TX_INHERIT);
    for (size_t i = 0; i < kSlots; ++i) {
        TcpListenSlot& slot = g_TcpSlots[i];
        slot.ip = ip;
        slot.free = true;
        slot.connected = false;
        slot.listening = false;
        slot.relisten = false;
        slot.lastData = 0;
        slot.channel = nullptr;
        tx_semaphore_create(&slot.armed, const_cast<CHAR*>("tcp thread armed"), 0);
        UINT status = tx_thread_create(&slot.thread, const_cast<CHAR*>("tcp thread"),
                                       tcp_thread_entry, reinterpret_cast<ULONG_PTR>(&slot),
                                       stack + i * kStackSize, kStackSize, 3, 3, 1, TX_AUTO_START);
        if (status != TX_SUCCESS) {
            DebugPrint("tcp_thread_initialize: tx_thread_create error 0x%02X!\n", status);
        }
        status =
            nx_tcp_socket_create(ip, &slot.socket, "tcp thread socket", 0, NX_FRAGMENT_OKAY,
                                 NX_IP_TIME_TO_LIVE, 1000, nullptr, tcp_thread_disconnect_callback);
        if (status != NX_SUCCESS) {
            DebugPrint("tcp_thread_initialize: nx_tcp_socket_create error 0x%02X!\n", status);
        }
    }
    g_TcpReady = true;
}

void CTCP_Server::Reset() {
    g_TcpReady = false;
    g_TcpPool = nullptr;
    g_TcpLargePool = nullptr;
}

CTCP_Server::~CTCP_Server() = default;

int CTCP_Server::Listen(UINT port) {
    if (!g_TcpReady) {
        return 0;
    }
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    const int result = ArmSlot(port, this, false);
    tx_mutex_put(&g_TcpMutex);
    return result == 0 ? 1 : 0;
}

int CTCP_Server::Listen(UINT port, uint32_t ringSize) {
    if (Listen(port) == 0) {
        return 0;
    }
    return ringSize == 0 || CreateRings(ringSize) ? 1 : 0;
}

bool CTCP_Server::CreateRings(uint32_t ringSize) {
    rx_.reset();
    tx_.reset();
    auto rx = std::make_unique<CRingBuffer>(ringSize);
    auto tx = std::make_unique<CRingBuffer>(ringSize);
    if (!rx->Valid() || !tx->Valid()) {
        return false;
    }
    if (!flushReady_) {
        flushReady_ =
            tx_mutex_create(&flush_, const_cast<CHAR*>("remote panel"), TX_INHERIT) == TX_SUCCESS;
    }
    rx_ = std::move(rx);
    tx_ = std::move(tx);
    return true;
}

int CTCP_Server::GetChar(uint8_t* value) {
    return rx_ != nullptr && value != nullptr && rx_->Get(value) ? 1 : 0;
}

int CTCP_Server::PutChar(uint8_t byte) {
    if (tx_ != nullptr && !tx_->Put(byte)) {
        DebugPrint("x");
    }
    return 1;
}

void CTCP_Server::FlushTx() {
    if (tx_ == nullptr || tx_->Empty()) {
        return;
    }
    if (flushReady_) {
        tx_mutex_get(&flush_, TX_WAIT_FOREVER);
    }
    uint8_t frame[kFlushFrame];
    while (!tx_->Empty()) {
        size_t length = 0;
        while (length < kFlushFrame && tx_->Get(&frame[length])) {
            ++length;
        }
        SendFrame(frame, length, TX_NO_WAIT);
    }
    if (flushReady_) {
        tx_mutex_put(&flush_);
    }
}

namespace {

// Answers on the connection the request came on.
class ConnectionReply final : public EthernetFrameSink {
public:
    explicit ConnectionReply(NX_TCP_SOCKET* socket) : socket_(socket) {}
    bool SendFrame(const uint8_t* frame, size_t length, uint32_t, uint16_t) override {
        return CTCP_Server::SendFrame(socket_, frame, length);
    }

private:
    NX_TCP_SOCKET* socket_;
};

}  // namespace

void CTCP_Server::SetRxCallback(RxCallback callback, uintptr_t argument1, uintptr_t argument2) {
    callback_ = callback;
    argument1_ = argument1;
    argument2_ = argument2;
}

// Byte by byte into the link; while its ring is full the link's worker is let run first.
void CTCP_Server::FeedLink(const uint8_t* data, ULONG length) {
    constexpr int kFullRetries = 10000;
    for (ULONG i = 0; i < length && feed_ != nullptr; ++i) {
        int status = feed_(protocol_, data[i]);
        for (int retry = 0; status == kLinkFeedFull && retry < kFullRetries; ++retry) {
            if (callback_ != nullptr) {
                callback_(argument1_, argument2_);
            }
            tx_thread_sleep(1);
            status = feed_(protocol_, data[i]);
        }
        if (callback_ != nullptr) {
            callback_(argument1_, argument2_);
        }
    }
}

int CTCP_Server::Receive(NX_TCP_SOCKET* socket, BerDelimiter* delimiter) {
    NX_PACKET* packet = nullptr;
    if (nx_tcp_socket_receive(socket, &packet, kIdleTicks) != NX_SUCCESS) {
        return 0;
    }
    int result = 1;
    if (rx_ != nullptr) {
        // Ring mode: what does not fit is dropped.
        const uint8_t* data = packet->nx_packet_prepend_ptr;
        for (ULONG i = 0; i < packet->nx_packet_length; ++i) {
            rx_->Put(data[i]);
        }
    } else if (protocol_ == kEthernetProtocolPmpp || protocol_ == kEthernetProtocolPpp) {
        FeedLink(packet->nx_packet_prepend_ptr, packet->nx_packet_length);
    } else if (protocol_ == kEthernetProtocolSnmp && link_ != nullptr) {
        ConnectionReply reply(socket);
        const uint8_t* data = packet->nx_packet_prepend_ptr;
        for (ULONG i = 0; i < packet->nx_packet_length; ++i) {
            const BerDelimiter::Step step = delimiter->Push(data[i]);
            if (step == BerDelimiter::Step::kRefused) {
                result = 0;  // not an SNMP stream: the connection is closed
                break;
            }
            if (step == BerDelimiter::Step::kMessage) {
                link_->DeliverMessage(delimiter->Message(), delimiter->Length(),
                                      socket->nx_tcp_socket_connect_ip,
                                      uint16_t(socket->nx_tcp_socket_connect_port), &reply);
            }
        }
    }
    nx_packet_release(packet);
    return result;
}

void CTCP_Server::Ended(NX_TCP_SOCKET* socket) {
    if (connection_ == socket) {
        connection_ = nullptr;
    }
}

bool CTCP_Server::SendFrame(const uint8_t* frame, size_t length, ULONG wait) {
    return connection_ != nullptr && SendFrame(connection_, frame, length, wait);
}

bool CTCP_Server::SendFrame(NX_TCP_SOCKET* socket, const uint8_t* frame, size_t length,
                            ULONG wait) {
    if (socket == nullptr || length > kMaxFrame || g_TcpPool == nullptr) {
        return false;
    }
    NX_PACKET* packet = ReplyPacket(g_TcpPool, g_TcpLargePool, NX_TCP_PACKET, frame, length);
    if (packet == nullptr) {
        return false;
    }
    if (nx_tcp_socket_send(socket, packet, wait) != NX_SUCCESS) {
        nx_packet_release(packet);
        return false;
    }
    return true;
}
