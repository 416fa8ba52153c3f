/*
 * Reach lets the ticks run kRate times faster than host time since the last Look, capped by now
 * and late_from; WakeFor inverts that pace for one deadline.
 */
#include "platform/kernel/tick_pace.h"

#include <algorithm>

namespace kernel {

TickPace::TimePoint TickPace::Reach(TimePoint now, TimePoint late_from) const {
    if (now <= looked_) {
        return reached_;
    }
    const TimePoint paced = reached_ + kRate * (now - looked_);
    return std::max(reached_, std::min({now, paced, late_from}));
}

TickPace::TimePoint TickPace::WakeFor(TimePoint due) const {
    if (!Behind() || due <= reached_) {
        return due;
    }
    return std::max(due, looked_ + (due - reached_) / kRate);
}

}  // namespace kernel
