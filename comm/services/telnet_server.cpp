#include "comm/services/telnet_server.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "comm/ethernet/ethernet_network.h"
#include "comm/services/telnet_input.h"

namespace {

// Server thread events: set by the socket callbacks on the IP instance's thread, and by writers
// that queued text.
constexpr ULONG kConnectEvent = 0x1;
constexpr ULONG kDataEvent = 0x2;
constexpr ULONG kDisconnectEvent = 0x4;
constexpr ULONG kQueuedEvent = 0x8;
constexpr ULONG kTakenEvent = 0x10;  // a peer took text: room to send
constexpr ULONG kAllEvents =
    kConnectEvent | kDataEvent | kDisconnectEvent | kQueuedEvent | kTakenEvent;

// Text for a connection waits in its queue until the server thread sends it, as the peer takes
// it; nobody else waits for a peer. A connection's input is read a line at a time, only while
// its queue is below kQueueLimit: a client that does not read is held back by its own TCP
// window. Text that finds no room within kQueueRoom is dropped for that connection. Only the
// output of the command a connection runs waits for room, kCommandHoldTicks in all: the command
// holds the boot monitor meanwhile, which the other tasks and the watchdog need. A connection
// whose client takes nothing of its waiting text for kStallTicks is ended: one that left while
// held back may never be told of otherwise. A connection not logged in within kLoginTicks of its
// acceptance is ended too, behind a line that says why: the connections are few, and clients that
// never send would keep them.
constexpr size_t kQueueLimit = CTelnetServer::kQueueLimit;
constexpr size_t kQueueRoom = CTelnetServer::kQueueRoom;
constexpr ULONG kCommandHoldTicks = CTelnetServer::kCommandHoldTicks;
constexpr ULONG kStallTicks = CTelnetServer::kStallTicks;
constexpr ULONG kLoginTicks = CTelnetServer::kLoginTicks;
constexpr ULONG kRetryTicks = 10;  // no packet was free: look again

struct Connection {
    NX_TCP_SOCKET socket;
    bool created;
    bool listening;  // the socket that takes the port's next connection
    bool connected;
    ULONG_PTR id;  // ids count from 1 and are never reused within a boot
    CTelnetInput input;
    std::string unread;  // data taken from the peer, not yet handed to the handler
    std::string queued;  // sent in order, by the server thread
    ULONG movedAt;       // when the queue last went out in part, or had just filled from empty
    ULONG acceptedAt;    // its login time-out counts from here
    bool loggedIn;       // told by the handler: the login time-out no longer applies
};

struct ServerStatics {
    uint8_t state = CTelnetServer::kNew;
    TelnetConsoleHandler handler = nullptr;
    NX_IP* ip = nullptr;
    NX_PACKET_POOL* pool = nullptr;
    TX_THREAD thread{};
    TX_EVENT_FLAGS_GROUP events{};
    TX_MUTEX lock{};  // the connection table, between the server thread and Stop
    void* stack = nullptr;
    Connection connections[CTelnetServer::kConnections]{};
    ULONG_PTR nextId = 1;
    ULONG_PTR serving = 0;     // the connection whose line the handler runs
    ULONG holdLeft = 0;        // ticks its command may still wait for room
    bool packetShort = false;  // a queue waits for a packet
    ULONG dropped = 0;
};

ServerStatics& S() {
    static ServerStatics statics;
    return statics;
}

void Raise(ULONG event) {
    if (S().state == CTelnetServer::kStarted) {
        tx_event_flags_set(&S().events, event, TX_OR);
    }
}
void OnListen(NX_TCP_SOCKET*, UINT) {
    Raise(kConnectEvent);
}
void OnReceive(NX_TCP_SOCKET*) {
    Raise(kDataEvent);
}
void OnDisconnect(NX_TCP_SOCKET*) {
    Raise(kDisconnectEvent);
}
void OnTaken(NX_TCP_SOCKET*) {
    Raise(kTakenEvent);
}

Connection* Find(ULONG_PTR id) {
    for (Connection& c : S().connections) {
        if (c.connected && c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Appends text to a connection's queue when it has room (the queue is shared with interrupt
// context); text without room is dropped and counted.
void Queue(Connection& c, const char* text, size_t length) {
    const UINT posture = tx_interrupt_control(TX_INT_DISABLE);
    if (c.queued.size() + length <= kQueueRoom) {
        if (c.queued.empty()) {
            c.movedAt = tx_time_get();
        }
        c.queued.append(text, length);
    } else {
        ++S().dropped;
    }
    tx_interrupt_control(posture);
}

// Sends a connection's queue, in order, as far as packets and the peer's window allow now.
void SendQueued(Connection& c) {
    NX_PACKET_POOL* pool = S().pool;
    while (c.connected && !c.queued.empty()) {
        NX_PACKET* packet = nullptr;
        if (nx_packet_allocate(pool, &packet, NX_TCP_PACKET, TX_NO_WAIT) != NX_SUCCESS) {
            S().packetShort = true;
            return;
        }
        const auto room = size_t(packet->nx_packet_data_end - packet->nx_packet_append_ptr);
        UINT posture = tx_interrupt_control(TX_INT_DISABLE);
        const std::string part = c.queued.substr(0, room);
        tx_interrupt_control(posture);
        nx_packet_data_append(packet, part.data(), ULONG(part.size()), pool, TX_NO_WAIT);
        if (nx_tcp_socket_send(&c.socket, packet, TX_NO_WAIT) != NX_SUCCESS) {
            // The window is full (the peer's taking raises kTakenEvent) or the peer has gone.
            nx_packet_release(packet);
            return;
        }
        posture = tx_interrupt_control(TX_INT_DISABLE);
        c.queued.erase(0, part.size());
        c.movedAt = tx_time_get();
        tx_interrupt_control(posture);
    }
}

void SendAll() {
    S().packetShort = false;
    for (Connection& c : S().connections) {
        SendQueued(c);
    }
}

bool OnServerThread() {
    return tx_thread_identify() == &S().thread;
}

// Calls the handler; true with the reply when it has one.
bool CallHandler(UINT event, ULONG_PTR id, const UCHAR* data, ULONG length, const char** reply,
                 ULONG* replyLength) {
    *reply = nullptr;
    *replyLength = 0;
    if (S().handler == nullptr) {
        return false;
    }
    return S().handler(event, id, data, length, reply, replyLength) == 0 && *reply != nullptr &&
           *replyLength > 0;
}

// Gives the port a free socket to take its next connection, unless one already waits.
void ArmListener() {
    ServerStatics& s = S();
    for (const Connection& c : s.connections) {
        if (c.listening) {
            return;
        }
    }
    for (Connection& c : s.connections) {
        if (c.connected) {
            continue;
        }
        const UINT status = nx_tcp_server_socket_relisten(s.ip, CTelnetServer::kPort, &c.socket);
        if (status == NX_SUCCESS || status == NX_CONNECTION_PENDING) {
            c.listening = true;
            if (status == NX_CONNECTION_PENDING) {
                tx_event_flags_set(&s.events, kConnectEvent, TX_OR);
            }
            return;
        }
    }
}

void AcceptConnections() {
    ServerStatics& s = S();
    for (Connection& c : s.connections) {
        if (!c.listening) {
            continue;
        }
        const UINT status = nx_tcp_server_socket_accept(&c.socket, TX_NO_WAIT);
        if (status == NX_NOT_CONNECTED || status == NX_WAIT_ABORTED) {
            continue;  // nothing came yet
        }
        c.listening = false;
        if (status != NX_SUCCESS) {
            // The socket listens no more (what it took went before it was accepted): it is
            // freed, and another listens in its place.
            nx_tcp_socket_disconnect(&c.socket, TX_NO_WAIT);
            nx_tcp_server_socket_unaccept(&c.socket);
            ArmListener();
            continue;
        }
        c.connected = true;
        c.id = s.nextId++;
        c.acceptedAt = tx_time_get();
        c.loggedIn = false;
        c.input = CTelnetInput{};
        c.unread.clear();
        // The console echoes and edits itself: the client goes to character mode.
        const std::string offer = CTelnetInput::Offer();
        Queue(c, offer.data(), offer.size());
        const char* reply = nullptr;
        ULONG length = 0;
        if (CallHandler(CTelnetServer::kEventNew, c.id, nullptr, 0, &reply, &length)) {
            Queue(c, reply, length);
        }
        ArmListener();
    }
}

// Takes the next segment of a connection's input: its data waits to be handed over, the answers
// to the peer's negotiation are queued. False when none has come.
bool ReadSegment(Connection& c) {
    NX_PACKET* packet = nullptr;
    if (nx_tcp_socket_receive(&c.socket, &packet, TX_NO_WAIT) != NX_SUCCESS) {
        return false;
    }
    const std::string in(reinterpret_cast<const char*>(packet->nx_packet_prepend_ptr),
                         packet->nx_packet_length);
    nx_packet_release(packet);
    std::string answer;
    c.input.Take(in, &c.unread, &answer);
    Queue(c, answer.data(), answer.size());
    return true;
}

// Hands the handler the connection's unread data up to its first line end: each command's
// output is queued before the next line is taken.
void HandOverLine(Connection& c) {
    const size_t end = c.unread.find_first_of("\r\n");
    const size_t length = end == std::string::npos ? c.unread.size() : end + 1;
    const std::string data = c.unread.substr(0, length);
    c.unread.erase(0, length);
    S().serving = c.id;
    S().holdLeft = kCommandHoldTicks;
    const char* reply = nullptr;
    ULONG replyLength = 0;
    if (CallHandler(CTelnetServer::kEventData, c.id, reinterpret_cast<const UCHAR*>(data.data()),
                    ULONG(data.size()), &reply, &replyLength)) {
        Queue(c, reply, replyLength);
    }
    S().serving = 0;
}

// True when some connection's input was taken.
bool ReceiveData() {
    bool took = false;
    for (Connection& c : S().connections) {
        while (c.connected && c.queued.size() < kQueueLimit &&
               (!c.unread.empty() || ReadSegment(c))) {
            took = true;
            if (!c.unread.empty()) {
                HandOverLine(c);
            }
        }
    }
    return took;
}

// Closes a connection's socket; the handler hears of it unless told otherwise.
void EndConnection(Connection& c, bool tell) {
    nx_tcp_socket_disconnect(&c.socket, TX_NO_WAIT);
    nx_tcp_server_socket_unaccept(&c.socket);
    c.connected = false;
    c.unread.clear();
    const UINT posture = tx_interrupt_control(TX_INT_DISABLE);
    c.queued.clear();
    tx_interrupt_control(posture);
    if (tell) {
        const char* reply = nullptr;
        ULONG length = 0;
        CallHandler(CTelnetServer::kEventEnd, c.id, nullptr, 0, &reply, &length);
    }
}

// Connections whose peer has gone: what they sent before is taken first, unless their queue is
// full.
void EndClosedConnections() {
    for (Connection& c : S().connections) {
        if (c.connected && c.socket.nx_tcp_socket_state != NX_TCP_ESTABLISHED) {
            EndConnection(c, true);
        }
    }
    ArmListener();
}

ULONG TicksLeft(ULONG since, ULONG limit, ULONG now) {
    const ULONG passed = now - since;
    return passed >= limit ? 0 : limit - passed;
}

// Ticks until a connection's client has taken none of its waiting text for kStallTicks.
ULONG TicksToStall(const Connection& c, ULONG now) {
    return c.connected && !c.queued.empty() ? TicksLeft(c.movedAt, kStallTicks, now)
                                            : TX_WAIT_FOREVER;
}

// Ticks until a connection has not logged in within kLoginTicks.
ULONG TicksToLoginEnd(const Connection& c, ULONG now) {
    return c.connected && !c.loggedIn ? TicksLeft(c.acceptedAt, kLoginTicks, now) : TX_WAIT_FOREVER;
}

// Ticks until a connection is due to end (see above), 0 when it is; TX_WAIT_FOREVER when none
// will.
ULONG TicksToEnd(const Connection& c, ULONG now) {
    return std::min(TicksToStall(c, now), TicksToLoginEnd(c, now));
}

ULONG TicksToNextEnd() {
    ULONG left = TX_WAIT_FOREVER;
    const ULONG now = tx_time_get();
    for (const Connection& c : S().connections) {
        left = std::min(left, TicksToEnd(c, now));
    }
    return left;
}

// Connections whose time is up (see TicksToEnd) are ended; one whose login time is up is told
// so first (its input was taken earlier in the pass: a login that came is not lost).
void EndDueConnections() {
    const ULONG now = tx_time_get();
    for (Connection& c : S().connections) {
        if (c.connected && TicksToStall(c, now) != 0 && TicksToLoginEnd(c, now) == 0) {
            const std::string_view told = CTelnetServer::kLoginTimedOut;
            Queue(c, told.data(), told.size());
            SendQueued(c);
        }
        if (c.connected && TicksToEnd(c, now) == 0) {
            EndConnection(c, true);
        }
    }
}

// The sockets, the lock, the events and the thread's stack (the thread is gone or never was).
void ReleaseResources(void* stack) {
    ServerStatics& s = S();
    for (Connection& c : s.connections) {
        if (c.created) {
            nx_tcp_socket_delete(&c.socket);
            c.created = false;
        }
    }
    tx_mutex_delete(&s.lock);
    tx_event_flags_delete(&s.events);
    tx_byte_release(stack);
}

}  // namespace

CTelnetServer::CTelnetServer(NX_IP* ip, NX_PACKET_POOL* packetPool, TX_BYTE_POOL* stackPool)
    : ip_(ip), packetPool_(packetPool), stackPool_(stackPool) {
    S().state = kNew;
}

CTelnetServer::~CTelnetServer() {
    Stop();
    Delete();
    const TelnetConsoleHandler handler = S().handler;
    S() = ServerStatics{};
    S().handler = handler;
}

bool CTelnetServer::Create() {
    ServerStatics& s = S();
    if (s.state != kNew && s.state != kDeleted) {
        return s.state == kCreated;
    }
    NX_IP* ip = ip_ != nullptr ? ip_ : EthernetIpInstance();
    NX_PACKET_POOL* pool = ip_ != nullptr ? packetPool_ : EthernetPacketPool();
    if (ip == nullptr || pool == nullptr || stackPool_ == nullptr) {
        return false;
    }
    void* stack = nullptr;
    if (tx_byte_allocate(stackPool_, &stack, kStackSize, TX_NO_WAIT) != TX_SUCCESS) {
        return false;
    }
    bool made = tx_event_flags_create(&s.events, const_cast<char*>("Server")) == TX_SUCCESS;
    made = made && tx_mutex_create(&s.lock, const_cast<char*>("Server"), TX_INHERIT) == TX_SUCCESS;
    for (Connection& c : s.connections) {
        c = Connection{};
        c.created = made && nx_tcp_socket_create(ip, &c.socket, "Server", NX_IP_NORMAL,
                                                 NX_FRAGMENT_OKAY, NX_IP_TIME_TO_LIVE, kWindowSize,
                                                 nullptr, &OnDisconnect) == NX_SUCCESS;
        made = c.created && nx_tcp_socket_receive_notify(&c.socket, &OnReceive) == NX_SUCCESS &&
               nx_tcp_socket_window_update_notify_set(&c.socket, &OnTaken) == NX_SUCCESS;
    }
    made = made && tx_thread_create(&s.thread, const_cast<char*>("Server"),
                                    &CTelnetServer::ThreadEntry, 0, stack, kStackSize, kPriority,
                                    kPriority, TX_NO_TIME_SLICE, TX_AUTO_START) == TX_SUCCESS;
    if (!made) {
        ReleaseResources(stack);
        return false;
    }
    s.ip = ip;
    s.pool = pool;
    s.stack = stack;
    s.state = kCreated;
    return true;
}

bool CTelnetServer::Start() {
    ServerStatics& s = S();
    if (s.state == kStarted) {
        return true;
    }
    if (s.state != kCreated && s.state != kStopped) {
        return false;
    }
    Connection& first = s.connections[0];
    if (nx_tcp_server_socket_listen(s.ip, kPort, &first.socket, UINT(kConnections), &OnListen) !=
        NX_SUCCESS) {
        return false;
    }
    first.listening = true;
    s.state = kStarted;
    return true;
}

bool CTelnetServer::Stop() {
    ServerStatics& s = S();
    if (s.state != kStarted) {
        return s.state == kStopped;
    }
    tx_mutex_get(&s.lock, TX_WAIT_FOREVER);
    s.state = kStopped;
    nx_tcp_server_socket_unlisten(s.ip, kPort);
    for (Connection& c : s.connections) {
        if (c.connected) {
            EndConnection(c, true);
        } else if (c.listening) {
            nx_tcp_server_socket_unaccept(&c.socket);
        }
        c.listening = false;
    }
    tx_mutex_put(&s.lock);
    return true;
}

bool CTelnetServer::Delete() {
    ServerStatics& s = S();
    if (s.state < kCreated) {
        return s.state == kDeleted;
    }
    if (s.state == kStarted && !Stop()) {
        return false;
    }
    tx_thread_terminate(&s.thread);
    if (tx_thread_delete(&s.thread) != TX_SUCCESS) {
        return false;
    }
    ReleaseResources(s.stack);
    s.stack = nullptr;
    s.state = kDeleted;
    return true;
}

bool CTelnetServer::Send(ULONG_PTR connection, const char* text, ULONG length) {
    if (text == nullptr || length == 0) {
        return true;
    }
    if (S().state != kStarted) {
        return false;
    }
    Connection* c = Find(connection);
    if (c == nullptr) {
        return false;
    }
    if (OnServerThread() && connection == S().serving) {
        // The command's own output: its client may make room within the command's hold.
        while (c->queued.size() + length > kQueueRoom && S().holdLeft > 0) {
            SendAll();
            if (c->queued.size() + length <= kQueueRoom) {
                break;
            }
            tx_thread_sleep(1);
            --S().holdLeft;
            c = Find(connection);
            if (c == nullptr || S().state != kStarted) {
                return false;
            }
        }
    }
    Queue(*c, text, length);
    if (!OnServerThread()) {
        Raise(kQueuedEvent);
    }
    return true;
}

void CTelnetServer::LoggedIn(ULONG_PTR connection) {
    Connection* c = Find(connection);
    if (c != nullptr) {
        c->loggedIn = true;
    }
}

void CTelnetServer::EndOfBoot() {
    const TelnetConsoleHandler handler = S().handler;
    S() = ServerStatics{};
    S().handler = handler;
}

void CTelnetServer::SetHandler(TelnetConsoleHandler handler) {
    S().handler = handler;
}
uint8_t CTelnetServer::GetState() {
    return S().state;
}
size_t CTelnetServer::Connections() {
    return size_t(std::count_if(std::begin(S().connections), std::end(S().connections),
                                [](const Connection& c) { return c.connected; }));
}

ULONG CTelnetServer::DroppedTexts() {
    return S().dropped;
}

void CTelnetServer::ThreadEntry(ULONG_PTR) {
    ServerStatics& s = S();
    for (;;) {
        ULONG actual = 0;
        ULONG wait = s.state == kStarted ? TicksToNextEnd() : TX_WAIT_FOREVER;
        if (s.packetShort) {
            wait = std::min(wait, kRetryTicks);
        }
        const UINT status = tx_event_flags_get(&s.events, kAllEvents, TX_OR_CLEAR, &actual,
                                               std::max<ULONG>(wait, 1));
        if (status != TX_SUCCESS && status != TX_NO_EVENTS) {
            continue;
        }
        tx_mutex_get(&s.lock, TX_WAIT_FOREVER);
        // Every pass looks at every socket, and never waits for a peer: what the peers take
        // goes out, a connection's data is taken before its end, and what the pass queued goes
        // out after it. A pass that took input looks again: what went out may have made room.
        if (s.state == kStarted) {
            AcceptConnections();
            SendAll();
            const bool took = ReceiveData();
            SendAll();
            EndDueConnections();
            EndClosedConnections();
            if (took) {
                tx_event_flags_set(&s.events, kDataEvent, TX_OR);
            }
        }
        tx_mutex_put(&s.lock);
    }
}
