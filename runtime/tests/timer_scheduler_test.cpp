// Timers fire at their due ticks, across the tick wrap, and may remove themselves or others.
#include "runtime/timer_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/tests/kernel_fixture.h"

namespace timer_scheduler_test {
namespace {

// Records each fire as a tag and the tick it happened on, in firing order, and counts the timers
// that were destroyed.
struct Probe {
    std::vector<std::pair<int, ULONG>> fired;  // tag, tick
    int deaths = 0;
};

class ProbeTimer : public timer_event {
public:
    ProbeTimer(Probe* probe, int tag, std::function<void(ProbeTimer&)> action = {})
        : probe_(probe), tag_(tag), action_(std::move(action)) {}
    // A timer the scheduler deletes shows up as a rise in deaths.
    ~ProbeTimer() override { ++probe_->deaths; }
    void fire() override {
        // The tick is read at fire time, so it records the tick of the pass that fired the timer.
        probe_->fired.emplace_back(tag_, tx_time_get());
        if (action_) {
            // The action runs after the record is made, so it can remove this timer or another
            // one, or move the clock, during the pass.
            action_(*this);
        }
    }

private:
    Probe* probe_;
    int tag_;
    std::function<void(ProbeTimer&)> action_;
};

class TimerSchedulerTest : public testing_support::KernelTest {
protected:
    // Gives the ticks left until the RTOS timer expires, and fails the test if that timer is not
    // armed.
    ULONG Remaining() {
        ULONG remaining = 0;
        EXPECT_TRUE(Scheduler().RtosTimerActive(&remaining));
        return remaining;
    }
    Probe probe_;
};

TEST_F(TimerSchedulerTest, ArmsTheNearestDueTime) {
    Boot();
    uint32_t id30 = 0, id10 = 0;
    InThread([&] {
        // Ids are handed out in the order timers are added, starting at 1, whatever their due
        // times.
        id30 = Scheduler().AddTimer(new ProbeTimer(&probe_, 30), 30, false);
        id10 = Scheduler().AddTimer(new ProbeTimer(&probe_, 10), 10, false);
    });
    EXPECT_EQ(id30, 1u);
    EXPECT_EQ(id10, 2u);
    // The RTOS timer is armed for the earliest due time, 10, even though that timer was added
    // second.
    EXPECT_EQ(Remaining(), 10u);
    Advance(9);
    EXPECT_TRUE(probe_.fired.empty());
    Advance(1);
    ASSERT_EQ(probe_.fired.size(), 1u);
    EXPECT_EQ(probe_.fired[0], std::make_pair(10, ULONG{10}));
    EXPECT_EQ(probe_.deaths, 1) << "a fired one-shot is deleted by the scheduler";
    EXPECT_EQ(Scheduler().TimerCount(), 1u);
    // After the timer due at tick 10 fires, the RTOS timer is re-armed for 30 - 10 = 20 ticks.
    EXPECT_EQ(Remaining(), 20u);
    Advance(20);
    ASSERT_EQ(probe_.fired.size(), 2u);
    EXPECT_EQ(probe_.fired[1], std::make_pair(30, ULONG{30}));
    EXPECT_FALSE(Scheduler().RtosTimerActive()) << "no timer left: the RTOS timer is off";
    bool removed = true;
    InThread([&] { removed = Scheduler().RemoveTimer(id10); });
    // Once a one-shot timer has fired, its id is no longer known to the scheduler.
    EXPECT_FALSE(removed) << "a fired one-shot is gone";
}

TEST_F(TimerSchedulerTest, PeriodicTimerRestartsFromTheTickOfItsPass) {
    Boot();
    // The fire operation lets three ticks pass; the next due time still counts from the pass.
    InThread([&] {
        Scheduler().AddTimer(
            new ProbeTimer(&probe_, 1, [](ProbeTimer&) { tx_time_set(tx_time_get() + 3); }), 10,
            true);
    });
    Advance(10);
    ASSERT_EQ(probe_.fired.size(), 1u);
    EXPECT_EQ(probe_.fired[0].second, 10u);
    EXPECT_EQ(tx_time_get(), 13u);
    // The next due tick is 10 + 10 = 20, counted from the pass at tick 10; the clock now reads 13,
    // so 7 ticks remain rather than 10.
    EXPECT_EQ(Remaining(), 7u);
}

TEST_F(TimerSchedulerTest, RestartRemoveAndTrigger) {
    Boot();
    uint32_t once = 0, every = 0;
    InThread([&] {
        once = Scheduler().AddTimer(new ProbeTimer(&probe_, 1), 50, false);
        every = Scheduler().AddTimer(new ProbeTimer(&probe_, 2), 40, true);
    });
    Advance(30);
    bool restartedOnce = true, restartedEvery = false, unknown = true, triggered = false;
    InThread([&] {
        // Restarting at tick 30 moves the periodic timer's due tick to 30 + 40 = 70.
        restartedOnce = Scheduler().RestartTimer(once);
        restartedEvery = Scheduler().RestartTimer(every);
        unknown = Scheduler().TriggerTimer(999, 1);
    });
    EXPECT_FALSE(restartedOnce) << "a one-shot timer cannot be restarted";
    EXPECT_TRUE(restartedEvery);
    EXPECT_FALSE(unknown);
    // The smaller of 50 - 30 and 70 - 30 is 20.
    EXPECT_EQ(Remaining(), 20u) << "the one-shot stays due at 50, the periodic one moved to 70";
    // Triggering with 3 makes the periodic timer due 3 ticks from now, at tick 33.
    InThread([&] { triggered = Scheduler().TriggerTimer(every, 3); });
    EXPECT_TRUE(triggered);
    Advance(3);
    ASSERT_EQ(probe_.fired.size(), 1u);
    EXPECT_EQ(probe_.fired[0], std::make_pair(2, ULONG{33}));
    bool first = false, again = true, never = true;
    InThread([&] {
        first = Scheduler().RemoveTimer(every);
        again = Scheduler().RemoveTimer(every);
        never = Scheduler().RemoveTimer(12345);
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(again);
    EXPECT_FALSE(never);
    // Removing a timer deletes it; the failed removals destroy nothing more.
    EXPECT_EQ(probe_.deaths, 1);
    // Only the one-shot timer is left, due at tick 50, which is 50 - 33 = 17 ticks from now.
    EXPECT_EQ(Remaining(), 17u);
    InThread([&] { Scheduler().RemoveTimer(once); });
    EXPECT_FALSE(Scheduler().RtosTimerActive()) << "removing the last timer stops the RTOS timer";
    EXPECT_EQ(probe_.deaths, 2);
}

TEST_F(TimerSchedulerTest, DueTimesAcrossTheTickWrap) {
    // The clock starts 16 ticks before the wrap, so 0xFFFFFFF0 + 0x20 wraps round to a due tick of
    // 0x10.
    Boot([](uint8_t*) { tx_time_set(0xFFFFFFF0u); });
    InThread([&] { Scheduler().AddTimer(new ProbeTimer(&probe_, 1), 0x20, false); });
    EXPECT_EQ(Remaining(), 0x20u);
    Advance(0x1F);
    // After 0x1F ticks the clock reads 0xF, which is below the due tick of 0x10, so the timer must
    // not fire yet.
    EXPECT_TRUE(probe_.fired.empty()) << "a due time past the wrap is not already due";
    Advance(1);
    ASSERT_EQ(probe_.fired.size(), 1u);
    EXPECT_EQ(probe_.fired[0].second, 0x10u);
}

TEST_F(TimerSchedulerTest, ZeroIntervalFiresAtTheNextTick) {
    Boot();
    InThread([&] { Scheduler().AddTimer(new ProbeTimer(&probe_, 1), 0, false); });
    // An interval of 0 is armed as one tick, so the timer does not fire at once.
    EXPECT_EQ(Remaining(), 1u);
    Advance(1);
    EXPECT_EQ(probe_.fired.size(), 1u);
}

TEST_F(TimerSchedulerTest, FireMayRemoveItselfOrALaterTimer) {
    Boot();
    uint32_t later = 0;
    InThread([&] {
        // Timer 1 removes itself, timer 2 removes timer 3 that is due in the same pass.
        Scheduler().AddTimer(new ProbeTimer(&probe_, 1,
                                            [this](ProbeTimer& self) {
                                                // The scheduler fills in id, and removing a timer
                                                // during its own fire still succeeds.
                                                EXPECT_TRUE(Scheduler().RemoveTimer(self.id));
                                            }),
                             5, true);
        Scheduler().AddTimer(new ProbeTimer(&probe_, 2,
                                            [this, &later](ProbeTimer&) {
                                                // later stays 0 until the third timer is added, and
                                                // it is reset to 0 so the removal happens only once.
                                                if (later != 0) {
                                                    EXPECT_TRUE(Scheduler().RemoveTimer(later));
                                                    later = 0;
                                                }
                                            }),
                             5, true);
        later = Scheduler().AddTimer(new ProbeTimer(&probe_, 3), 5, true);
    });
    Advance(5);
    // Timer 3 was removed before its turn in the same pass, so only timers 1 and 2 fired.
    ASSERT_EQ(probe_.fired.size(), 2u);
    EXPECT_EQ(probe_.fired[1].first, 2);
    // Timers 1 and 3 were deleted when they were removed.
    EXPECT_EQ(probe_.deaths, 2);
    EXPECT_EQ(Scheduler().TimerCount(), 1u);
    Advance(5);
    // Only timer 2 fires in the next pass.
    EXPECT_EQ(probe_.fired.size(), 3u);
}

TEST_F(TimerSchedulerTest, MissingTimerGetsNoId) {
    Boot();
    uint32_t id = 1;
    InThread([&] { id = Scheduler().AddTimer(nullptr, 10, true); });
    // A null timer gets id 0 and nothing is added to the scheduler.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(Scheduler().TimerCount(), 0u);
}

}  // namespace
}  // namespace timer_scheduler_test
