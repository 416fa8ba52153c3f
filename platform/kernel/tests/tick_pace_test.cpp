// The real-time clock after the host held the process: the backlog of ticks comes at a bounded
// pace, one deadline at a time, and the ticks reach the host's clock again; a thread that keeps
// the CPU still makes the watchdog bite.

#include "platform/kernel/tick_pace.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/kernel/tests/kernel_fixture.h"

namespace tick_pace_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = kernel::TickPace::TimePoint;
constexpr auto kNone = TimePoint::max();

struct ReachCase {
    const char* label;
    milliseconds reached;    // the position taken at the last look
    milliseconds looked;     // that look's time
    milliseconds now;        // this look's time
    milliseconds late_from;  // the slack's end past the first deadline (-1: no deadline)
    milliseconds reach;
};

class PaceReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(PaceReach, FollowsTheHostWithinTheSlackAndPacesTheRest) {
    const ReachCase& c = GetParam();
    const TimePoint start{seconds(100)};
    kernel::TickPace pace;
    pace.Look(start + c.looked, start + c.reached);
    const TimePoint late_from = c.late_from < 0ms ? kNone : start + c.late_from;
    EXPECT_EQ(pace.Reach(start + c.now, late_from) - start, c.reach);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, PaceReach,
    ::testing::Values(
        // Caught up: an on-time wake-up, or one late within the slack, reaches the host's clock.
        ReachCase{"on_time", 0ms, 0ms, 1000ms, 1050ms, 1000ms},
        ReachCase{"late_within_slack", 0ms, 0ms, 1040ms, 1050ms, 1040ms},
        ReachCase{"no_deadline", 0ms, 0ms, 5000ms, -1ms, 5000ms},
        // Held past the slack: the slack at once, no more.
        ReachCase{"held_5s", 0ms, 0ms, 5000ms, 60ms, 60ms},
        // Behind: four times the host's pace since the last look, within the host's clock.
        ReachCase{"paced", 60ms, 5000ms, 5100ms, 5050ms, 460ms},
        ReachCase{"paced_within_slack", 60ms, 5000ms, 5100ms, 300ms, 300ms},
        ReachCase{"caught_up", 4900ms, 5000ms, 5100ms, -1ms, 5100ms},
        // A deadline armed earlier than the position never takes the position back.
        ReachCase{"earlier_deadline", 400ms, 5000ms, 5001ms, 100ms, 400ms}),
    [](const auto& info) { return std::string(info.param.label); });

// The idle clock's wake-up for a deadline: its host time when caught up, its paced time behind.
TEST(TickPace, WakesAtTheDeadlinesPacedTime) {
    const TimePoint start{seconds(100)};
    kernel::TickPace pace;
    pace.Reset(start);
    EXPECT_EQ(pace.WakeFor(start + 30ms), start + 30ms);
    EXPECT_FALSE(pace.Behind());
    pace.Look(start + 5000ms, start + 60ms);
    EXPECT_TRUE(pace.Behind());
    EXPECT_EQ(pace.WakeFor(start + 460ms), start + 5100ms);
    EXPECT_EQ(pace.WakeFor(start + 50ms), start + 50ms);
    // A shift of the host's clock is a hold: the pace goes on from the same position.
    pace.Reset(start - 5s);
    pace.Shift(5s);
    EXPECT_EQ(pace.Reach(start - 5s, start - 10s + 60ms), start - 10s + 60ms);
}

// A small board on the real-time clock: a watchdog (a one-shot timer that bites when not re-armed
// within kDogTicks) kicked by a thread of the lowest priority, and a cycle on a periodic timer
// that reads the tick of every cycle, as the display task does, and the host's time.
struct Board {
    static constexpr ULONG kDogTicks = 300;
    static constexpr ULONG kKickEvery = 100;
    static constexpr ULONG kPeriod = 10;
    static constexpr double kScale = 10.0;  // 1 ms a tick
    static constexpr auto kTick = std::chrono::microseconds(1000);
    static constexpr size_t kEventAt = 30;  // the cycle of the hold, or of the hog's start
    static constexpr auto kHeld = seconds(5);
    static constexpr auto kAfter = seconds(8);  // the run after the event, at most

    enum class Event { kHoldInThread, kHoldFromOutside, kHoldInChore, kHog };

    struct Cycle {
        ULONG tick;
        TimePoint at;
    };

    static inline Event event;
    static inline bool bitten;
    static inline ULONG bitten_at;
    static inline std::vector<Cycle> cycles;
    static inline TimePoint started;
    static inline std::atomic<TimePoint> event_at;  // the hold, or the hog's start
    static inline std::promise<void> reached;
    static inline std::atomic<bool> hold_in_chore;
    static inline TX_TIMER dog, period;
    static inline TX_EVENT_FLAGS_GROUP flags;
    static inline TX_THREAD kicker, cycler, hog;
    static inline unsigned char stacks[3][2048];

    // The host's clock in ticks since the start, the hold included once it has happened.
    static std::int64_t HostTicks(TimePoint at) {
        const bool held = event != Event::kHog && event_at.load() != TimePoint{};
        return (at - started + (held ? kHeld : 0s)) / kTick;
    }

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

    static void Hold() {
        event_at = std::chrono::steady_clock::now();
        kernel::SimulateHostHold(kHeld);
    }

    static void RunCycles(ULONG_PTR) {
        for (;;) {
            ULONG actual = 0;
            tx_event_flags_get(&flags, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
            const Cycle cycle{tx_time_get(), std::chrono::steady_clock::now()};
            cycles.push_back(cycle);
            if (cycles.size() == kEventAt) {
                switch (event) {
                    case Event::kHoldInThread:
                        Hold();
                        break;
                    case Event::kHoldFromOutside:
                        reached.set_value();
                        break;
                    case Event::kHoldInChore:
                        hold_in_chore = true;
                        break;
                    case Event::kHog:
                        event_at = cycle.at;
                        tx_thread_resume(&hog);
                        break;
                }
            }
            // Ends a while after the ticks have caught up with the host's clock.
            const TimePoint since = event_at.load();
            if (since != TimePoint{} &&
                (cycle.at - since > kAfter ||
                 HostTicks(cycle.at) - std::int64_t(cycle.tick) < 5 * std::int64_t(kPeriod))) {
                kernel::Kernel::Current()->Stop();
                tx_thread_sleep(TX_WAIT_FOREVER);
            }
        }
    }

    // Keeps the CPU without a kernel call for twice the watchdog's time, then calls the kernel
    // without letting the others run.
    static void Hog(ULONG_PTR) {
        const auto cpu = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
        const auto start = cpu();
        while (cpu() - start < 2 * kDogTicks * kTick) {
        }
        for (;;) {
            tx_time_get();
        }
    }

    // The clock's host thread held while it runs the helpers' chore outside the kernel.
    static TimePoint Chore() {
        if (hold_in_chore.exchange(false)) {
            Hold();
        }
        return std::chrono::steady_clock::now() + milliseconds(5);
    }

    static void Define(void*) {
        tx_event_flags_create(&flags, "cycle");
        tx_timer_create(&dog, "dog", Bite, 0, kDogTicks, 0, TX_AUTO_ACTIVATE);
        tx_timer_create(
            &period, "period", [](ULONG_PTR) { tx_event_flags_set(&flags, 1, TX_OR); }, 0, kPeriod,
            kPeriod, TX_AUTO_ACTIVATE);
        tx_thread_create(&kicker, "kicker", Kick, 0, stacks[0], sizeof stacks[0], 20, 20, 0,
                         TX_AUTO_START);
        tx_thread_create(&cycler, "cycler", RunCycles, 0, stacks[1], sizeof stacks[1], 10, 10, 0,
                         TX_AUTO_START);
        tx_thread_create(&hog, "hog", Hog, 0, stacks[2], sizeof stacks[2], 1, 1, 0, TX_DONT_START);
        started = std::chrono::steady_clock::now();
    }

    // Boots the board, lets `event` happen and runs until the ticks have caught up or a bite.
    static void Run(Event what) {
        event = what;
        bitten = false;
        bitten_at = 0;
        cycles.clear();
        event_at = TimePoint{};
        reached = std::promise<void>();
        hold_in_chore = false;
        kernel::Options options = TestOptions();
        options.clock = kernel::ClockMode::kRealTime;
        options.time_scale = kScale;
        kernel::Kernel k(options);
        StopGuard guard(k, seconds(40));
        std::future<void> at_event = reached.get_future();
        kernel::SetIdleChore(what == Event::kHoldInChore ? Chore : nullptr);
        k.Start(Define);
        if (what == Event::kHoldFromOutside) {
            at_event.wait();
            Hold();
        }
        k.WaitForStop();
        EXPECT_FALSE(guard.Finish()) << "the board never ended its run";
        kernel::SetIdleChore(nullptr);
    }
};

struct HoldCase {
    const char* label;
    Board::Event event;
};

class HeldBoard : public ::testing::TestWithParam<HoldCase> {};

// Five seconds held (5,000 ticks), in a thread's run, from outside while the kernel idles, or
// while its clock runs the helpers' chore: the watchdog, kicked every 100 ticks by the thread of
// the lowest priority, never bites; the cycle of 10 ticks reads its ticks one cycle at a time;
// the backlog comes at four times the host's pace at most, and the ticks reach the host's clock
// again.
TEST_P(HeldBoard, PacesTheBacklogWithoutABiteAndCatchesUp) {
    Board::Run(GetParam().event);
    EXPECT_FALSE(Board::bitten) << "bitten at tick " << Board::bitten_at;
    ASSERT_GT(Board::cycles.size(), Board::kEventAt);
    for (size_t i = Board::kEventAt; i < Board::cycles.size(); ++i) {
        EXPECT_LE(Board::cycles[i].tick - Board::cycles[i - 1].tick, 3 * Board::kPeriod)
            << "cycle " << i;
    }
    // The ticks caught up: the run ended on that, not on its limit.
    const Board::Cycle& last = Board::cycles.back();
    const std::int64_t behind = Board::HostTicks(last.at) - std::int64_t(last.tick);
    EXPECT_LT(behind, 5 * std::int64_t(Board::kPeriod)) << "ticks behind the host's clock";
    // At four times the host's pace, 5 s take 5/3 s to catch up; never much less.
    const auto took = last.at - Board::event_at.load();
    EXPECT_GE(took, Board::kHeld / kernel::TickPace::kRate)
        << "the backlog came at once: " << std::chrono::duration_cast<milliseconds>(took).count()
        << " ms";
}

INSTANTIATE_TEST_SUITE_P(Kernel, HeldBoard,
                         ::testing::Values(HoldCase{"in_a_thread", Board::Event::kHoldInThread},
                                           HoldCase{"from_outside", Board::Event::kHoldFromOutside},
                                           HoldCase{"in_the_idle_chore",
                                                    Board::Event::kHoldInChore}),
                         [](const auto& info) { return std::string(info.param.label); });

// The process's own run is no hold: a thread that keeps the CPU for twice the watchdog's time
// and then never lets the kicker run makes the watchdog bite.
TEST(HeldBoard, AThreadThatKeepsTheCpuStillMakesTheWatchdogBite) {
    Board::Run(Board::Event::kHog);
    EXPECT_TRUE(Board::bitten);
    EXPECT_GE(Board::cycles.size(), Board::kEventAt) << "the hog never ran";
}

}  // namespace
}  // namespace tick_pace_test
