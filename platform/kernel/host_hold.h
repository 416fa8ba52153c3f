#pragma once
// Real-time clock: the time the host held the process (stopped it, or left it waiting for a CPU
// on a busy machine) while ticks were due. The clock leaves that time out, so that the ticks,
// and the watchdog that counts them, go on from where the process stopped running, at a pace
// its threads keep, instead of arriving all at once.
//
// Time the process ran (its CPU time) or waited by its own choice (the idle clock asleep before
// its deadline) is never held time. A pause below the threshold is the host's ordinary delay and
// stays in.

#include <chrono>

namespace kernel {

class HostHold {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    static constexpr Duration kThreshold = std::chrono::milliseconds(100);

    // From `now` on, with `cpu` the CPU time the firmware's host threads have had so far. Only
    // while no tick is due: a look counts a hold from the mark on at the earliest.
    void Mark(TimePoint now, Duration cpu) {
        mark_ = now;
        mark_cpu_ = cpu;
    }
    // Whether a mark is due: none for a threshold's time (one read of the CPU clock at most per
    // threshold; an older mark only makes a hold look shorter).
    bool MarkDue(TimePoint now) const { return now - mark_ >= kThreshold; }
    // Whether ticks due since `due` (the first deadline not yet served, or the idle clock's own
    // later wake-up) may have waited for a hold: worth reading the CPU clock.
    bool MayHaveHeld(TimePoint now, TimePoint due) const;
    // The time held since `due` (or since the mark, if later): the wall time that went by less
    // the CPU time the process had; zero below the threshold. Marks `now`.
    Duration Look(TimePoint now, TimePoint due, Duration cpu);
    // Tests: the host's clock jumps `held` on (every time recorded moves back by as much).
    void Shift(Duration held) { mark_ -= held; }

private:
    TimePoint mark_{};
    Duration mark_cpu_{0};
};

}  // namespace kernel
