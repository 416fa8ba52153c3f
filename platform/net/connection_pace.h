#pragma once
// How the peer of a TCP connection takes what is sent to it: reading, stalled or gone. Progress
// is what the peer acknowledges, as on any network: the host's side of the wire acknowledges only
// what its small buffers hold for the client, so the peer's acknowledgements follow what the
// client takes. A connection with nothing outstanding is reading; one with octets outstanding is
// stalled once its peer has taken nothing for the asker's stall time since it last took, or since
// the octets began to wait when it had taken everything before. Taking is passing at least
// kProgressOctets on to its client since the last progress (what the peer acknowledges less what
// its window says it holds unread), or everything outstanding while it holds less than that: a
// sender fills the last octets of a peer's shut window only when its own timer probes it, and a
// peer's buffers take answers its client never reads; neither is a sign of a reader. The slot rule,
// the wait for a held answer and the choice between an orderly close and a reset all ask the same
// value, each with its own stall time. Ticks are the kernel's.

#include <cstdint>

#include "platform/kernel/tx_api.h"

namespace net {

// A peer that has taken nothing for this long while octets wait for it reads nothing: an answer
// held for it is dropped and its connection's close is a reset.
inline constexpr ULONG kCloseStallTicks = 3000;
// Octets a peer takes that make progress (fewer do once they are everything outstanding).
inline constexpr uint64_t kProgressOctets = 512;

class ConnectionPace {
public:
    enum class State : uint8_t { kReading, kStalled, kGone };

    ConnectionPace() = default;
    explicit ConnectionPace(ULONG now) : since_(now) {}

    // Octets handed to the connection.
    void Sent(uint64_t octets, ULONG now);
    // The peer has taken `total` octets since the connection began: progress when it grows (a
    // smaller total, a late report, changes nothing).
    void Took(uint64_t total, ULONG now);
    // The peer acknowledged `octets` more.
    void Acknowledged(uint64_t octets, ULONG now) { Took(taken_ + octets, now); }
    // The peer's window falls `shortfall` octets short of the widest it offered: octets it
    // acknowledged and holds unread. A window that opens again by kProgressOctets, or opens
    // wholly, is progress: its client reads what the peer holds; so is one that shows
    // kProgressOctets passed on since the last progress, opened a little at a time.
    void PeerWindow(uint64_t shortfall, ULONG now);
    // The peer reset or closed the connection.
    void Ended() { gone_ = true; }
    // The same pace on a clock `offset` ticks ahead.
    void Shift(ULONG offset) { since_ += offset; }

    State At(ULONG now, ULONG stallTicks) const;
    // Ticks since the peer last took octets (or its client read what it held), or since octets
    // began to wait for it; 0 while nothing waits (see Waits).
    ULONG SinceProgress(ULONG now) const;
    // Ticks since the peer last took octets or its client read what it held (or since octets
    // began to wait for it), also once nothing waits: a client that has just read its last
    // answers is not idle.
    ULONG SinceTaken(ULONG now) const { return now - since_; }
    // Octets sent that the peer has not taken.
    uint64_t Outstanding() const { return sent_ - taken_; }
    // Octets the peer acknowledged and holds unread, by its window.
    uint64_t PeerHolds() const { return held_; }
    // Whether octets wait for the peer's client: outstanding, or held by the peer (a lone
    // segment's worth or more).
    bool Waits() const { return Outstanding() != 0 || held_ >= kProgressOctets; }
    uint64_t Sent() const { return sent_; }
    uint64_t Taken() const { return taken_; }

private:
    uint64_t sent_ = 0;
    uint64_t taken_ = 0;
    // Octets the peer has passed on to its client: taken, less what it holds unread.
    uint64_t Passed() const { return taken_ > held_ ? taken_ - held_ : 0; }

    uint64_t progressed_ = 0;      // passed on at the last progress
    uint64_t held_ = 0;            // what the peer holds unread, by its window
    uint64_t heldAtProgress_ = 0;  // the most it held since the last progress
    ULONG since_ = 0;              // the last progress, or when octets began to wait
    bool gone_ = false;
};

const char* PaceName(ConnectionPace::State state);

}  // namespace net
