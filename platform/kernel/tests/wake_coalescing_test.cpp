// The idle real-time clock's wake-ups: deadlines a few ticks apart share one; a line clock's
// ticks wait for the next other deadline.

#include "platform/kernel/wake_coalescing.h"

#include <gtest/gtest.h>

#include <vector>

namespace wake_coalescing_test {
namespace {

struct Due {
    std::uint64_t tick;
    bool lineClock;
    std::uint64_t period = 0;  // a periodic timer's
    bool firstExpiry = false;  // a timer's first since its activation
};

std::uint64_t Wake(const std::vector<Due>& due) {
    return kernel::CoalescedWakeTick(
        due.begin(), due.end(), [](const Due& d) { return d.tick; },
        [](const Due& d) { return d.lineClock; }, [](const Due& d) { return d.period; },
        [](const Due& d) { return d.firstExpiry; });
}

TEST(WakeCoalescing, DeadlinesShareAWakeUpOnlyWithinTheWindow) {
    struct Case {
        const char* name;
        std::vector<Due> due;
        std::uint64_t wake;
    };
    const Case cases[] = {
        {"one deadline", {{100, false}}, 100},
        {"two within the window", {{100, false}, {103, false}}, 103},
        {"the window's last tick", {{100, false}, {115, false}, {116, false}}, 115},
        {"sixteen ticks apart", {{100, false}, {116, false}}, 100},
        {"a display cycle and the next", {{100, false}, {110, false}}, 110},
        {"two tasks of one period at opposite phases",
         {{100, false}, {105, false}, {110, false}, {115, false}},
         115},
        {"a cluster", {{96, false}, {100, false}, {101, false}, {106, false}}, 106},
        {"a line clock after the first", {{100, false}, {101, true}, {116, false}}, 101},
        {"a line clock waits for the next deadline",
         {{101, true}, {107, false}, {110, false}},
         110},
        {"a deadline close behind it", {{101, true}, {102, false}, {118, false}}, 102},
        {"a line clock alone waits ten ticks", {{101, true}}, 111},
        {"and takes what is close to them", {{101, true}, {114, false}, {130, false}}, 114},
        {"two line clocks", {{101, true}, {102, true}, {105, false}}, 105},
        // A periodic timer has one expiry on the timeline; its next ones count too.
        {"the display's timer and its next expiry", {{100, false, 10}, {125, false}}, 110},
        // Two timers of the display's period three ticks apart: two cycles of each a wake-up.
        {"two timers of one period", {{100, false, 10}, {103, false, 10}}, 113},
        {"a period longer than the window", {{100, false, 20}, {103, false}}, 103},
        {"a short period's last expiry in the window", {{100, false, 3}}, 115},
        {"a line clock's period does not", {{101, true, 2}, {104, false}}, 104},
        // A task's first tick is served on time; what comes before it waits for it at most.
        {"a first expiry first", {{100, false, 0, true}, {105, false, 10}}, 100},
        {"a first expiry behind the window's start",
         {{100, false, 10}, {104, false, 200, true}, {112, false}},
         104},
        {"a first expiry past the window", {{100, false}, {116, false, 0, true}}, 100},
        {"a line clock waits for a first expiry", {{101, true}, {105, false, 200, true}}, 105},
        {"a line clock's own first tick does not count",
         {{101, true, 2, true}, {107, false}, {110, false}},
         110},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Wake(c.due), c.wake) << c.name;
    }
}

TEST(WakeCoalescing, OnlyShortPeriodicTimersAreLineClocks) {
    EXPECT_FALSE(kernel::IsLineClockPeriod(0));  // a one-shot timer
    EXPECT_TRUE(kernel::IsLineClockPeriod(1));
    EXPECT_TRUE(kernel::IsLineClockPeriod(4));
    EXPECT_FALSE(kernel::IsLineClockPeriod(5));   // half a display cycle
    EXPECT_FALSE(kernel::IsLineClockPeriod(10));  // the display's cycle
}

}  // namespace
}  // namespace wake_coalescing_test
