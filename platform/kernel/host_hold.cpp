#include "platform/kernel/host_hold.h"

#include <algorithm>

namespace kernel {

bool HostHold::MayHaveHeld(TimePoint now, TimePoint due) const {
    return now - std::max(due, mark_) >= kThreshold;
}

HostHold::Duration HostHold::Look(TimePoint now, TimePoint due, Duration cpu) {
    const Duration window = now - std::max(due, mark_);
    const Duration ran = cpu - mark_cpu_;
    Mark(now, cpu);
    // A CPU clock never goes back; one that seems to (another clock since the mark) proves
    // nothing.
    const Duration held = ran < Duration{0} ? Duration{0} : window - ran;
    return held < kThreshold ? Duration{0} : held;
}

}  // namespace kernel
