#include "platform/net/connection_pace.h"

#include <algorithm>

namespace net {

void ConnectionPace::Sent(uint64_t octets, ULONG now) {
    if (octets == 0) {
        return;
    }
    if (Outstanding() == 0) {
        since_ = now;  // the peer had everything: its wait starts now
        progressed_ = Passed();
    }
    sent_ += octets;
}

void ConnectionPace::Took(uint64_t total, ULONG now) {
    if (total > sent_) {
        total = sent_;  // a report can only be of what was sent
    }
    if (total > taken_) {
        taken_ = total;
        // What the peer only holds is not progress: the last octets of its window filled by a
        // probe, or answers its buffers take while its client reads none.
        const uint64_t passed = Passed();
        if ((passed > progressed_ && passed - progressed_ >= kProgressOctets) ||
            (taken_ == sent_ && held_ < kProgressOctets)) {
            progressed_ = passed;
            since_ = now;
        }
    }
}

void ConnectionPace::PeerWindow(uint64_t shortfall, ULONG now) {
    held_ = shortfall;
    // What the peer passed on since the last progress counts however its window told it: a
    // client's reads told a few at a time, with the octets sent into each small opening taken
    // between them, open the window by less than they read.
    const uint64_t passed = Passed();
    const bool passedOn = passed > progressed_ && passed - progressed_ >= kProgressOctets;
    const bool opened = shortfall < heldAtProgress_ &&
                        (heldAtProgress_ - shortfall >= kProgressOctets || shortfall == 0);
    if (passedOn || opened) {
        heldAtProgress_ = shortfall;
        progressed_ = std::max(progressed_, passed);
        since_ = now;
    } else {
        heldAtProgress_ = std::max(heldAtProgress_, shortfall);
    }
}

ConnectionPace::State ConnectionPace::At(ULONG now, ULONG stallTicks) const {
    if (gone_) {
        return State::kGone;
    }
    return SinceProgress(now) >= stallTicks && Outstanding() != 0 ? State::kStalled
                                                                  : State::kReading;
}

ULONG ConnectionPace::SinceProgress(ULONG now) const {
    return Waits() ? SinceTaken(now) : 0;
}

const char* PaceName(ConnectionPace::State state) {
    switch (state) {
        case ConnectionPace::State::kReading:
            return "reading";
        case ConnectionPace::State::kStalled:
            return "stalled";
        case ConnectionPace::State::kGone:
            return "gone";
    }
    return "?";
}

}  // namespace net
