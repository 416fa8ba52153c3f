#include "platform/net/connection_pace.h"

namespace net {

void ConnectionPace::Sent(uint64_t octets, ULONG now) {
    if (octets == 0) {
        return;
    }
    if (Outstanding() == 0) {
        since_ = now;  // the peer had everything: its wait starts now
        progressed_ = taken_;
    }
    sent_ += octets;
}

void ConnectionPace::Took(uint64_t total, ULONG now) {
    if (total > sent_) {
        total = sent_;  // a report can only be of what was sent
    }
    if (total > taken_) {
        taken_ = total;
        if (taken_ - progressed_ >= kProgressOctets || taken_ == sent_) {
            progressed_ = taken_;
            since_ = now;
        }
    }
}

void ConnectionPace::PeerWindow(uint64_t shortfall, ULONG now) {
    held_ = shortfall;
    if (shortfall >= heldAtProgress_) {
        heldAtProgress_ = shortfall;
        return;
    }
    if (heldAtProgress_ - shortfall >= kProgressOctets || shortfall == 0) {
        heldAtProgress_ = shortfall;
        since_ = now;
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
