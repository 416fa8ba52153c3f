// lwIP's timers on the kernel's idle chore: the chore runs what is due and says when the next
// timer is; once it has, lwIP's own thread sleeps through the chore's lease instead of waking
// every second for timers that the chore serves.

#include "platform/net/stack_core.h"

#include <gtest/gtest.h>

#include <chrono>

extern "C" {
#include "lwip/opt.h"
#include "lwip/timeouts.h"
}

namespace stack_core_test {
namespace {

TEST(StackTimers, TheChoreServesLwipsTimersAndLwipsThreadSleepsOn) {
    net::StartStack();
    // The call's own time lies between the two readings, however long the host took.
    const auto before = std::chrono::steady_clock::now();
    const auto next = net::ServeTimers();
    const auto after = std::chrono::steady_clock::now();
    EXPECT_GE(next, before + std::chrono::seconds(1))
        << "the chore comes back for IGMP's and MLD's 100 ms timers";
    EXPECT_LE(next, after + std::chrono::seconds(1) + std::chrono::milliseconds(100))
        << "lwIP's cyclic timers come every second at most";
    net::CoreLock core;
    EXPECT_GE(sys_timeouts_sleeptime(), 5000u) << "lwIP's thread still wakes for the timers";
}

}  // namespace
}  // namespace stack_core_test
