// The slot rules as tables: snapshots of slots, ports and queues, and what the rules decide.

#include "comm/tcp/tcp_slot_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace tcp_slot_policy_test {
namespace {

using namespace tcp_policy;

constexpr size_t kSnmp = 0, kAlternate = 1, kTraps = 2, kPanel = 3;

// A served connection: idle for `quiet` ticks since it came `age` ticks ago.
Served Spoke(ULONG age, ULONG quiet, bool answersWait = false) {
    return {age, true, quiet, answersWait};
}
Served Silent(ULONG age) {
    return {age, false, age, false};
}

Slot Serving(size_t port, Served served, bool interruptible = true) {
    Slot slot;
    slot.state = SlotState::kServing;
    slot.port = port;
    slot.connected = true;
    slot.interruptible = interruptible;
    slot.hasServed = true;
    slot.served = served;
    return slot;
}
Slot Listening(size_t port) {
    Slot slot;
    slot.state = SlotState::kListening;
    slot.port = port;
    return slot;
}
Slot Ending(size_t port, size_t givenTo) {
    Slot slot = Serving(port, Silent(0));
    slot.connected = false;
    slot.givenTo = givenTo;
    return slot;
}

constexpr ULONG kGet = 45;  // the octets of one GET

Waiting Request(ULONG waited, ULONG octets = kGet, bool whole = true) {
    return {waited, waited, octets, whole, whole && octets == kGet};
}
Waiting Nothing(ULONG waited) {
    return {waited, 0, 0, false};
}

// A port whose queue holds these, first come first.
Port Queued(const std::vector<Waiting>& queue) {
    Port port;
    port.waiting = queue.size();
    std::copy(queue.begin(), queue.end(), port.queue);
    return port;
}

// The factory ports: 161 and 14001 take requests, 162 only receives, 15002 keeps; queues given
// per port.
Snapshot Ports(std::initializer_list<Slot> slots, std::vector<std::vector<Waiting>> queues = {}) {
    Snapshot s;
    const UINT numbers[] = {161, 14001, 162, 15002};
    const PortKind kinds[] = {PortKind::kRequests, PortKind::kRequests, PortKind::kReceivesOnly,
                              PortKind::kKeeps};
    for (size_t i = 0; i < 4; ++i) {
        Port& p = s.ports[s.portCount++];
        p.number = numbers[i];
        p.kind = kinds[i];
        p.waitLimit = i < 2;
        if (i < queues.size()) {
            p.waiting = queues[i].size();
            for (size_t k = 0; k < queues[i].size() && k < kQueue; ++k) {
                p.queue[k] = queues[i][k];
            }
        }
    }
    for (const Slot& slot : slots) {
        s.slots[s.slotCount++] = slot;
    }
    return s;
}

// Which connection gives its slot up, and for which port.
struct YieldCase {
    const char* what;
    Snapshot s;
    Yield yield;
};
template <size_t N>
void ExpectYields(const YieldCase (&cases)[N]) {
    for (const YieldCase& c : cases) {
        const Yield y = Yielding(c.s);
        EXPECT_EQ(y.slot, c.yield.slot) << c.what;
        EXPECT_EQ(y.port, c.yield.port) << c.what;
    }
}

TEST(TcpSlotPolicyTest, AConnectionIsIdleByWhatItDid) {
    struct Case {
        const char* what;
        Served served;
        ULONG left;
    } const cases[] = {
        {"a newcomer that spoke no whole message has half a second", Silent(20), kSilentTicks - 20},
        {"and gives way once it is over", Silent(kSilentTicks), 0},
        {"one that spoke and is quiet has the yield time", Spoke(900, 150), kYieldTicks - 150},
        {"one whose client takes none of its answers has the stall time", Spoke(900, 199, true),
         kStallTicks - 199},
        {"and gives way at it", Spoke(900, kStallTicks, true), 0},
        {"one whose client has taken nothing since its first answers has a shorter time",
         Spoke(kFirstTakeTicks + 199, 199, true), kNeverReadTicks - 199},
        {"and gives way at it, whatever waits", Spoke(kNeverReadTicks + 10, kNeverReadTicks, true),
         0},
        {"a reader of 512 octets a second, its progress two reads apart and seen late, stays",
         Spoke(900, 2 * 100 + 20, true), kStallTicks - 220},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdlenessOf(c.served).Left(), c.left) << c.what;
    }
}

TEST(TcpSlotPolicyTest, APortTakesTheWaitingConnectionInTurn) {
    struct Case {
        const char* what;
        std::vector<Waiting> queue;
        size_t next;
    } const cases[] = {
        {"none waits", {}, kNone},
        {"a lone request before a window of them",
         {Request(40, 65000), Request(10), Request(5, 60)},
         1},
        {"first come among equals", {Request(30), Request(50), Request(60)}, 0},
        // A pipelining client that has waited a second goes before fresh managers.
        {"once a window has waited its turn, windows go first, the newest of them",
         {Request(5), Request(kTurnTicks + 10, 65000), Request(kTurnTicks + 40, 30000), Request(2)},
         1},
        {"a lone request that waited its turn before fresh windows",
         {Request(kTurnTicks + 50), Request(kTurnTicks - 1, 900)},
         0},
        {"fresh windows: the newest, whatever their weight",
         {Request(60, 900), Request(20, 65000), Request(40, 900)},
         1},
        {"a whole request before a part of one", {Request(90, 20, false), Request(3, 90)}, 1},
        {"octets before a connection that brought none", {Nothing(200), Request(3, 10, false)}, 1},
        {"a connection that brought nothing when none brought any", {Nothing(200), Nothing(10)}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextWaiting(Queued(c.queue)), c.next) << c.what;
    }
    // A slot given up for the queue (a stalled connection's) goes to a manager first, before
    // clients whose windows of requests have waited; then to the newest window, whatever its
    // weight: beside clients that never read and connect again at once, the oldest would be
    // served only at the edge of its wait limit, and a newcomer (a reader among them) never.
    const Case givenUp[] = {
        {"a lone request before windows that waited",
         {Request(kTurnTicks + 90, 65000), Request(kTurnTicks + 10, 30000), Request(3)},
         2},
        {"the first lone request to come",
         {Request(kTurnTicks + 10, 900), Request(9), Request(20)},
         1},
        {"the newest window, heavier than older ones",
         {Request(kTurnTicks + 60, 900), Request(40, 16000), Request(kTurnTicks + 10, 900)},
         1},
    };
    for (const Case& c : givenUp) {
        EXPECT_EQ(NextWaiting(Queued(c.queue), false), c.next) << c.what;
    }
}

TEST(TcpSlotPolicyTest, AWaitingRequestIsResetAtTheWaitLimitOnlyWhereThePortHasOne) {
    Port snmp;
    snmp.waitLimit = true;
    snmp.waiting = 3;
    snmp.queue[0] = Nothing(900);
    snmp.queue[1] = Request(kWaitLimitTicks - 30);
    snmp.queue[2] = Request(kWaitLimitTicks + 1, 65000);
    EXPECT_FALSE(WaitEnded(snmp, snmp.queue[0])) << "brought nothing";
    EXPECT_FALSE(WaitEnded(snmp, snmp.queue[1]));
    EXPECT_TRUE(WaitEnded(snmp, snmp.queue[2]));
    EXPECT_EQ(NextWaitEnd(snmp), 0u);
    snmp.waiting = 2;
    EXPECT_EQ(NextWaitEnd(snmp), 30u);
    Port traps = snmp;
    traps.waitLimit = false;
    EXPECT_FALSE(WaitEnded(traps, traps.queue[2]));
    EXPECT_EQ(NextWaitEnd(traps), TX_WAIT_FOREVER);
}

TEST(TcpSlotPolicyTest, APortLacksASlotWhenNoneListensOrIsOnItsWay) {
    struct Case {
        const char* what;
        Snapshot s;
        bool idle;  // lacks one with none at all
        bool busy;  // lacks one while its connections wait
    } const cases[] = {
        {"no slot at all", Ports({Serving(kAlternate, Silent(0))}), true, false},
        {"a slot listens", Ports({Listening(kSnmp)}, {{Request(5)}}), false, false},
        {"its slots serve and none waits", Ports({Serving(kSnmp, Silent(0))}), false, false},
        {"its slots serve while one waits", Ports({Serving(kSnmp, Silent(0))}, {{Request(5)}}),
         false, true},
        {"a slot given up for it is on its way",
         Ports({Serving(kSnmp, Silent(0)), Ending(kAlternate, kSnmp)}, {{Request(5)}}), false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lacks(c.s, kSnmp, false), c.idle) << c.what;
        EXPECT_EQ(Lacks(c.s, kSnmp, true), c.busy) << c.what;
    }
}

TEST(TcpSlotPolicyTest, FreeSlotsGoToPortsWithNoneThenInTurn) {
    // 161 and 14001 both wait; 14001's next connection ranks first.
    const Snapshot waiting =
        Ports({Serving(kSnmp, Spoke(10, 0)), Serving(kAlternate, Spoke(10, 0))},
              {{Request(5, 65000)}, {Request(5)}});
    const Turn busy = InTurn(waiting, true);
    ASSERT_EQ(busy.count, 4u);
    EXPECT_EQ(busy.index[0], kAlternate);
    EXPECT_EQ(busy.index[1], kSnmp);
    // Ports whose next connections rank the same take turns from where the last turn ended.
    Snapshot same = Ports({Serving(kSnmp, Spoke(10, 0)), Serving(kAlternate, Spoke(10, 0))},
                          {{Request(5)}, {Request(5)}});
    same.nextPort = 1;
    EXPECT_EQ(InTurn(same, true).index[0], kAlternate);
    same.nextPort = 2;
    EXPECT_EQ(InTurn(same, true).index[0], kSnmp);
    // With none at all, the table's order.
    const Turn idle = InTurn(Ports({}), false);
    for (size_t k = 0; k < idle.count; ++k) {
        EXPECT_EQ(idle.index[k], k);
    }
}

TEST(TcpSlotPolicyTest, AQuietConnectionGivesItsSlotUpOnlyWhenThatGivesAPortOne) {
    const Served quiet = Spoke(900, kYieldTicks);
    const Served busy = Spoke(900, 0);
    const YieldCase cases[] = {
        {"nobody lacks a slot",
         Ports(
             {Serving(kSnmp, quiet), Listening(kAlternate), Listening(kTraps), Listening(kPanel)}),
         {}},
        {"the only slot of its port is kept for another port that has one",
         Ports({Serving(kAlternate, quiet), Serving(kSnmp, busy), Serving(kSnmp, busy),
                Listening(kTraps), Listening(kPanel)},
               {{Request(5)}}),
         {}},
        {"a connection of the port that waits gives its own up",
         Ports({Serving(kAlternate, busy), Serving(kSnmp, quiet), Serving(kSnmp, busy),
                Listening(kTraps), Listening(kPanel)},
               {{Request(5)}}),
         {1, kSnmp}},
        {"a port that keeps another slot gives one to another port",
         Ports({Serving(kAlternate, quiet), Serving(kAlternate, busy), Serving(kSnmp, busy),
                Listening(kTraps), Listening(kPanel)},
               {{Request(5)}}),
         {0, kSnmp}},
        {"a port with no slot at all takes the only slot of another",
         Ports({Serving(kSnmp, busy), Serving(kAlternate, quiet), Serving(kTraps, busy),
                Serving(kTraps, busy), Serving(kTraps, busy)}),
         {1, kPanel}},
        {"of those that may, the idlest",
         Ports({Serving(kSnmp, Spoke(900, kYieldTicks + 5)),
                Serving(kSnmp, Spoke(900, kYieldTicks + 50)), Serving(kAlternate, busy),
                Listening(kTraps), Listening(kPanel)},
               {{Request(5)}}),
         {1, kSnmp}},
        {"one that leaves its port without a slot goes after the others",
         Ports({Serving(kSnmp, Spoke(900, kYieldTicks)), Serving(kSnmp, busy),
                Serving(kAlternate, Spoke(900, 9000)), Serving(kTraps, busy),
                Serving(kTraps, busy)}),
         {0, kPanel}},
        {"one not in an interruptible wait is passed over",
         Ports({Serving(kAlternate, busy), Serving(kSnmp, quiet, false), Serving(kSnmp, busy),
                Listening(kTraps), Listening(kPanel)},
               {{Request(5)}}),
         {}},
        {"the remote panel's connection keeps its slot",
         Ports({Serving(kPanel, Silent(9000)), Serving(kSnmp, busy), Serving(kAlternate, busy),
                Serving(kTraps, busy), Serving(kTraps, busy)},
               {{Request(5)}}),
         {}},
        {"a connection not idle long enough keeps it",
         Ports({Serving(kAlternate, busy), Serving(kSnmp, Spoke(900, kYieldTicks - 1)),
                Serving(kSnmp, Silent(kSilentTicks - 1)), Listening(kTraps), Listening(kPanel)},
               {{Request(5)}}),
         {}},
    };
    ExpectYields(cases);
}

// A client that has taken nothing since its first answers while a backlog waits (one that never
// reads, reconnecting beside managers) gives its slot up to a lone request long before its stall
// time; a window of requests waits for the stall time, and a reader that took again keeps it.
TEST(TcpSlotPolicyTest, AnUnreadConnectionGivesWayToALoneRequestFirst) {
    const auto stalled = [](ULONG age, ULONG quiet) {
        Served served = Spoke(age, quiet, true);
        served.backlog = true;
        return served;
    };
    const Served unread = stalled(kUnreadTicks + 5, kUnreadTicks);
    const Served busy = Spoke(900, 0);
    // The three slots the trap port and the remote panel leave to 161 and 14001.
    const auto geometry = [&](Served a, Served b, std::vector<Waiting> snmp) {
        return Ports({Serving(kSnmp, a), Serving(kSnmp, b), Serving(kAlternate, unread),
                      Listening(kTraps), Listening(kPanel)},
                     {snmp, {Request(30, 900)}});
    };
    const YieldCase cases[] = {
        {"a manager waits: an unread connection of its port goes",
         geometry(unread, busy, {Request(30, 900), Request(5)}),
         {0, kSnmp}},
        {"or one of another port that keeps another slot",
         Ports({Serving(kSnmp, busy), Serving(kAlternate, unread), Serving(kAlternate, busy),
                Listening(kTraps), Listening(kPanel)},
               {{Request(5)}, {Request(30, 900)}}),
         {1, kSnmp}},
        {"but not the only slot of its port", geometry(busy, busy, {Request(5)}), {}},
        {"only windows wait: it keeps its slot until the stall time",
         geometry(unread, busy, {Request(kTurnTicks + 10, 900)}),
         {}},
        {"a manager's request not yet whole: kept",
         geometry(unread, busy, {Request(5, 20, false)}),
         {}},
        {"not unread long enough",
         geometry(stalled(kUnreadTicks + 4, kUnreadTicks - 1), busy, {Request(5)}),
         {}},
        {"a reader that took again after its first answers keeps it",
         geometry(stalled(kUnreadTicks + kFirstTakeTicks + 1, kUnreadTicks), busy, {Request(5)}),
         {}},
        {"answers it has taken wait for no one: kept",
         geometry(Spoke(kUnreadTicks + 5, kUnreadTicks, true), busy, {Request(5)}),
         {}},
    };
    ExpectYields(cases);
    // Its slot, given up for the queue, goes to the manager; a reader's freed slot still goes in
    // turn to the window that has waited.
    Port snmp = geometry(busy, busy, {Request(kTurnTicks + 10, 900), Request(5)}).ports[kSnmp];
    EXPECT_EQ(NextWaiting(snmp, false), 1u);
    EXPECT_EQ(NextWaiting(snmp), 0u);
}

// A connection that has stayed kSettledTicks there is settled: a newcomer takes the place of the
// newest unsettled connection first, and only among settled ones does the oldest give way.
TEST(TcpSlotPolicyTest, OnTheTrapPortANewcomerTakesTheNewestUnsettledPlace) {
    const ULONG settled = kSettledTicks;
    struct Case {
        const char* what;
        std::vector<ULONG> ages;  // of the trap port's connections, in slots 2 on
        bool waits;
        size_t gives;  // the slot that gives way
    } const cases[] = {
        {"none waits", {60, 900, 400}, false, kNone},
        {"the newest unsettled, the settled central system kept",
         {settled + 600, 80, 120},
         true,
         3},
        {"of two strangers churning, the newer", {settled + 5, 250, 60}, true, 4},
        {"with none unsettled, the oldest settled",
         {settled, settled + 900, settled + 40},
         true,
         3},
        {"an unsettled one too young to give way yet is waited for",
         {settled + 600, 20, 120},
         true,
         kNone},
    };
    // A stranger whose client closed is ending by itself: the settled central system keeps its
    // place meanwhile.
    Snapshot ending = Ports({Serving(kSnmp, Spoke(10, 0)), Serving(kAlternate, Spoke(10, 0)),
                             Serving(kTraps, Silent(settled + 600)), Serving(kTraps, Silent(90))},
                            {{}, {}, {Nothing(5)}});
    ending.slots[3].connected = false;
    EXPECT_EQ(Yielding(ending).slot, kNone);
    // Nor while a stranger just accepted has not begun to be served.
    Snapshot accepted = ending;
    accepted.slots[3].connected = true;
    accepted.slots[3].hasServed = false;
    EXPECT_EQ(Yielding(accepted).slot, kNone);
    for (const Case& c : cases) {
        Snapshot s =
            Ports({Serving(kSnmp, Spoke(10, 0)), Serving(kAlternate, Spoke(10, 0))},
                  {{}, {}, c.waits ? std::vector<Waiting>{Nothing(5)} : std::vector<Waiting>{}});
        for (ULONG age : c.ages) {
            s.slots[s.slotCount++] = Serving(kTraps, Silent(age));
        }
        const Yield y = Yielding(s);
        EXPECT_EQ(y.slot, c.gives) << c.what;
        if (c.gives != kNone) {
            EXPECT_EQ(y.port, kTraps) << c.what;
        }
    }
}

TEST(TcpSlotPolicyTest, AClientThatTakesNothingForTheStuckTimeIsCutOnAPortOfRequests) {
    Served s = Spoke(9000, kStuckTicks, true);
    s.backlog = true;
    EXPECT_TRUE(ClientStuck(PortKind::kRequests, s));
    EXPECT_FALSE(ClientStuck(PortKind::kReceivesOnly, s)) << "the trap port keeps it";
    EXPECT_FALSE(ClientStuck(PortKind::kKeeps, s)) << "the remote panel keeps it";
    s.quiet = kStuckTicks - 1;
    EXPECT_FALSE(ClientStuck(PortKind::kRequests, s)) << "not yet";
    s.quiet = kStuckTicks;
    s.backlog = false;
    EXPECT_FALSE(ClientStuck(PortKind::kRequests, s)) << "a lone answer's acknowledgement";
}

TEST(TcpSlotPolicyTest, TheLinksConnectionGivesWayByTheSameIdleness) {
    EXPECT_FALSE(LinkGivesWay(0, Spoke(900, 9000, true))) << "none waits";
    EXPECT_TRUE(LinkGivesWay(1, Spoke(900, kStallTicks, true)));
    EXPECT_FALSE(LinkGivesWay(1, Spoke(900, kStallTicks - 1, true)));
    EXPECT_TRUE(LinkGivesWay(1, Spoke(900, kYieldTicks)));
    EXPECT_TRUE(LinkGivesWay(1, Silent(kSilentTicks)));
}

}  // namespace
}  // namespace tcp_slot_policy_test
