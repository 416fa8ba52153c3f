#pragma once
// While nobody outside has called the kernel for a while, the idle real-time clock serves the
// deadlines of a few ticks in one host wake-up; the threads still read the tick each was due
// at, so only the host's wake-ups move. The window is a display cycle and a half: two cycles of
// tasks of a 10-tick period share a wake-up whatever their phases, five wake-ups a second
// instead of ten, and a deadline is served 150 ms late at most. A timer's first expiry after its
// activation (a task's first tick, a one-shot) starts something the host may be waiting for: it
// is served on time, and the deadlines before it wait for it at most. A line clock (a timer of a
// period of a few ticks that moves a UART's or a CAN network's characters while they wait) sets
// no wake-up of its own: its ticks are caught up, one by one, at the next other deadline's
// wake-up, or after kLineClockWaitTicks at the latest.
//
//   const std::uint64_t wake = CoalescedWakeTick(timeline.begin(), timeline.end(), tickOf,
//   isLineClock, periodOf, isFirstExpiry);

#include <algorithm>
#include <cstdint>

namespace kernel {

constexpr std::uint64_t kCoalesceTicks = 15;       // deadlines this close share a wake-up
constexpr std::uint64_t kLineClockPeriod = 4;      // the longest period of a line clock
constexpr std::uint64_t kLineClockWaitTicks = 10;  // a line clock waits for another deadline

inline bool IsLineClockPeriod(std::uint64_t reschedule) {
    return reschedule != 0 && reschedule <= kLineClockPeriod;
}

// The tick to wake at for the deadlines [begin, end), in order and not empty. A periodic
// timer's later expiries in the window count too (periodOf: 0 for any other deadline);
// isFirstExpiry: a timer's first expiry since its activation, which ends the window.
template <typename It, typename TickOf, typename IsLineClock, typename PeriodOf,
          typename IsFirstExpiry>
std::uint64_t CoalescedWakeTick(It begin, It end, TickOf tickOf, IsLineClock isLineClock,
                                PeriodOf periodOf, IsFirstExpiry isFirstExpiry) {
    const std::uint64_t first = tickOf(*begin);
    std::uint64_t start = first + kLineClockWaitTicks;
    for (It it = begin; it != end && tickOf(*it) < start; ++it) {
        if (!isLineClock(*it)) {
            start = tickOf(*it);
            break;
        }
    }
    const std::uint64_t last = start + kCoalesceTicks;
    std::uint64_t until = start;
    for (It it = begin; it != end && tickOf(*it) <= last; ++it) {
        std::uint64_t tick = tickOf(*it);
        if (!isLineClock(*it) && isFirstExpiry(*it)) {
            return tick;  // on time: nothing later is waited for
        }
        const std::uint64_t period = isLineClock(*it) ? 0 : periodOf(*it);
        if (period != 0) {
            tick += (last - tick) / period * period;
        }
        until = std::max(until, tick);
    }
    return until;
}

}  // namespace kernel
