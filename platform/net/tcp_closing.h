#pragma once
// The end of a TCP connection the controller lets go, decided here and nowhere else: an orderly
// close or a reset, chosen by how its peer takes what was sent (its pace, from the peer's own
// acknowledgements), and the watch of connections closed in order while octets are still on their
// way, until their peers have taken everything or have taken nothing for kCloseStallTicks (then
// a reset). The sweep of the watched connections runs with lwIP's TCP slow timer (nx_tcp.cpp).
//
// A peer never meets an orderly end after something meant for it was dropped: a connection ended
// with requests its socket never read, or whose peer has stalled, is reset. The host's side of
// the wire carries the choice out as it is made: a reset as a reset, a close behind every octet.
// Core lock held throughout.

#include <cstdint>

#include "platform/kernel/kernel.h"
#include "platform/net/connection_pace.h"

struct tcp_pcb;

namespace net {

// The kernel's ticks, read without a kernel call: under the core lock a kernel call could switch
// to a thread that wants the lock. (The pace's times are these; the firmware's are rebased.)
inline ULONG PaceNow() {
    return ULONG(kernel::TickCount());
}

// What the peer's window says it holds unread, its shortfall from the widest it offered, goes
// to the pace (core lock held; open or closing). lwIP takes a segment's window before its
// acknowledgement.
void TakeWindow(ConnectionPace& pace, const struct tcp_pcb* pcb, ULONG now);

// Ends the connection, whose callbacks the caller has taken back: a reset when its peer has
// stalled or requests went unread; else a close behind everything sent, watched until the peer
// has it.
void EndConnection(struct tcp_pcb* pcb, const ConnectionPace& pace);

// Resets the connection so that its peer takes the reset, also at a shut window.
void Reset(struct tcp_pcb* pcb);

// With lwIP's slow timer: resets the connections being closed whose peers have stalled, forgets
// those whose peers have everything and those that lwIP has done with.
void SweepClosing(ULONG now);

// Connections closed in order and watched while their peers take what is left.
size_t ClosingConnections();
// Sweeps of the watched connections so far (lwIP's slow timer runs them).
uint64_t ClosingSweeps();

// At the end of a boot: the watched connections are forgotten (lwIP ends them by itself).
void ForgetClosing();

}  // namespace net
