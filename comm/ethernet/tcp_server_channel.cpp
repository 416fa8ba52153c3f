#include "comm/ethernet/tcp_server_channel.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "comm/ethernet/udp_server_channel.h"
#include "comm/links/link_ip_transport.h"
#include "comm/tcp/reply_packet.h"
#include "comm/tcp/tcp_slot_policy.h"
#include "platform/net/connection_pace.h"
#include "runtime/debug_print.h"
#include "store/db_services.h"

namespace {

enum class SlotState : uint8_t {
    kFree,       // no port
    kListening,  // armed on its port, no connection taken yet
    kServing,    // a connection of its port, until the slot thread lets it go
};

struct TcpListenSlot {
    NX_TCP_SOCKET socket;
    TX_THREAD thread;
    // Wakes the idle slot thread. A count, not a suspension: an arming that comes while the
    // thread is still on its way to sleep is not lost.
    TX_SEMAPHORE armed;
    NX_IP* ip;
    SlotState state;
    UINT port;
    bool connected;  // cleared by the peer's close, a broken stream or a yield
    // In its receive wait: with the wait for a client to take an answer (the answers' own flag),
    // the only waits a yield may abort (the peer's close ends that wait by itself, so the
    // sockets need no disconnect callback, nor a listen callback: the slot that arms another
    // wakes it). A connection whose message is on its way to the agent (waiting for the link or
    // the engine) is not quiet, and aborting those waits would lose the answer.
    bool waiting;
    ULONG lastLook;  // when the connection last looked whether a port needs its slot
    UINT givenTo;    // the port the connection gave its slot up for (0: none)
    CTCP_Server* channel;
    uint8_t message[EthernetAssembly::kBufferSize];
    std::optional<ServedConnection> served;  // the connection served
};

// A port the controller listens on. The need of a slot belongs to the port, not to the slot
// that served it last: a slot that comes free goes to whichever port lacks one. A port lacks a
// slot when it has none at all, or when a connection waits in the stack's queue while its slots
// serve others (the stack says how many wait): a port whose slot serves a connection keeps no
// second slot listening in case another comes.
struct TcpPort {
    UINT port;
    CTCP_Server* channel;
};

TcpListenSlot g_TcpSlots[CTCP_Server::kSlots];
TcpPort g_TcpPorts[CTCP_Server::kSlots];
size_t g_TcpPortCount = 0;
size_t g_TcpNextPort = 0;  // where the turn of ports with a connection in service starts
NX_IP* g_TcpIp = nullptr;
NX_PACKET_POOL* g_TcpPool = nullptr;
NX_PACKET_POOL* g_TcpLargePool = nullptr;
TX_MUTEX g_TcpMutex;
bool g_TcpReady = false;

TcpListenSlot* FreeSlot() {
    for (TcpListenSlot& slot : g_TcpSlots) {
        if (slot.state == SlotState::kFree) {
            return &slot;
        }
    }
    return nullptr;
}

void KeepListening();

TcpPort* PortEntry(UINT port) {
    for (size_t i = 0; i < g_TcpPortCount; ++i) {
        if (g_TcpPorts[i].port == port) {
            return &g_TcpPorts[i];
        }
    }
    return nullptr;
}

size_t PortIndex(UINT port) {
    const TcpPort* entry = PortEntry(port);
    return entry != nullptr ? size_t(entry - g_TcpPorts) : tcp_policy::kNone;
}

// The connections waiting in a port's queue, first come first, and the facts of each.
struct Queue {
    UINT count = 0;
    NX_TCP_WAITING list[tcp_policy::kQueue];
};

Queue QueueOf(UINT port) {
    Queue q;
    nx_tcp_server_socket_waiting(g_TcpIp, port, &q.count, q.list, UINT(tcp_policy::kQueue));
    return q;
}

tcp_policy::PortKind KindOf(const CTCP_Server* channel) {
    return channel->OnlyReceives() ? tcp_policy::PortKind::kReceivesOnly
           : channel->Yields()     ? tcp_policy::PortKind::kRequests
                                   : tcp_policy::PortKind::kKeeps;
}

// A port and its queue as the policy sees them. A waiting connection's request is whole once it
// brought as many octets as the head of its first message announces, and lone when that is all.
tcp_policy::Port PortFacts(const TcpPort& port, const Queue& q) {
    tcp_policy::Port p;
    p.number = port.port;
    p.kind = KindOf(port.channel);
    // On an SNMP channel a waiting request is told within its first answer's time that no slot
    // came; elsewhere (the remote panel's, the trap port's, a PMPP or PPP link's) it waits.
    p.waitLimit = port.channel->Protocol() == kEthernetProtocolSnmp && port.channel->Yields();
    p.waiting = q.count;
    for (size_t k = 0; k < std::min<size_t>(q.count, tcp_policy::kQueue); ++k) {
        const NX_TCP_WAITING& w = q.list[k];
        const ULONG headLength = std::min<ULONG>(w.octets, sizeof w.head);
        const uint64_t size = LinkSnmpMessageSize(w.head, uint32_t(headLength));
        p.queue[k] = {w.waited, w.brought, w.octets, size != 0 && w.octets >= size,
                      size != 0 && w.octets == size};
    }
    return p;
}

// Whether a connection waits for its client to take an answer.
bool Stuck(const TcpListenSlot& slot) {
    return slot.served.has_value() && slot.served->Waiting();
}

// The slots and ports as the policy sees them (tcp mutex held); self is the connection that asks.
tcp_policy::Snapshot Snap(const TcpListenSlot* self = nullptr) {
    tcp_policy::Snapshot s;
    const ULONG now = tx_time_get();
    s.portCount = g_TcpPortCount;
    s.nextPort = g_TcpNextPort;
    for (size_t i = 0; i < g_TcpPortCount; ++i) {
        s.ports[i] = PortFacts(g_TcpPorts[i], QueueOf(g_TcpPorts[i].port));
    }
    s.slotCount = CTCP_Server::kSlots;
    for (size_t i = 0; i < CTCP_Server::kSlots; ++i) {
        const TcpListenSlot& t = g_TcpSlots[i];
        tcp_policy::Slot& o = s.slots[i];
        o.state = t.state == SlotState::kFree        ? tcp_policy::SlotState::kFree
                  : t.state == SlotState::kListening ? tcp_policy::SlotState::kListening
                                                     : tcp_policy::SlotState::kServing;
        o.port = t.state == SlotState::kFree ? tcp_policy::kNone : PortIndex(t.port);
        o.connected = t.connected;
        o.givenTo = t.givenTo != 0 ? PortIndex(t.givenTo) : tcp_policy::kNone;
        o.interruptible = t.waiting || Stuck(t) || &t == self;
        o.hasServed = t.served.has_value();
        if (o.hasServed) {
            o.served = t.served->Facts(now);
        }
    }
    return s;
}

// Resets the port's waiting connections that brought a request and found no slot in time, and
// asks the stack to call again when the next would (tcp mutex held).
void SweepQueue(const TcpPort& port) {
    const Queue q = QueueOf(port.port);
    tcp_policy::Port p = PortFacts(port, q);
    for (size_t k = 0; k < std::min<size_t>(q.count, tcp_policy::kQueue); ++k) {
        if (tcp_policy::WaitEnded(p, p.queue[k])) {
            nx_tcp_server_socket_waiting_reset(g_TcpIp, port.port, q.list[k].id);
            p.queue[k].octets = 0;  // gone
        }
    }
    nx_tcp_server_socket_waiting_look(g_TcpIp, port.port, tcp_policy::NextWaitEnd(p));
}

// By the IP thread: the port's queue changed (a connection came to it while no slot listened, or
// brought its first octets), or a look asked for is due. (A connection that came to a listening
// slot wakes that slot's accept.)
void tcp_thread_listen_callback(NX_TCP_SOCKET* socket, UINT port) {
    if (socket != nullptr) {
        return;
    }
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    if (const TcpPort* entry = PortEntry(port)) {
        SweepQueue(*entry);
        KeepListening();
    }
    tx_mutex_put(&g_TcpMutex);
}

// Arms a free slot on a port: a port the stack listens on already takes another socket, the
// waiting connection the policy takes next (inTurn false: for a slot given up for the queue).
bool Arm(TcpListenSlot* slot, TcpPort& port, bool inTurn = true) {
    const Queue q = QueueOf(port.port);
    const size_t next = tcp_policy::NextWaiting(PortFacts(port, q), inTurn);
    if (next != tcp_policy::kNone) {
        nx_tcp_server_socket_waiting_next(g_TcpIp, port.port, q.list[next].id);
    }
    UINT status = nx_tcp_server_socket_relisten(slot->ip, port.port, &slot->socket);
    if (status == NX_NOT_LISTEN_STATE) {
        status = nx_tcp_server_socket_listen(slot->ip, port.port, &slot->socket,
                                             CTCP_Server::kListenQueue, tcp_thread_listen_callback);
    }
    if (status != NX_SUCCESS && status != NX_CONNECTION_PENDING) {
        DebugPrint("nx_tcp_server_socket_listen error:0x%02X\n", status);
        return false;
    }
    slot->state = SlotState::kListening;
    slot->port = port.port;
    slot->channel = port.channel;
    tx_semaphore_put(&slot->armed);
    return true;
}

// Whether a port lacks a slot (tcp mutex held): see tcp_policy::Lacks.
bool Lacks(const TcpPort& port, bool busy) {
    return tcp_policy::Lacks(Snap(), size_t(&port - g_TcpPorts), busy);
}

// The connection ends and its slot goes to the port (tcp mutex held).
void GiveWay(TcpListenSlot& slot, const TcpPort& port) {
    slot.connected = false;
    slot.givenTo = port.port;
}

// With every slot taken while a port lacks a listening slot: the connection the policy picks in
// the snapshot gives its slot up (tcp mutex held). Self, when given, is the connection that looks
// (the one the snapshot was taken for).
void YieldIdleSlot(const tcp_policy::Snapshot& s, TcpListenSlot* self = nullptr) {
    const tcp_policy::Yield y = tcp_policy::Yielding(s);
    if (y.slot == tcp_policy::kNone) {
        return;
    }
    TcpListenSlot& slot = g_TcpSlots[y.slot];
    GiveWay(slot, g_TcpPorts[y.port]);
    if (&slot != self) {
        tx_thread_wait_abort(&slot.thread);
    }
}

// A serving connection looks whether a port lacks a slot, and if so the idlest connection (it,
// or another) gives its slot up.
void LookForIdle(TcpListenSlot* self) {
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    const tcp_policy::Snapshot s = Snap(self);
    if (tcp_policy::AnyLacks(s)) {
        YieldIdleSlot(s, self);
    }
    tx_mutex_put(&g_TcpMutex);
}

// Arms a free slot for the port at index i of the table (tcp mutex held); a port whose slots serve
// while its connections wait goes to the end of the turn.
bool Give(TcpListenSlot* slot, size_t i, bool busy, bool inTurn = true) {
    if (!Arm(slot, g_TcpPorts[i], inTurn)) {
        return false;
    }
    if (busy) {
        g_TcpNextPort = (i + 1) % g_TcpPortCount;
    }
    return true;
}

// Gives free slots to the ports that lack one, in the policy's turn (tcp mutex held); when none
// is free, a connection may give its own up.
void KeepListening() {
    tcp_policy::Snapshot s = Snap();
    bool lacking = false;
    for (const bool busy : {false, true}) {
        const tcp_policy::Turn turn = tcp_policy::InTurn(s, busy);
        for (size_t k = 0; k < turn.count; ++k) {
            const size_t i = turn.index[k];
            if (!tcp_policy::Lacks(s, i, busy)) {
                continue;
            }
            TcpListenSlot* slot = FreeSlot();
            if (slot == nullptr) {
                lacking = true;
                continue;
            }
            if (Give(slot, i, busy)) {
                tcp_policy::Slot& armed = s.slots[size_t(slot - g_TcpSlots)];
                armed.state = tcp_policy::SlotState::kListening;
                armed.port = i;
            }
        }
    }
    if (lacking) {
        YieldIdleSlot(Snap());
    }
}

// A slot that came free (tcp mutex held): one given up for a port goes to that port while it
// still lacks one (a stalled connection's slot goes to a manager that waits before the windows of
// requests), then free slots go to the ports that lack one.
void SlotFreed(TcpListenSlot* slot) {
    slot->state = SlotState::kFree;
    slot->connected = false;
    const TcpPort* to = PortEntry(slot->givenTo);
    slot->givenTo = 0;
    if (to != nullptr) {
        // Once armed, the port lacks no slot: one look serves both kinds of lack.
        const tcp_policy::Snapshot s = Snap();
        const size_t i = size_t(to - g_TcpPorts);
        for (const bool busy : {false, true}) {
            if (tcp_policy::Lacks(s, i, busy)) {
                Give(slot, i, busy, false);
                break;
            }
        }
    }
    KeepListening();
}

// Between the waits of a connection whose client takes no answer: while a port lacks a slot, the
// idlest connection gives its own up. False when this one is to go.
bool GoOnWaiting(void* context) {
    auto* slot = static_cast<TcpListenSlot*>(context);
    LookForIdle(slot);
    return slot->connected;
}

void ServeConnection(TcpListenSlot* slot) {
    slot->channel->Accepted(&slot->socket);
    BerDelimiter delimiter(slot->message, sizeof slot->message, EthernetAssembly::kMaxContent);
    ServedConnection& served =
        slot->served.emplace(&slot->socket, g_TcpPool, g_TcpLargePool, &GoOnWaiting, slot);
    while (slot->connected) {
        // An answer that waited for room goes before anything more is read.
        if (!served.Drain(CTCP_Server::kStuckTicks)) {
            slot->connected = false;
            break;
        }
        // A quiet connection looks now and then whether a port needs its slot, and when it has
        // been idle long enough to give its slot up.
        const tcp_policy::Served facts = served.Facts(tx_time_get());
        const tcp_policy::PortKind kind = KindOf(slot->channel);
        if (tcp_policy::ClientStuck(kind, facts)) {
            served.Cut();  // its client takes nothing of what waits for it
            slot->connected = false;
            break;
        }
        ULONG wait = served.Spoke() ? CTCP_Server::kYieldTicks : CTCP_Server::kSilentTicks;
        if (const ULONG due = tcp_policy::IdlenessOf(facts).Left(); due != 0 && due < wait) {
            wait = due;
        }
        if (kind == tcp_policy::PortKind::kRequests && facts.backlog &&
            facts.quiet < CTCP_Server::kStuckTicks &&
            CTCP_Server::kStuckTicks - facts.quiet < wait) {
            wait = CTCP_Server::kStuckTicks - facts.quiet;  // it looks again when stuck
        }
        NX_PACKET* packet = nullptr;
        const ULONG asked = tx_time_get();
        slot->waiting = true;
        const UINT status = nx_tcp_socket_receive(&slot->socket, &packet, wait);
        slot->waiting = false;
        const int got = status == NX_SUCCESS
                            ? slot->channel->Take(&slot->socket, &delimiter, &served, packet)
                        : status == NX_NO_PACKET ? -1
                                                 : 0;
        if (got > 0) {
            const ULONG now = tx_time_get();
            if (got > 1) {
                served.Message(now);
            } else {
                served.Data(now);
            }
            if (now - slot->lastLook >= CTCP_Server::kSilentTicks) {
                // A client that keeps sending is never in its receive wait for long: it looks
                // itself whether a port needs its slot while its answers stall.
                slot->lastLook = now;
                LookForIdle(slot);
            }
        } else if (got == 0 || served.SinceData(tx_time_get()) >= CTCP_Server::kIdleTicks) {
            slot->connected = false;
        } else {
            if (tx_time_get() - asked < wait) {
                tx_thread_sleep(1);  // what came waits for a packet of the pool
            }
            LookForIdle(slot);
        }
    }
    if (slot->socket.nx_tcp_socket_state != NX_TCP_ESTABLISHED) {
        slot->channel->StreamClosed(delimiter);
    } else if (slot->givenTo != 0 && (!served.Spoke() || delimiter.Midway())) {
        // It gave its slot up with a request that may be on its way, or half read: its client
        // learns from a reset that it will not be answered.
        served.Cut();
    }
    served.End();
    slot->served.reset();
    slot->channel->Ended(&slot->socket);
}

// Until a listen arms the slot.
void WaitUntilArmed(TcpListenSlot* slot) {
    for (bool idle = true; idle;) {
        tx_semaphore_get(&slot->armed, TX_WAIT_FOREVER);
        tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
        idle = slot->state != SlotState::kListening;
        tx_mutex_put(&g_TcpMutex);
    }
}

void tcp_thread_entry(ULONG_PTR input) {
    TcpListenSlot* slot = reinterpret_cast<TcpListenSlot*>(input);
    for (;;) {
        WaitUntilArmed(slot);
        UINT status = NX_NOT_CONNECTED;
        while (status == NX_NOT_CONNECTED) {
            status = nx_tcp_server_socket_accept(&slot->socket, CTCP_Server::kAcceptTicks);
            if (status == NX_NOT_CONNECTED) {
                // Nothing came: the slot keeps listening; a port that lost its slot meanwhile
                // gets one if any is free.
                tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
                KeepListening();
                tx_mutex_put(&g_TcpMutex);
            }
        }
        if (status == NX_SUCCESS) {
            // Connections that wait behind this one get free slots now (the queue's first
            // came before a slot listened); later ones as the stack reports them. Connections
            // that come together are served side by side, each as fast as a lone one.
            tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
            slot->state = SlotState::kServing;
            slot->connected = true;
            slot->lastLook = tx_time_get();
            slot->givenTo = 0;
            KeepListening();
            tx_mutex_put(&g_TcpMutex);
            ServeConnection(slot);
        }
        nx_tcp_socket_disconnect(&slot->socket, 4);
        nx_tcp_server_socket_unaccept(&slot->socket);
        tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
        SlotFreed(slot);
        tx_mutex_put(&g_TcpMutex);
    }
}

}  // namespace

void CTCP_Server::Initialize(NX_IP* ip, uint8_t* stack, NX_PACKET_POOL* pool,
                             NX_PACKET_POOL* large) {
    g_TcpIp = ip;
    g_TcpPool = pool;
    g_TcpLargePool = large;
    g_TcpPortCount = 0;
    g_TcpNextPort = 0;
    tx_mutex_create(&g_TcpMutex, const_cast<CHAR*>("tcp mutex"), TX_INHERIT);
    for (size_t i = 0; i < kSlots; ++i) {
        TcpListenSlot& slot = g_TcpSlots[i];
        slot.ip = ip;
        slot.state = SlotState::kFree;
        slot.port = 0;
        slot.connected = false;
        slot.waiting = false;
        slot.lastLook = 0;
        slot.givenTo = 0;
        slot.channel = nullptr;
        tx_semaphore_create(&slot.armed, const_cast<CHAR*>("tcp thread armed"), 0);
        UINT status = tx_thread_create(&slot.thread, const_cast<CHAR*>("tcp thread"),
                                       tcp_thread_entry, reinterpret_cast<ULONG_PTR>(&slot),
                                       stack + i * kStackSize, kStackSize, 3, 3, 1, TX_AUTO_START);
        if (status != TX_SUCCESS) {
            DebugPrint("tcp_thread_initialize: tx_thread_create error 0x%02X!\n", status);
        }
        status = nx_tcp_socket_create(ip, &slot.socket, "tcp thread socket", 0, NX_FRAGMENT_OKAY,
                                      NX_IP_TIME_TO_LIVE, 1000, nullptr, nullptr);
        if (status != NX_SUCCESS) {
            DebugPrint("tcp_thread_initialize: nx_tcp_socket_create error 0x%02X!\n", status);
        }
    }
    g_TcpReady = true;
}

void CTCP_Server::Reset() {
    g_TcpReady = false;
    g_TcpIp = nullptr;
    g_TcpPool = nullptr;
    g_TcpLargePool = nullptr;
}

CTCP_Server::~CTCP_Server() = default;

int CTCP_Server::Listen(UINT port) {
    if (!g_TcpReady) {
        return 0;
    }
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    int result = 0;
    const TcpPort* known = PortEntry(port);
    if (known != nullptr) {
        result = known->channel == this ? 1 : 0;  // a port serves one channel
    } else if (g_TcpPortCount < kSlots) {
        TcpPort entry{port, this};
        TcpListenSlot* slot = FreeSlot();
        if (slot == nullptr || Arm(slot, entry)) {
            // Every slot serves a connection: the port takes the next to come free, before
            // any further connection of a port that has one.
            g_TcpPorts[g_TcpPortCount++] = entry;
            result = 1;
            if (slot == nullptr) {
                YieldIdleSlot(Snap());
            }
        }
    }
    tx_mutex_put(&g_TcpMutex);
    return result;
}

void CTCP_Server::SetProtocol(uint8_t code) {
    protocol_ = code;
}

int CTCP_Server::Listen(UINT port, uint32_t ringSize) {
    if (Listen(port) == 0) {
        return 0;
    }
    return ringSize == 0 || CreateRings(ringSize) ? 1 : 0;
}

bool CTCP_Server::CreateRings(uint32_t ringSize) {
    tx_.reset();
    for (RingPeer& peer : peers_) {
        peer.rx.reset();
    }
    std::unique_ptr<CRingBuffer> rx[kSlots];
    for (auto& ring : rx) {
        ring = std::make_unique<CRingBuffer>(ringSize);
        if (!ring->Valid()) {
            return false;
        }
    }
    auto tx = std::make_unique<CRingBuffer>(ringSize);
    if (!tx->Valid()) {
        return false;
    }
    if (!flushReady_) {
        flushReady_ =
            tx_mutex_create(&flush_, const_cast<CHAR*>("remote panel"), TX_INHERIT) == TX_SUCCESS;
    }
    for (size_t i = 0; i < kSlots; ++i) {
        peers_[i].rx = std::move(rx[i]);
    }
    tx_ = std::move(tx);
    return true;
}

int CTCP_Server::GetChar(uint8_t* value, size_t* peer) {
    if (value == nullptr) {
        return 0;
    }
    for (size_t i = 0; i < kSlots; ++i) {
        RingPeer& p = peers_[i];
        if (p.served && p.rx != nullptr && p.rx->Get(value)) {
            if (peer != nullptr) {
                *peer = i;
            }
            return 1;
        }
    }
    return 0;
}

size_t CTCP_Server::RxQueued() const {
    size_t count = 0;
    for (const RingPeer& peer : peers_) {
        count += peer.rx != nullptr ? peer.rx->Count() : 0;
    }
    return count;
}

int CTCP_Server::PutChar(uint8_t byte) {
    if (tx_ != nullptr && !tx_->Put(byte)) {
        DebugPrint("x");
    }
    return 1;
}

void CTCP_Server::LockFlush() {
    if (flushReady_) {
        tx_mutex_get(&flush_, TX_WAIT_FOREVER);
    }
}

void CTCP_Server::UnlockFlush() {
    if (flushReady_) {
        tx_mutex_put(&flush_);
    }
}

void CTCP_Server::SendQueued() {
    uint8_t frame[kFlushFrame];
    while (!tx_->Empty()) {
        size_t length = 0;
        while (length < kFlushFrame && tx_->Get(&frame[length])) {
            ++length;
        }
        for (RingPeer& peer : peers_) {
            if (!peer.served) {
                continue;
            }
            // A connection that ends and one that takes its place meanwhile are not mistaken.
            const uint32_t serial = peer.serial;
            if (!SendFrame(peer.socket, frame, length, TX_NO_WAIT) && peer.serial == serial) {
                Serve(peer, false);  // it lost the frame: what follows would not stand
            }
        }
    }
}

void CTCP_Server::FlushTx() {
    if (tx_ == nullptr) {
        return;
    }
    LockFlush();
    SendQueued();
    const ULONG now = tx_time_get();
    for (RingPeer& peer : peers_) {
        if (peer.served && !Reads(peer.socket, now)) {
            Serve(peer, false);  // its keys wait until it has caught up
        }
    }
    UnlockFlush();
    GiveWayWhenBehind();
}

void CTCP_Server::GiveWayWhenBehind() {
    if (!g_TcpReady) {
        return;
    }
    const ULONG now = tx_time_get();
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    TcpListenSlot* behind = nullptr;
    ULONG longest = 0;
    for (TcpListenSlot& slot : g_TcpSlots) {
        net::ConnectionPace pace;
        if (slot.channel != this || slot.state != SlotState::kServing || !slot.connected ||
            nx_tcp_socket_pace_get(&slot.socket, &pace) != NX_SUCCESS ||
            pace.At(now, kBehindYieldTicks) != net::ConnectionPace::State::kStalled) {
            continue;
        }
        const TcpPort* port = PortEntry(slot.port);
        if (port != nullptr && Lacks(*port, true) &&
            (behind == nullptr || pace.SinceProgress(now) > longest)) {
            behind = &slot;
            longest = pace.SinceProgress(now);
        }
    }
    if (behind != nullptr) {
        GiveWay(*behind, *PortEntry(behind->port));
        if (behind->waiting) {
            tx_thread_wait_abort(&behind->thread);  // its receive wait ends now
        }
    }
    tx_mutex_put(&g_TcpMutex);
}

void CTCP_Server::Serve(RingPeer& peer, bool served) {
    peer.served = served;
    if (peer.rx != nullptr) {
        peer.rx->Clear();
    }
}

bool CTCP_Server::MayResume(const RingPeer& peer) {
    net::ConnectionPace pace;
    return peer.socket != nullptr && !peer.served &&
           nx_tcp_socket_pace_get(peer.socket, &pace) == NX_SUCCESS && pace.Outstanding() == 0;
}

void CTCP_Server::Resync() {
    if (tx_ == nullptr) {
        return;
    }
    LockFlush();
    SendQueued();
    for (RingPeer& peer : peers_) {
        if (MayResume(peer)) {
            Serve(peer, true);
        }
    }
    UnlockFlush();
}

bool CTCP_Server::PeerWaits() const {
    return tx_ != nullptr && std::any_of(std::begin(peers_), std::end(peers_), MayResume);
}

size_t CTCP_Server::Served() const {
    return size_t(std::count_if(std::begin(peers_), std::end(peers_),
                                [](const RingPeer& peer) { return peer.served; }));
}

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

int CTCP_Server::Take(NX_TCP_SOCKET* socket, BerDelimiter* delimiter, ServedConnection* answers,
                      NX_PACKET* packet) {
    int result = 1;
    if (tx_ != nullptr) {
        // Ring mode: only a served connection's bytes are read; what does not fit is dropped.
        RingPeer* peer = PeerOf(socket);
        const uint8_t* data = packet->nx_packet_prepend_ptr;
        for (ULONG i = 0; peer != nullptr && peer->served && i < packet->nx_packet_length; ++i) {
            peer->rx->Put(data[i]);
        }
    } else if (protocol_ == kEthernetProtocolPmpp || protocol_ == kEthernetProtocolPpp) {
        FeedLink(packet->nx_packet_prepend_ptr, packet->nx_packet_length);
        result = 2;  // the link frames it
    } else if (EthernetLink* link = link_; protocol_ == kEthernetProtocolSnmp && link != nullptr) {
        // Several connections share the link: each hands it its whole messages, one at a time,
        // each once the answer to the one before has gone.
        const uint8_t* data = packet->nx_packet_prepend_ptr;
        for (ULONG i = 0; i < packet->nx_packet_length; ++i) {
            const BerDelimiter::Step step = delimiter->Push(data[i]);
            if (step == BerDelimiter::Step::kRefused) {
                db_count_snmp_undecodable();
                result = 0;  // not an SNMP stream: the connection is closed
                break;
            }
            if (step == BerDelimiter::Step::kMessage) {
                if (!answers->Drain(kStuckTicks)) {
                    result = 0;  // gone, or its client takes no answer
                    break;
                }
                result = 2;
                link->Feed(delimiter->Message(), delimiter->Length(), answers,
                           socket->nx_tcp_socket_connect_ip,
                           uint16_t(socket->nx_tcp_socket_connect_port), true);
            }
        }
    }
    nx_packet_release(packet);
    return result;
}

void CTCP_Server::StreamClosed(const BerDelimiter& delimiter) {
    if (tx_ == nullptr && protocol_ == kEthernetProtocolSnmp && link_ != nullptr &&
        delimiter.Midway()) {
        db_count_snmp_undecodable();  // a message cut short
    }
}

CTCP_Server::RingPeer* CTCP_Server::PeerOf(const NX_TCP_SOCKET* socket) {
    for (RingPeer& peer : peers_) {
        if (peer.socket == socket) {
            return &peer;
        }
    }
    return nullptr;
}

void CTCP_Server::Accepted(NX_TCP_SOCKET* socket) {
    connection_ = socket;
    ++accepts_;
    // Waits for a resync point before it is served.
    RingPeer* peer = PeerOf(socket);
    if (peer == nullptr) {
        peer = PeerOf(nullptr);
    }
    if (peer != nullptr) {
        peer->socket = socket;
        peer->serial = accepts_;
        Serve(*peer, false);
    }
}

void CTCP_Server::Ended(NX_TCP_SOCKET* socket) {
    if (RingPeer* peer = PeerOf(socket)) {
        peer->socket = nullptr;
        peer->serial = 0;
        Serve(*peer, false);
    }
    if (connection_ == socket) {
        // The connection accepted last before it, when that one is still served.
        const RingPeer* newest = nullptr;
        for (const RingPeer& peer : peers_) {
            if (peer.socket != nullptr && (newest == nullptr || peer.serial > newest->serial)) {
                newest = &peer;
            }
        }
        connection_ = newest != nullptr ? newest->socket : nullptr;
    }
}

void CTCP_Server::Forget() {
    connection_ = nullptr;
    for (RingPeer& peer : peers_) {
        peer.socket = nullptr;
        peer.serial = 0;
        Serve(peer, false);
    }
}

bool CTCP_Server::SendFrame(const uint8_t* frame, size_t length, ULONG wait) {
    return connection_ != nullptr && SendFrame(connection_, frame, length, wait);
}

bool CTCP_Server::Reads(NX_TCP_SOCKET* socket, ULONG now) {
    net::ConnectionPace pace;
    return socket != nullptr && socket->nx_tcp_socket_state == NX_TCP_ESTABLISHED &&
           nx_tcp_socket_pace_get(socket, &pace) == NX_SUCCESS &&
           pace.At(now, kBehindTicks) == net::ConnectionPace::State::kReading;
}

bool CTCP_Server::SendToReaders(const uint8_t* frame, size_t length, ULONG wait) {
    // The connections from the one accepted last back: a send that waits lets the slot threads
    // run, and the record is read afresh for each.
    bool taken = false;
    for (uint32_t before = UINT32_MAX;;) {
        NX_TCP_SOCKET* socket = nullptr;
        uint32_t serial = 0;
        for (const RingPeer& peer : peers_) {
            if (peer.socket != nullptr && peer.serial < before && peer.serial > serial) {
                socket = peer.socket;
                serial = peer.serial;
            }
        }
        if (socket == nullptr) {
            return taken;
        }
        before = serial;
        if (Reads(socket, tx_time_get()) && SendFrame(socket, frame, length, wait)) {
            taken = true;
        }
    }
}

bool CTCP_Server::SendLinkFrame(const uint8_t* frame, size_t length) {
    for (TcpListenSlot& slot : g_TcpSlots) {
        if (connection_ != nullptr && &slot.socket == connection_ && slot.served.has_value()) {
            return slot.served->SendFrame(frame, length, 0, 0);
        }
    }
    return false;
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
