#include "comm/tcp/tcp_slot_policy.h"

#include <algorithm>

namespace tcp_policy {

Idleness IdlenessOf(const Served& served) {
    if (!served.spoke) {
        return {served.sinceStart, kSilentTicks};
    }
    if (!served.answersWait) {
        return {served.quiet, kYieldTicks};
    }
    return {served.quiet, NeverRead(served) ? kNeverReadTicks : kStallTicks};
}

namespace {

// Where a waiting connection stands: lower goes first.
struct Rank {
    // 0 a window while windows go first, 1 a lone request, 2 a window, 3 octets, 4 none
    uint8_t group = 4;
    ULONG key = 0;  // within a group: newer (0, 2), else first come
    size_t index = kNone;
    bool operator<(const Rank& other) const {
        if (group != other.group) {
            return group < other.group;
        }
        if (key != other.key) {
            return key < other.key;
        }
        return index < other.index;
    }
};

// A whole request among octets that are more than it: a client's window of requests.
bool Window(const Waiting& w) {
    return w.whole && !w.lone;
}

// Whether a port's windows go before its lone requests: in turn, once one has waited kTurnTicks.
bool WindowsFirst(const Port& port, bool inTurn) {
    if (!inTurn) {
        return false;
    }
    for (size_t i = 0; i < std::min(port.waiting, kQueue); ++i) {
        if (Window(port.queue[i]) && port.queue[i].sinceBrought >= kTurnTicks) {
            return true;
        }
    }
    return false;
}

Rank RankIn(const Waiting& waiting, size_t index, bool windowsFirst) {
    if (Window(waiting)) {
        // The newest window first: one that has waited long is near its wait limit, and beside
        // clients that connect again at once the oldest would be served only at the edge of it
        // while every newcomer queued behind reached its own.
        return {uint8_t(windowsFirst ? 0 : 2), waiting.sinceBrought, index};
    }
    if (waiting.whole) {
        return {1, 0, index};  // a lone request, first come
    }
    return {uint8_t(waiting.octets != 0 ? 3 : 4), 0, index};
}

}  // namespace

size_t NextWaiting(const Port& port, bool inTurn) {
    const size_t queued = std::min(port.waiting, kQueue);
    const bool windowsFirst = WindowsFirst(port, inTurn);
    Rank best;
    for (size_t i = 0; i < queued; ++i) {
        const Rank rank = RankIn(port.queue[i], i, windowsFirst);
        if (best.index == kNone || rank < best) {
            best = rank;
        }
    }
    return best.index;
}

bool WaitEnded(const Port& port, const Waiting& waiting) {
    return port.waitLimit && waiting.octets != 0 && waiting.sinceBrought >= kWaitLimitTicks;
}

ULONG NextWaitEnd(const Port& port) {
    ULONG due = TX_WAIT_FOREVER;
    if (!port.waitLimit) {
        return due;
    }
    for (size_t i = 0; i < std::min(port.waiting, kQueue); ++i) {
        const Waiting& w = port.queue[i];
        if (w.octets != 0) {
            due = std::min(
                due, w.sinceBrought >= kWaitLimitTicks ? 0 : kWaitLimitTicks - w.sinceBrought);
        }
    }
    return due;
}

namespace {

size_t Count(const Snapshot& s, size_t port, SlotState state) {
    size_t n = 0;
    for (size_t i = 0; i < s.slotCount; ++i) {
        n += s.slots[i].state == state && s.slots[i].port == port ? 1 : 0;
    }
    return n;
}

bool SlotOnItsWay(const Snapshot& s, size_t port) {
    for (size_t i = 0; i < s.slotCount; ++i) {
        const Slot& slot = s.slots[i];
        if (slot.state == SlotState::kServing && !slot.connected && slot.givenTo == port) {
            return true;
        }
    }
    return false;
}

}  // namespace

size_t SlotsOf(const Snapshot& s, size_t port) {
    return Count(s, port, SlotState::kListening) + Count(s, port, SlotState::kServing);
}

bool Lacks(const Snapshot& s, size_t port, bool busy) {
    return Count(s, port, SlotState::kListening) == 0 && !SlotOnItsWay(s, port) &&
           (Count(s, port, SlotState::kServing) != 0) == busy &&
           (!busy || s.ports[port].waiting != 0);
}

bool AnyLacks(const Snapshot& s) {
    for (size_t i = 0; i < s.portCount; ++i) {
        if (Lacks(s, i, false) || Lacks(s, i, true)) {
            return true;
        }
    }
    return false;
}

Turn InTurn(const Snapshot& s, bool busy) {
    Turn turn;
    uint8_t group[kSlots];
    for (size_t k = 0; k < s.portCount; ++k) {
        const size_t i = busy ? (s.nextPort + k) % s.portCount : k;
        // Only a port that lacks a slot is ranked, by the group of the connection it would take
        // next (age counts within a port, not between ports); the others keep their turn.
        const size_t next = busy && Lacks(s, i, true) ? NextWaiting(s.ports[i], false) : kNone;
        group[i] = next != kNone ? RankIn(s.ports[i].queue[next], 0, false).group : Rank{}.group;
        turn.index[turn.count++] = i;
    }
    std::stable_sort(turn.index, turn.index + turn.count,
                     [&group](size_t a, size_t b) { return group[a] < group[b]; });
    return turn;
}

namespace {

// A serving connection that may be asked to give its slot up, whatever its idleness.
bool Askable(const Snapshot& s, size_t slot) {
    const Slot& c = s.slots[slot];
    return c.state == SlotState::kServing && c.connected && c.interruptible && c.hasServed &&
           s.ports[c.port].kind != PortKind::kKeeps;
}

// Whether the connection a port takes next brought one request and nothing more.
bool LoneNext(const Port& port) {
    const size_t next = NextWaiting(port, false);
    return next != kNone && port.queue[next].lone;
}

}  // namespace

bool MayYield(const Snapshot& s, size_t slot) {
    return Askable(s, slot) && IdlenessOf(s.slots[slot].served).Left() == 0;
}

bool NeverRead(const Served& served) {
    return served.quiet <= served.sinceStart && served.sinceStart - served.quiet <= kFirstTakeTicks;
}

bool Unread(const Served& served) {
    return served.spoke && served.backlog && served.quiet >= kUnreadTicks && NeverRead(served);
}

size_t GivesWayTo(const Snapshot& s, size_t slot) {
    const Slot& c = s.slots[slot];
    // A connection that is its port's last slot does not give it up for another port that has
    // one (its own would take it back); a port with no slot at all takes any.
    const bool keepsAnother = SlotsOf(s, c.port) > 1;
    for (const bool busy : {false, true}) {
        const Turn turn = InTurn(s, busy);
        for (size_t k = 0; k < turn.count; ++k) {
            const size_t port = turn.index[k];
            if (Lacks(s, port, busy) && (!busy || keepsAnother || port == c.port)) {
                return port;
            }
        }
    }
    return kNone;
}

size_t GivesWayToNewcomer(const Snapshot& s, size_t slot) {
    const Slot& c = s.slots[slot];
    if (!Lacks(s, c.port, true)) {
        return kNone;
    }
    // The newest unsettled connection there, or, with none, the oldest settled one: one busy
    // for a moment (a trap on its way) is waited for, never passed over for another, and so is
    // one already ending by itself (its slot comes free anyway) or one just accepted.
    const auto ageOf = [&s](size_t i) {
        return s.slots[i].hasServed ? s.slots[i].served.sinceStart : 0;
    };
    size_t chosen = kNone;
    for (size_t i = 0; i < s.slotCount; ++i) {
        const Slot& o = s.slots[i];
        if (o.port != c.port || o.state != SlotState::kServing) {
            continue;
        }
        if (chosen == kNone) {
            chosen = i;
            continue;
        }
        const ULONG age = ageOf(i);
        const ULONG best = ageOf(chosen);
        const bool fresh = age < kSettledTicks;
        const bool bestFresh = best < kSettledTicks;
        const bool before = fresh != bestFresh ? fresh : fresh ? age < best : age > best;
        if (before) {
            chosen = i;
        }
    }
    return chosen == slot ? c.port : kNone;
}

Yield Yielding(const Snapshot& s) {
    Yield chosen;
    bool chosenOrphans = false;
    ULONG longest = 0;
    for (size_t i = 0; i < s.slotCount; ++i) {
        const Slot& slot = s.slots[i];
        const bool requests = Askable(s, i) && s.ports[slot.port].kind == PortKind::kRequests;
        const bool early = requests && !MayYield(s, i) && Unread(slot.served);
        if (!MayYield(s, i) && !early) {
            continue;
        }
        const size_t to = s.ports[slot.port].kind == PortKind::kReceivesOnly
                              ? GivesWayToNewcomer(s, i)
                              : GivesWayTo(s, i);
        if (to == kNone || (early && !LoneNext(s.ports[to]))) {
            continue;
        }
        const bool orphans = SlotsOf(s, slot.port) == 1 && to != slot.port;
        const ULONG idle = IdlenessOf(slot.served).idle;
        if (chosen.slot == kNone || (chosenOrphans && !orphans) ||
            (orphans == chosenOrphans && idle > longest)) {
            chosen = {i, to};
            chosenOrphans = orphans;
            longest = idle;
        }
    }
    return chosen;
}

bool ClientStuck(PortKind kind, const Served& served) {
    return kind == PortKind::kRequests && served.backlog && served.quiet >= kStuckTicks;
}

bool LinkGivesWay(size_t waiting, const Served& served) {
    return waiting != 0 && IdlenessOf(served).Left() == 0;
}

}  // namespace tcp_policy
