#pragma once
// The rules of the TCP servers' slots, in one place, over a plain snapshot: which port a free
// slot goes to, which waiting connection a port takes next, when one waits too long, and which
// served connection gives its slot up for which port. Both the Ethernet channel's five slots and
// the one connection of a serial link's SNMP port ask it; neither keeps a rule of its own. No
// kernel or stack call here: the servers read the facts, ask, and carry the answer out.
//
//   tcp_policy::Snapshot s = ...;              // slots, ports, their queues
//   tcp_policy::Turn t = InTurn(s, busy);      // ports in the order they get a free slot
//   tcp_policy::Yield y = Yielding(s, self);  // the slot to give up, and for which port
//   size_t next = NextWaiting(port);           // the queued connection a port takes next

#include <cstddef>
#include <cstdint>

#include "platform/kernel/tx_api.h"

namespace tcp_policy {

inline constexpr size_t kSlots = 5;
// Connections a port's queue holds (a further one is reset at once).
inline constexpr size_t kQueue = 5;
inline constexpr size_t kNone = SIZE_MAX;

// A connection whose client has taken nothing since its first answers (this soon after its
// start) ...
inline constexpr ULONG kFirstTakeTicks = 50;
// ... gives its slot up to a lone request after this long, while a backlog waits for its client
// (a reader that takes once a second has taken again by then).
inline constexpr ULONG kUnreadTicks = 120;
// A connection that has brought no whole message this long after its start may give its slot up.
inline constexpr ULONG kSilentTicks = 50;
// One idle this long since its last whole message, nothing waiting for its client, may too.
inline constexpr ULONG kYieldTicks = 200;
// One whose client has taken nothing since its first answers, while some wait, may after this
// long, whatever waits (a newcomer that brought a window of requests gets its slot before its
// wait limit).
inline constexpr ULONG kNeverReadTicks = 200;
// One whose client has taken none of its answers this long while some wait may too. Longer
// than two reads a second apart and the time the host takes to see them: a client's kernel hands
// it its answers in chunks, and a reader of 512 octets a second whose read found only a chunk's
// last few octets shows its next 512 only at its read after.
inline constexpr ULONG kStallTicks = 250;
// A served connection whose client has taken nothing this long while octets wait is reset.
inline constexpr ULONG kStuckTicks = 3000;
// A connection that brings no data this long ends.
inline constexpr ULONG kIdleTicks = 30000;
// A waiting connection that brought octets is reset when no slot came this long after.
inline constexpr ULONG kWaitLimitTicks = 280;
// Once a window of requests has waited this long, a slot whose client ended its connection goes
// to a window before a lone request.
inline constexpr ULONG kTurnTicks = 100;
// A connection of a port that only receives is settled once it has stayed this long.
inline constexpr ULONG kSettledTicks = 300;

// What a served connection has done, in ticks before now.
struct Served {
    ULONG sinceStart = 0;
    bool spoke = false;        // a whole message came
    ULONG quiet = 0;           // since its last progress (see ServedConnection::Quiet)
    bool answersWait = false;  // answers wait for its client
    // An answer is held for room, or more than a lone answer's octets wait for the client (a
    // peer may hold back its acknowledgement of a small one).
    bool backlog = false;
};

// How long a connection has been idle, and how long it must be to give its slot up.
struct Idleness {
    ULONG idle = 0;
    ULONG yieldAfter = kYieldTicks;
    // Ticks until it has been idle long enough; 0 once it has.
    ULONG Left() const { return idle >= yieldAfter ? 0 : yieldAfter - idle; }
};
Idleness IdlenessOf(const Served& served);

// A connection waiting in a port's queue, in ticks before now.
struct Waiting {
    ULONG waited = 0;        // since it came
    ULONG sinceBrought = 0;  // since its first octet (when it brought any)
    ULONG octets = 0;
    bool whole = false;  // a whole request among its octets
    bool lone = false;   // its one request is all it brought
};

enum class PortKind : uint8_t {
    kRequests,      // takes requests (SNMP, PMPP, PPP): a quiet connection gives way
    kReceivesOnly,  // the trap port: a newcomer takes the place of an unsettled one first
    kKeeps,         // its connections keep their slots (the remote panel's)
};

struct Port {
    UINT number = 0;
    PortKind kind = PortKind::kRequests;
    bool waitLimit = false;  // its waiting connections are reset at kWaitLimitTicks
    size_t waiting = 0;  // connections in its queue (the first kQueue in queue, first come first)
    Waiting queue[kQueue];
};

enum class SlotState : uint8_t { kFree, kListening, kServing };

struct Slot {
    SlotState state = SlotState::kFree;
    size_t port = kNone;         // index into the snapshot's ports
    bool connected = false;      // serving and not given up
    size_t givenTo = kNone;      // the port it was given up for, while its connection ends
    bool interruptible = false;  // in a wait a give-way may end (or it is the one that asks)
    bool hasServed = false;
    Served served;
};

struct Snapshot {
    Slot slots[kSlots];
    size_t slotCount = 0;
    Port ports[kSlots];
    size_t portCount = 0;
    size_t nextPort = 0;  // where the turn of ports whose connections wait starts
};

// The queued connection a port takes next (kNone: none waits). Lone requests (a manager's) go
// first come; windows of requests (a pipelining client's, or one that never reads) the newest
// first; a part of a request after whole ones; one that brought nothing last. A lone request
// goes before windows, except in turn (inTurn: a slot whose connection its client ended) once a
// window has waited kTurnTicks: then windows go first (a pipelining client is served beside
// fresh managers). A slot given up for the queue (inTurn false) goes to a lone request first.
size_t NextWaiting(const Port& port, bool inTurn = true);
// Whether a waiting connection is reset now: it brought octets and no slot came in time.
bool WaitEnded(const Port& port, const Waiting& waiting);
// Ticks until a waiting connection of the port reaches its wait limit (TX_WAIT_FOREVER: none).
ULONG NextWaitEnd(const Port& port);

// Whether a port lacks a slot: none listens on it or is on its way to it, and it has none at all
// (busy false) or its slots serve while a connection waits (busy true).
bool Lacks(const Snapshot& s, size_t port, bool busy);
bool AnyLacks(const Snapshot& s);
// The slots a port holds, listening or serving.
size_t SlotsOf(const Snapshot& s, size_t port);

// The ports in the order they get a free slot: for ports with no slot (busy false), the table's;
// for ports whose connections wait, one whose next waiting connection is a lone request before
// one whose next is a window of them (age counts within a port, not between ports), then in turn
// from nextPort.
struct Turn {
    size_t index[kSlots];
    size_t count = 0;
};
Turn InTurn(const Snapshot& s, bool busy);

// Whether a served connection has been idle long enough to give its slot up, and may.
bool MayYield(const Snapshot& s, size_t slot);
// The port a serving connection would give its slot up for (kNone: none).
size_t GivesWayTo(const Snapshot& s, size_t slot);
// The port a connection of a port that only receives gives way for: its own, while a connection
// waits there, when it is the newest unsettled connection there (one that has stayed less than
// kSettledTicks), or, with none unsettled, the oldest.
size_t GivesWayToNewcomer(const Snapshot& s, size_t slot);

// Whether a served connection's client has taken nothing since its first answers.
bool NeverRead(const Served& served);
// Whether it has so taken nothing for kUnreadTicks while a backlog waits for it.
bool Unread(const Served& served);

// Of the connections that may give their slot up and whose going gives a port one, the one to go:
// one that is not its port's only slot before one that is, then the idlest. An unread connection
// of a port that takes requests goes sooner than its stall time for a port whose next waiting
// connection is a lone request.
struct Yield {
    size_t slot = kNone;
    size_t port = kNone;
};
Yield Yielding(const Snapshot& s);

// Whether a served connection of a port that takes requests is to end with a reset, whatever
// waits for its slot: its client has taken nothing for kStuckTicks while a backlog waits for it.
// (The trap port's and the remote panel's keep theirs: what waits there is dropped instead.)
bool ClientStuck(PortKind kind, const Served& served);

// The serial link's one connection: whether it gives way while `waiting` connections wait.
bool LinkGivesWay(size_t waiting, const Served& served);

}  // namespace tcp_policy
