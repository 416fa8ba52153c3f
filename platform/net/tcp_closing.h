#pragma once
// The end of a TCP connection the controller lets go: an orderly close or a reset, chosen by how
// its peer takes what was sent (its pace), and the watch of connections closed in order while
// octets are still on their way, until their peers have taken everything or have taken nothing
// for kCloseStallTicks (then a reset). lwIP's TCP slow timer sweeps the watched connections.
//
// A peer never meets an orderly end after something meant for it was dropped: a connection ended
// with requests its socket never read, or whose peer has stalled, is reset. A client the wire
// measures (judged) is closed only once it has itself taken every octet: the wire's buffers,
// which acknowledge for it, drop what they hold when the connection ends, so its close waits
// behind the client's reads rather than behind the wire's acknowledgements. Core lock held
// throughout.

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

// How the peer of a connection takes what is sent to it.
struct PeerPace {
    ConnectionPace pace;
    // A client on the host's side of the Ethernet wire, judged by what the wire measures it
    // read; any other peer is judged by its acknowledgements.
    bool judged = false;
    uint64_t acked = 0;  // octets the stack's peer acknowledged

    // The stack's peer acknowledged `octets` more: progress of a peer judged by its
    // acknowledgements, of a judged client only octets the wire buffers. True when it was
    // progress.
    bool Acknowledged(uint64_t octets, ULONG now);
};

// Ends the connection, whose callbacks the caller has taken back: a reset when its peer has
// stalled or requests went unread; else a close behind everything sent, watched until the peer
// has it. A judged client's connection that its client closed first and that has taken
// everything is reset: a closing handshake would leave the wire's end waiting out twice its
// segment lifetime (the wire ends the client's side in order). Any other peer that has
// everything gets an orderly close.
void EndConnection(struct tcp_pcb* pcb, const PeerPace& peer);

// Resets the connection so that its peer takes the reset, also at a shut window.
void Reset(struct tcp_pcb* pcb);

// The client of a connection being closed has read `total` octets. False when the connection is
// not one being closed.
bool ClosingClientRead(struct tcp_pcb* pcb, uint64_t total, ULONG now);

// At the end of a boot: connections whose close waits for their clients are reset; the others
// are left to lwIP.
void ForgetClosing();

}  // namespace net
