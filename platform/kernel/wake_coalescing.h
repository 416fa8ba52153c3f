#pragma once
// While nobody outside has called the kernel for a while, the idle real-time clock serves the
// deadlines of a few ticks in one host wake-up; the threads still read the tick each was due
// at, so only the host's wake-ups move. The window is half a display cycle, so that two tasks of
// one 10-tick period share a wake-up whatever their phases. A line clock (a timer of a period of
// a few ticks that moves a UART's or a CAN network's characters while they wait) sets no wake-up
// of its own: its ticks are caught up, one by one, at the next other deadline's wake-up, or
// after kLineClockWaitTicks at the latest.
//
//   const std::uint64_t wake = CoalescedWakeTick(timeline.begin(), timeline.end(), tickOf,
//   isLineClock);

#include <algorithm>
#include <cstdint>

namespace kernel {

constexpr std::uint64_t kCoalesceTicks = 5;        // deadlines this close share a wake-up
constexpr std::uint64_t kLineClockPeriod = 4;      // the longest period of a line clock
constexpr std::uint64_t kLineClockWaitTicks = 10;  // a line clock waits for another deadline

inline bool IsLineClockPeriod(std::uint64_t reschedule) {
    return reschedule != 0 && reschedule <= kLineClockPeriod;
}

// The tick to wake at for the deadlines [begin, end), in order and not empty.
template <typename It, typename TickOf, typename IsLineClock>
std::uint64_t CoalescedWakeTick(It begin, It end, TickOf tickOf, IsLineClock isLineClock) {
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
        until = std::max(until, tickOf(*it));
    }
    return until;
}

}  // namespace kernel
