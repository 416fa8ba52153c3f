#include "comm/ethernet/tcp_server_channel.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "comm/ethernet/udp_server_channel.h"
#include "comm/tcp/reply_packet.h"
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

// The slots of a port in a state (tcp mutex held).
size_t Slots(UINT port, SlotState state) {
    size_t n = 0;
    for (const TcpListenSlot& slot : g_TcpSlots) {
        n += slot.state == state && slot.port == port ? 1 : 0;
    }
    return n;
}

// The slots a port holds, listening or serving (tcp mutex held).
size_t SlotsOf(UINT port) {
    return Slots(port, SlotState::kListening) + Slots(port, SlotState::kServing);
}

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

// Connections waiting in the port's queue.
UINT Waiting(UINT port) {
    UINT count = 0;
    nx_tcp_server_socket_waiting(g_TcpIp, port, &count);
    return count;
}

// The weight of the connection the port takes next (the stack's: what it brought, lighter with
// age; 0xFFFFFFFF when none brought anything).
ULONG Lightest(UINT port) {
    UINT count = 0;
    ULONG lightest = 0xFFFFFFFF;
    nx_tcp_server_socket_waiting(g_TcpIp, port, &count, &lightest);
    return lightest;
}

// By the IP thread: a connection came while no slot listened on its port and waits in the
// queue. (One that came to a listening slot wakes that slot's accept.)
void tcp_thread_listen_callback(NX_TCP_SOCKET* socket, UINT port) {
    if (socket != nullptr) {
        return;
    }
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    if (PortEntry(port) != nullptr) {
        KeepListening();
    }
    tx_mutex_put(&g_TcpMutex);
}

// How long a connection of the port that brought octets may wait for a slot: on an SNMP
// channel, until its first answer would be late; elsewhere (the remote panel's, the trap port's,
// a PMPP or PPP link's) as long as it takes.
void SetWaitLimit(const TcpPort& port) {
    const bool snmp = port.channel->Protocol() == kEthernetProtocolSnmp && port.channel->Yields();
    nx_tcp_server_socket_wait_limit(g_TcpIp, port.port, snmp ? CTCP_Server::kWaitLimitTicks : 0);
}

// Arms a free slot on a port: a port the stack listens on already takes another socket.
bool Arm(TcpListenSlot* slot, TcpPort& port) {
    UINT status = nx_tcp_server_socket_relisten(slot->ip, port.port, &slot->socket);
    if (status == NX_NOT_LISTEN_STATE) {
        status = nx_tcp_server_socket_listen(slot->ip, port.port, &slot->socket,
                                             CTCP_Server::kListenQueue, tcp_thread_listen_callback);
    }
    if (status != NX_SUCCESS && status != NX_CONNECTION_PENDING) {
        DebugPrint("nx_tcp_server_socket_listen error:0x%02X\n", status);
        return false;
    }
    SetWaitLimit(port);
    slot->state = SlotState::kListening;
    slot->port = port.port;
    slot->channel = port.channel;
    tx_semaphore_put(&slot->armed);
    return true;
}

// Whether a connection waits for its client to take an answer.
bool Stuck(const TcpListenSlot& slot) {
    return slot.served.has_value() && slot.served->Waiting();
}

// How long a connection has been idle, and how long it must be idle to give its slot up.
struct Idleness {
    // Ticks since its last progress: while answers wait for its client, the last octets the
    // client took of them (or since they began to wait); else its start or its last whole
    // message.
    ULONG idle;
    ULONG yieldAfter;
    // Ticks until it has been idle long enough; 0 once it has.
    ULONG Left() const { return idle >= yieldAfter ? 0 : yieldAfter - idle; }
};

Idleness IdlenessOf(const TcpListenSlot& slot, ULONG now) {
    if (!slot.served.has_value()) {
        return {0, CTCP_Server::kYieldTicks};
    }
    const ServedConnection& c = *slot.served;
    if (!c.Spoke()) {
        return {c.SinceStart(now), CTCP_Server::kSilentTicks};
    }
    return {c.Quiet(now), c.AnswersWait() ? CTCP_Server::kStallTicks : CTCP_Server::kYieldTicks};
}

// Whether a connection has been idle long enough to give its slot up: in its receive wait, or
// waiting for its client to take an answer, or the one that looks (self).
bool MayYield(const TcpListenSlot& slot, ULONG now, const TcpListenSlot* self) {
    return slot.state == SlotState::kServing && slot.connected &&
           (slot.waiting || Stuck(slot) || &slot == self) &&
           (slot.channel->Yields() || slot.channel->KeepsNewest()) &&
           IdlenessOf(slot, now).Left() == 0;
}

// Whether a slot given up for the port is on its way there: its connection is ending, and the
// port takes the slot once it has (tcp mutex held).
bool SlotOnItsWay(UINT port) {
    for (const TcpListenSlot& slot : g_TcpSlots) {
        if (slot.state == SlotState::kServing && !slot.connected && slot.givenTo == port) {
            return true;
        }
    }
    return false;
}

// Whether a port lacks a slot: none listens on it or is on its way to it, and it has none at all
// (busy false) or its slots serve while a connection waits (busy true). One slot given up is
// enough: while it is on its way, no other connection gives its own up for the same port.
// Tcp mutex held.
bool Lacks(const TcpPort& port, bool busy) {
    return Slots(port.port, SlotState::kListening) == 0 && !SlotOnItsWay(port.port) &&
           (Slots(port.port, SlotState::kServing) != 0) == busy &&
           (!busy || Waiting(port.port) != 0);
}

bool PortLacking() {
    for (size_t i = 0; i < g_TcpPortCount; ++i) {
        if (Lacks(g_TcpPorts[i], false) || Lacks(g_TcpPorts[i], true)) {
            return true;
        }
    }
    return false;
}

// The ports in the order they get a slot: for ports with no slot at all, the table's; for ports
// whose connections wait, the one whose next connection is lightest first (a manager's request
// before a client's window of them, age counting), then in turn. Tcp mutex held.
struct PortTurn {
    size_t index[CTCP_Server::kSlots];
    size_t count = 0;
};
PortTurn InTurn(bool busy) {
    PortTurn turn;
    ULONG weight[CTCP_Server::kSlots] = {};
    for (size_t k = 0; k < g_TcpPortCount; ++k) {
        const size_t i = busy ? (g_TcpNextPort + k) % g_TcpPortCount : k;
        // Only a port that lacks a slot is weighed (the stack's queue is asked under its lock).
        weight[i] = busy && Lacks(g_TcpPorts[i], true) ? Lightest(g_TcpPorts[i].port) : 0;
        turn.index[turn.count++] = i;
    }
    std::stable_sort(turn.index, turn.index + turn.count,
                     [&weight](size_t a, size_t b) { return weight[a] < weight[b]; });
    return turn;
}

// The port a serving connection would give its slot up for, or null: of the ports that lack one
// (those with none at all first, then those whose connections wait, in their turn), the first
// its going gives a slot to. A port whose connections wait takes the slot of one of its own
// connections, or of a connection whose port keeps another slot: a connection that is its port's
// last slot does not give it up for another port that has one (its own port would take it back). A
// port with no slot at all takes any, since its connections would otherwise go unanswered. Tcp
// mutex held.
TcpPort* GivesWayTo(const TcpListenSlot& slot) {
    const bool keepsAnother = SlotsOf(slot.port) > 1;
    for (const bool busy : {false, true}) {
        const PortTurn turn = InTurn(busy);
        for (size_t k = 0; k < turn.count; ++k) {
            TcpPort& port = g_TcpPorts[turn.index[k]];
            if (Lacks(port, busy) && (!busy || keepsAnother || port.port == slot.port)) {
                return &port;
            }
        }
    }
    return nullptr;
}

// The connection ends and its slot goes to the port (tcp mutex held).
void GiveWay(TcpListenSlot& slot, const TcpPort& port) {
    slot.connected = false;
    slot.givenTo = port.port;
}

// The port a connection of the trap port gives its slot up for: its own, while a connection
// waits there (the connection idle longest, silent since its start, is the one accepted first).
TcpPort* GivesWayToNewer(const TcpListenSlot& slot, ULONG now) {
    // Only the connection accepted first there: one busy for a moment (a trap on its way) is
    // waited for, never passed over for a newer one.
    for (const TcpListenSlot& other : g_TcpSlots) {
        if (&other != &slot && other.port == slot.port && other.state == SlotState::kServing &&
            other.connected && other.served.has_value() && slot.served.has_value() &&
            other.served->SinceStart(now) > slot.served->SinceStart(now)) {
            return nullptr;
        }
    }
    TcpPort* own = PortEntry(slot.port);
    return own != nullptr && Lacks(*own, true) ? own : nullptr;
}

// With every slot taken while a port lacks a listening slot: of the connections idle long enough
// whose going gives a port a slot, the one idle for longest is closed, so that connections that
// never send, or whose clients read nothing, cannot shut a port out until their time-out; one
// that would leave its own port without a slot goes after the others. A connection that only
// receives (the trap port's) yields only to a newer one of its port. Self, when given, is the
// connection that looks.
void YieldIdleSlot(TcpListenSlot* self = nullptr) {
    TcpListenSlot* idlest = nullptr;
    TcpPort* idlestFor = nullptr;
    bool idlestOrphans = false;
    ULONG longest = 0;
    const ULONG now = tx_time_get();
    for (TcpListenSlot& slot : g_TcpSlots) {
        TcpPort* to = !MayYield(slot, now, self)    ? nullptr
                      : slot.channel->KeepsNewest() ? GivesWayToNewer(slot, now)
                                                    : GivesWayTo(slot);
        if (to == nullptr) {
            continue;
        }
        const bool orphans = SlotsOf(slot.port) == 1 && to->port != slot.port;
        const ULONG idle = IdlenessOf(slot, now).idle;
        if (idlest == nullptr || (idlestOrphans && !orphans) ||
            (orphans == idlestOrphans && idle > longest)) {
            idlest = &slot;
            idlestFor = to;
            idlestOrphans = orphans;
            longest = idle;
        }
    }
    if (idlest != nullptr) {
        GiveWay(*idlest, *idlestFor);
        if (idlest != self) {
            tx_thread_wait_abort(&idlest->thread);
        }
    }
}

// A serving connection looks whether a port lacks a slot, and if so the idlest connection (it,
// or another) gives its slot up.
void LookForIdle(TcpListenSlot* self) {
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    if (PortLacking()) {
        YieldIdleSlot(self);
    }
    tx_mutex_put(&g_TcpMutex);
}

// Arms a free slot for the port at index i of the table (tcp mutex held); a port whose slots serve
// while its connections wait goes to the end of the turn.
void Give(TcpListenSlot* slot, size_t i, bool busy) {
    if (Arm(slot, g_TcpPorts[i]) && busy) {
        g_TcpNextPort = (i + 1) % g_TcpPortCount;
    }
}

// Gives free slots to the ports that lack one (tcp mutex held): first to ports with no slot at
// all, which would otherwise go unanswered, then in turn to ports whose connections wait while
// their slots serve others (the lightest waiting connection first), so that a busy port never
// takes the last slot from a port that has none and busy ports share what is left.
void KeepListening() {
    bool lacking = false;
    for (const bool busy : {false, true}) {
        const PortTurn turn = InTurn(busy);
        for (size_t k = 0; k < turn.count; ++k) {
            const size_t i = turn.index[k];
            TcpPort& port = g_TcpPorts[i];
            if (!Lacks(port, busy)) {
                continue;
            }
            TcpListenSlot* slot = FreeSlot();
            if (slot == nullptr) {
                lacking = true;
                continue;
            }
            Give(slot, i, busy);
        }
    }
    if (lacking) {
        YieldIdleSlot();
    }
}

// A slot that came free (tcp mutex held): one given up for a port goes to that port while it
// still lacks one, then free slots go to the ports that lack one.
void SlotFreed(TcpListenSlot* slot) {
    slot->state = SlotState::kFree;
    slot->connected = false;
    const TcpPort* to = PortEntry(slot->givenTo);
    slot->givenTo = 0;
    for (const bool busy : {false, true}) {
        if (to != nullptr && Lacks(*to, busy)) {
            Give(slot, size_t(to - g_TcpPorts), busy);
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
        ULONG wait = served.Spoke() ? CTCP_Server::kYieldTicks : CTCP_Server::kSilentTicks;
        if (const ULONG due = IdlenessOf(*slot, tx_time_get()).Left(); due != 0 && due < wait) {
            wait = due;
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
                YieldIdleSlot();
            }
        }
    }
    tx_mutex_put(&g_TcpMutex);
    return result;
}

void CTCP_Server::SetProtocol(uint8_t code) {
    protocol_ = code;
    if (!g_TcpReady) {
        return;
    }
    tx_mutex_get(&g_TcpMutex, TX_WAIT_FOREVER);
    for (size_t i = 0; i < g_TcpPortCount; ++i) {
        if (g_TcpPorts[i].channel == this) {
            SetWaitLimit(g_TcpPorts[i]);
        }
    }
    tx_mutex_put(&g_TcpMutex);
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
