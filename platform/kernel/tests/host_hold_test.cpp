// The real-time clock and a host that holds the process: the held time is left out of the ticks
// (no burst of ticks after it, no watchdog bite), while the process's own run still counts.

#include "platform/kernel/host_hold.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/kernel/tests/kernel_fixture.h"

namespace host_hold_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = kernel::HostHold::TimePoint;

struct LookCase {
    const char* label;
    milliseconds mark;  // the last mark, from a common start
    milliseconds due;   // the first tick due
    milliseconds now;
    milliseconds ran;  // CPU time since the mark
    milliseconds held;
};

class HostHoldLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(HostHoldLook, CountsWallTimeNeitherRunNorIdle) {
    const LookCase& c = GetParam();
    const TimePoint start{seconds(100)};
    kernel::HostHold hold;
    hold.Mark(start + c.mark, seconds(7));
    // The cheap look first: it never passes over a hold.
    EXPECT_TRUE(hold.MayHaveHeld(start + c.now, start + c.due) || c.held.count() == 0);
    EXPECT_EQ(hold.Look(start + c.now, start + c.due, seconds(7) + c.ran), c.held);
}

INSTANTIATE_TEST_SUITE_P(Kernel, HostHoldLook,
                         ::testing::Values(LookCase{"stopped", 0ms, 0ms, 5s, 0ms, 5s},
                                           LookCase{"ran_all_along", 0ms, 0ms, 5s, 5s, 0ms},
                                           LookCase{"starved", 0ms, 0ms, 1s, 300ms, 700ms},
                                           LookCase{"idle_until_due", 0ms, 4s, 5s, 0ms, 1s},
                                           LookCase{"ran_before_due", 0ms, 4s, 5s, 2s, 0ms},
                                           LookCase{"marked_after_due", 3s, 0ms, 5s, 0ms, 2s},
                                           LookCase{"ordinary_delay", 0ms, 0ms, 99ms, 0ms, 0ms},
                                           LookCase{"at_threshold", 0ms, 0ms, 100ms, 0ms, 100ms},
                                           LookCase{"cpu_clock_back", 0ms, 0ms, 5s, -1s, 0ms}),
                         [](const auto& info) { return std::string(info.param.label); });

// A look marks its time: the next one counts from there, not twice the same hold.
TEST(HostHold, ALookCountsAHoldOnce) {
    const TimePoint start{seconds(100)};
    kernel::HostHold hold;
    hold.Mark(start, seconds(0));
    EXPECT_EQ(hold.Look(start + seconds(5), start, seconds(0)), seconds(5));
    EXPECT_FALSE(hold.MayHaveHeld(start + seconds(5) + milliseconds(10), start));
    EXPECT_EQ(hold.Look(start + seconds(6), start, milliseconds(900)), milliseconds(100));
}

// A small board on the real-time clock: a watchdog (a one-shot timer that bites when not
// re-armed within kDogTicks), its kicker, and a cycle on a periodic timer that reads the tick
// of every cycle, as the display task does.
struct Board {
    static constexpr ULONG kDogTicks = 60;
    static constexpr ULONG kKickEvery = 10;
    static constexpr ULONG kPeriod = 10;
    static constexpr size_t kCycles = 14;
    static constexpr size_t kEventAt = 5;  // the cycle of the hold, or of the hog's start

    enum class Event { kHoldInThread, kHoldFromOutside, kHoldInChore, kHog };

    static inline Event event;
    static inline bool bitten;
    static inline ULONG bitten_at;
    static inline std::vector<ULONG> cycles;
    static inline ULONG outside_before, outside_after;  // read from outside around the hold
    static inline std::uint64_t ticks_at_end;
    static inline std::promise<void> reached;
    static inline std::atomic<bool> hold_in_chore;
    static inline TX_TIMER dog, period;
    static inline TX_EVENT_FLAGS_GROUP flags;
    static inline TX_THREAD kicker, cycler, hog;
    static inline unsigned char stacks[3][2048];

    static void Bite(ULONG_PTR) {
        bitten = true;
        bitten_at = tx_time_get();
        kernel::Kernel::Current()->Stop();
    }

    static void Kick(ULONG_PTR) {
        for (;;) {
            tx_timer_deactivate(&dog);
            tx_timer_change(&dog, kDogTicks, 0);
            tx_timer_activate(&dog);
            tx_thread_sleep(kKickEvery);
        }
    }

    static void Cycle(ULONG_PTR) {
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&flags, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            if (cycles.size() == kCycles) {
                continue;  // stopping
            }
            cycles.push_back(tx_time_get());
            if (cycles.size() == kEventAt) {
                switch (event) {
                    case Event::kHoldInThread:
                        kernel::SimulateHostHold(seconds(5));
                        break;
                    case Event::kHoldFromOutside:
                        reached.set_value();
                        break;
                    case Event::kHoldInChore:
                        hold_in_chore = true;
                        break;
                    case Event::kHog:
                        tx_thread_resume(&hog);
                        break;
                }
            }
            if (cycles.size() == kCycles) {
                kernel::Kernel::Current()->Stop();
            }
        }
    }

    // Keeps the CPU without a kernel call for twice the watchdog's time, then polls the clock
    // for a while (a thread's kernel calls move the clock on once its run has lasted 5 ms).
    static void Hog(ULONG_PTR) {
        const auto cpu = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        const auto tick = std::chrono::duration<double, std::milli>(
            10.0 / kernel::Kernel::Current()->time_scale());
        const auto start = cpu();
        while (cpu() - start < 2 * kDogTicks * tick) {
        }
        while (cpu() - start < 2 * kDogTicks * tick + milliseconds(20)) {
            tx_time_get();
        }
        tx_thread_sleep(TX_WAIT_FOREVER);
    }

    // The clock's host thread held while it runs the helpers' chore outside the kernel.
    static std::chrono::steady_clock::time_point Chore() {
        if (hold_in_chore.exchange(false)) {
            kernel::SimulateHostHold(seconds(5));
        }
        return std::chrono::steady_clock::now() + milliseconds(5);
    }

    static void Define(void*) {
        tx_event_flags_create(&flags, "cycle");
        tx_timer_create(&dog, "dog", Bite, 0, kDogTicks, 0, TX_AUTO_ACTIVATE);
        tx_timer_create(
            &period, "period", [](ULONG_PTR) { tx_event_flags_set(&flags, 1, TX_OR); }, 0, kPeriod,
            kPeriod, TX_AUTO_ACTIVATE);
        tx_thread_create(&kicker, "kicker", Kick, 0, stacks[0], sizeof stacks[0], 2, 2, 0,
                         TX_AUTO_START);
        tx_thread_create(&cycler, "cycler", Cycle, 0, stacks[1], sizeof stacks[1], 3, 3, 0,
                         TX_AUTO_START);
        tx_thread_create(&hog, "hog", Hog, 0, stacks[2], sizeof stacks[2], 1, 1, 0, TX_DONT_START);
    }

    // Boots the board at `scale`, lets `event` happen and runs until the last cycle or a bite.
    static void Run(Event what, double scale) {
        event = what;
        bitten = false;
        bitten_at = 0;
        cycles.clear();
        outside_before = outside_after = 0;
        reached = std::promise<void>();
        hold_in_chore = false;
        kernel::Options options = TestOptions();
        options.clock = kernel::ClockMode::kRealTime;
        options.time_scale = scale;
        kernel::Kernel k(options);
        StopGuard guard(k, seconds(30));
        std::future<void> at_event = reached.get_future();
        kernel::SetIdleChore(what == Event::kHoldInChore ? Chore : nullptr);
        k.Start(Define);
        if (what == Event::kHoldFromOutside) {
            at_event.wait();
            outside_before = tx_time_get();
            kernel::SimulateHostHold(seconds(5));
            outside_after = tx_time_get();
        }
        k.WaitForStop();
        ticks_at_end = kernel::TickCount();
        EXPECT_FALSE(guard.Finish()) << "the board never ended its run";
        kernel::SetIdleChore(nullptr);
    }
};

struct HoldCase {
    const char* label;
    Board::Event event;
};

class HeldBoard : public ::testing::TestWithParam<HoldCase> {};

// Five seconds held (1,000 ticks at 5 ms a tick), in a thread's run, while the kernel idles or
// while its clock runs the helpers' chore:
// the ticks go on from where the process stopped, one cycle at a time, and the watchdog, kicked
// every 10 ticks, never bites. (A loaded host may still make a cycle read its tick some ticks
// late: a pause below the threshold stays in.)
TEST_P(HeldBoard, GoesOnWhereItStoppedWithoutABite) {
    Board::Run(GetParam().event, 2.0);
    EXPECT_FALSE(Board::bitten) << "bitten at tick " << Board::bitten_at;
    ASSERT_EQ(Board::cycles.size(), Board::kCycles);
    for (size_t i = 1; i < Board::cycles.size(); ++i) {
        EXPECT_LE(Board::cycles[i] - Board::cycles[i - 1], 5 * Board::kPeriod) << "cycle " << i;
    }
    EXPECT_LT(Board::cycles.back() - Board::cycles.front(), 300u) << "the held time was counted";
    EXPECT_LT(Board::ticks_at_end, 500u) << "the held time was counted";
    // Read from outside, the count leaves the hold out too, and never goes back.
    EXPECT_GE(Board::outside_after, Board::outside_before);
    EXPECT_LT(Board::outside_after - Board::outside_before, 100u);
}

INSTANTIATE_TEST_SUITE_P(Kernel, HeldBoard,
                         ::testing::Values(HoldCase{"in_a_thread", Board::Event::kHoldInThread},
                                           HoldCase{"from_outside", Board::Event::kHoldFromOutside},
                                           HoldCase{"in_the_idle_chore",
                                                    Board::Event::kHoldInChore}),
                         [](const auto& info) { return std::string(info.param.label); });

// The process's own run is no hold: a thread that keeps the CPU for twice the watchdog's time
// without a kernel call makes it bite, however busy the host.
TEST(HeldBoard, AThreadThatKeepsTheCpuStillMakesTheWatchdogBite) {
    Board::Run(Board::Event::kHog, 10.0);
    EXPECT_TRUE(Board::bitten);
    EXPECT_GE(Board::cycles.size(), Board::kEventAt) << "the hog never ran";
}

}  // namespace
}  // namespace host_hold_test
