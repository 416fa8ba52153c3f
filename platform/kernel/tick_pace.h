#pragma once
// The real-time clock's pace. The ticks follow the host's clock, but a backlog (after the host
// held the process: stopped it, or left it without a CPU) is not delivered at once: ticks up to
// kSlackTicks past the first deadline not yet served come at once, as after any late wake-up;
// the rest come at kRate times the host's pace until the ticks have caught up again. No time is
// left out: the clock only goes faster than the host's for a while.
//
//   TickPace pace;
//   pace.Reset(now);                                   // at start: caught up
//   const TimePoint reach = pace.Reach(now, late_from);  // what the ticks may reach now
//   pace.Look(now, reach);                             // taken as the clock's position

#include <chrono>
#include <cstdint>

namespace kernel {

class TickPace {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::uint64_t kSlackTicks = 5;
    static constexpr int kRate = 4;

    void Reset(TimePoint now) {
        reached_ = now;
        looked_ = now;
    }

    // The host time the ticks may reach at `now`. late_from: kSlackTicks past the first deadline
    // not yet served (TimePoint::max() without one). Never before the last position taken.
    TimePoint Reach(TimePoint now, TimePoint late_from) const;

    // Takes `reach` (from Reach at `now`) as the clock's position.
    void Look(TimePoint now, TimePoint reach) {
        reached_ = reach;
        looked_ = now;
    }

    // The last look left the ticks behind the host's clock: deadlines are delivered one at a time.
    bool Behind() const { return reached_ < looked_; }

    // The earliest host time at which the ticks may reach `due` (a tick's host time).
    TimePoint WakeFor(TimePoint due) const;

    // The host's clock jumped `held` on (tests: as if the host had held the process so long).
    void Shift(std::chrono::nanoseconds held) {
        reached_ -= held;
        looked_ -= held;
    }

private:
    TimePoint reached_{};
    TimePoint looked_{};
};

}  // namespace kernel
