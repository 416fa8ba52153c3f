// The watchdog restarts the board when a task stops kicking, and on request after a save.
#include "system/watchdog_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/monitor/mon.h"
#include "runtime/letter_id.h"
#include "runtime/post_office.h"
#include "runtime/task_table.h"
#include "runtime/tests/letter_recorder.h"
#include "system/tests/board_fixture.h"

namespace watchdog_task_test {
namespace {

using testing_support::BoardTest;
using testing_support::Captured;
using testing_support::LetterRecorder;

// The whole start-up with plain tasks; the test drives the watchdog through letters and by
// stepping the clock one watchdog cycle (50 ticks) at a time.
class WatchdogTest : public BoardTest {
protected:
    // Each test starts from a fresh boot with the fake store wired into the start-up hooks.
    // Advancing 1300 ticks lets every task, the communication task included, kick at least once.
    // Clearing the capture leaves only the test's own debug text to compare.
    // RestartRequestsByReason calls this again after each Shutdown, so it must work on a board
    // that has already run.
    void SetUp() override {
        StartupHooks hooks;
        store_.Wire(hooks);
        Boot(std::move(hooks));
        // Every task under supervision (the communication task's first tick is at 1000).
        Advance(1300);
        Captured().clear();
    }
    // Tests read and overwrite the watchdog's public counters, reloads and reset fields through
    // this reference.
    CWatchdogTask& Watchdog() { return system_->Watchdog(); }
    void Post(uint32_t id) { g_PostOffice.PostLetter(id); }
    // One watchdog cycle is 50 ticks, so Cycles(3) advances the clock by 150 ticks.
    void Cycles(int n) { Advance(ULONG(50 * n)); }

    testing_support::FakeStore store_;
};

// The failure is expected on the cycle after the counter reaches zero: 600 count-downs empty it
// and the 601st reports the slot. The message alone does not restart the board. The restart comes
// from the hardware watchdog once it is no longer serviced.
TEST_F(WatchdogTest, SuspendedTaskFailsAtTheSixHundredAndFirstCountDownAndTheBoardRestarts) {
    CWatchdogTask& w = Watchdog();
    ASSERT_EQ(w.reload[1], CWatchdogTask::kReload);
    // The schedule task hangs: its thread and timer stop without a word to the watchdog.
    system_->Schedule().Suspend();
    Cycles(1);
    // Count-downs since its last kick (the kick reloads to 600, its cycle counts down once).
    int countDowns = int(CWatchdogTask::kReload - w.counter[1]);
    // The 700 cap turns a watchdog that never reports into a failed expectation rather than a hung
    // test.
    while (Captured().find("wdt failure") == std::string::npos && countDowns < 700) {
        Cycles(1);
        ++countDowns;
    }
    EXPECT_EQ(countDowns, 601);
    EXPECT_EQ(Captured(), "wdt failure Schedule\n");
    // Cause is still None, so printing the failure did not by itself request a restart.
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::None);
    Cycles(1);
    EXPECT_EQ(Captured(), "wdt failure Schedule\nwdt failure Schedule\n") << "repeats each cycle";
    // No more service: the hardware watchdog bites within its period.
    Advance(monitor_->GetWatchdog().Period());
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Watchdog);
}

// After the stop letter, slot 0's reload is 0, and a kick copies that 0 into the counter. A slot
// whose counter and reload are both 0 is never reported.
TEST_F(WatchdogTest, KickLettersOfUnstartedSlotsAndKicksInTimeKeepTheBoardUp) {
    CWatchdogTask& w = Watchdog();
    Post(kLetterDisplaySupervisionStop);
    Cycles(1);
    ASSERT_EQ(w.reload[0], 0u);
    // Setting the counter to 5 makes the kick visible: only a reload to 0 brings it back to 0.
    w.counter[0] = 5;
    Post(kLetterDisplayKick);  // a kick of an unsupervised slot: counter := reload (0)
    Cycles(1);
    EXPECT_EQ(w.counter[0], 0u);
    Cycles(5);
    EXPECT_EQ(Captured(), "") << "an unsupervised slot never fails";
}

// A kick that arrives in the same cycle the counter would fail reloads it to 600. The same cycle's
// count-down then leaves 599, and no failure is printed.
TEST_F(WatchdogTest, KickOnTheSixHundredthCycleHoldsOff) {
    CWatchdogTask& w = Watchdog();
    system_->Schedule().Suspend();
    Cycles(1);
    // The loop stops on the cycle the counter reaches 0, one cycle before the failure would be
    // reported.
    while (w.counter[1] > 0) {
        Cycles(1);
    }
    Post(kLetterScheduleKick);
    Cycles(1);
    EXPECT_EQ(w.counter[1], CWatchdogTask::kReload - 1);
    EXPECT_EQ(Captured(), "");
}

// Disable and enable calls nest. Two disables need two enables before the hardware timer and
// IsWatchdogEnabled report on again. An enable with no open disable changes nothing.
TEST_F(WatchdogTest, NestedSwitchOff) {
    CWatchdogTask& w = Watchdog();
    const monitor::Watchdog& hardware = monitor_->GetWatchdog();
    ASSERT_TRUE(hardware.On());
    // Calls made by other tasks run on their threads.
    auto call = [this](void (CWatchdogTask::*fn)()) {
        // The thread entry is a captureless lambda, so the member pointer and target are passed
        // through statics.
        static void (CWatchdogTask::*pending)() = nullptr;
        static CWatchdogTask* target = nullptr;
        pending = fn;
        target = &Watchdog();
        static TX_THREAD thread;
        static uint8_t stack[8192];
        // The thread is created at priority 3 and starts at once, so the call runs on a thread
        // other than the test's.
        tx_thread_create(
            &thread, "caller", [](ULONG_PTR) { (target->*pending)(); }, 0, stack, sizeof stack, 3,
            3, 0, TX_AUTO_START);
        // Advancing by zero ticks lets the caller thread run its call before it is deleted.
        Advance(0);
        tx_thread_delete(&thread);
    };
    call(&CWatchdogTask::DisableWatchdogTimer);
    call(&CWatchdogTask::DisableWatchdogTimer);
    EXPECT_FALSE(hardware.On());
    EXPECT_EQ(w.enabled, 0);
    call(&CWatchdogTask::EnableWatchdogTimer);
    EXPECT_FALSE(hardware.On()) << "one switch-off still open";
    EXPECT_EQ(IsWatchdogEnabled(), 0);
    call(&CWatchdogTask::EnableWatchdogTimer);
    EXPECT_TRUE(hardware.On());
    EXPECT_EQ(IsWatchdogEnabled(), 1);

    // An enable without its disable is ignored; the next pair still works.
    call(&CWatchdogTask::EnableWatchdogTimer);
    call(&CWatchdogTask::DisableWatchdogTimer);
    EXPECT_FALSE(hardware.On());
    call(&CWatchdogTask::EnableWatchdogTimer);
    EXPECT_TRUE(hardware.On());
    EXPECT_EQ(w.enabled, 1);

    // Letters 108 and 109 do the same on the watchdog thread; while off nothing is counted.
    system_->Schedule().Suspend();
    Post(kLetterWatchdogOff);
    Cycles(1);
    // The baseline is read after the off letter has been handled, so any count-down before the
    // switch-off is excluded.
    const uint32_t before = w.counter[1];
    Cycles(3);
    EXPECT_FALSE(hardware.On());
    EXPECT_EQ(w.counter[1], before) << "no count-down while switched off";
    Post(kLetterWatchdogOn);
    Cycles(1);
    EXPECT_TRUE(hardware.On());
    // After the on letter, the cycle counts down exactly once from the frozen value.
    EXPECT_EQ(w.counter[1], before - 1);
}

// Each letter sets its own reset reason, from 0 to 3 in table order. Only the system restart and
// defrag cases print the stand-by line. Every case posts the same seven terminate letters, syncs
// through the monitor once and ends in a requested restart.
TEST_F(WatchdogTest, RestartRequestsByReason) {
    struct Case {
        uint32_t letter;
        uint8_t reason;
        bool standBy;
    };
    for (const Case& c : {Case{kLetterSystemRestart, 0, true}, Case{kLetterShutdownReset, 1, false},
                          Case{kLetterPowerLoss, 2, false}, Case{kLetterDefragRestart, 3, true}}) {
        // The previous case ended in Shutdown, so every case after the first boots again.
        if (c.letter != kLetterSystemRestart) {
            SetUp();
        }
        // The trailing 0 ends the list; Drain returns only the seven ids before it, in posting
        // order.
        static const uint32_t kTerminates[] = {44, 37, 53, 68, 60, 72, 97, 0};
        LetterRecorder terminates(kTerminates);
        Post(c.letter);
        Cycles(1);
        EXPECT_EQ(Watchdog().resetState, CWatchdogTask::kWaiting) << c.letter;
        EXPECT_EQ(Watchdog().resetReason, c.reason);
        EXPECT_EQ(terminates.Drain(), (std::vector<uint32_t>{44, 37, 53, 68, 60, 72, 97}));
        // The tasks stop their supervision at their next cycles; then the restart.
        Advance(400);
        EXPECT_EQ(Captured().find("Please Stand by for System Reset...\n") != std::string::npos,
                  c.standBy)
            << c.letter;
        EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested) << c.letter;
        EXPECT_EQ(monitor_->ServiceCalls(MON_SERVICE_SYNC), 1u) << c.letter;
        Shutdown();
    }
}

// With option bit 0x04 the configuration file is written before the stand-by line. With 0x00 that
// step is skipped. In both cases the boot counter is called once with stage 1.
TEST_F(WatchdogTest, RestartSavesTheConfigurationAndCountsTheBootAttempt) {
    struct Case {
        uint8_t options;
        const char* steps;
    };
    // The string is static because the hooks and the sink are captureless lambdas that must append
    // to it.
    static std::string steps;
    for (const Case& c :
         {Case{0x04, "config;stand by;boot counter 1;"}, Case{0x00, "stand by;boot counter 1;"}}) {
        StartupHooks hooks;
        store_.Wire(hooks);
        hooks.resetHooks.writeConfigFile = [] { steps += "config;"; };
        hooks.resetHooks.bootCounter = [](int stage) {
            steps += "boot counter " + std::to_string(stage) + ";";
        };
        Boot(std::move(hooks));
        Advance(1300);
        g_ResetOptions = c.options;
        // Clearing after boot keeps only the steps taken by the restart.
        steps.clear();
        // The sink replaces the capture while the restart runs and is restored afterwards. Later
        // output then goes back to Captured.
        DebugSetSink([](const char* text) {
            if (std::string(text) == "Please Stand by for System Reset...\n") {
                steps += "stand by;";
            }
        });
        Post(kLetterSystemRestart);
        Advance(400);
        DebugSetSink(&testing_support::Capture);
        EXPECT_EQ(steps, c.steps) << int(c.options);
        EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
    }
}

// Slot 4 is supervised again after the request, and nobody kicks it. The waiting state ends after
// 21 cycles anyway, and two more cycles reach the restart.
TEST_F(WatchdogTest, RestartWaitsAtMostTwentyOneCyclesForTasksThatDoNotStop) {
    CWatchdogTask& w = Watchdog();
    // A task that never answers its terminate letter stays supervised.
    Post(kLetterSystemRestart);
    Cycles(1);
    ASSERT_EQ(w.resetState, CWatchdogTask::kWaiting);
    w.reload[4] = CWatchdogTask::kReload;  // the database slot, kept by nobody's kicks
    w.counter[4] = CWatchdogTask::kReload;
    int cycles = 0;
    // The cap of 40 keeps a wait that never ends from hanging the test.
    while (w.resetState == CWatchdogTask::kWaiting && cycles < 40) {
        Cycles(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 21);
    Cycles(2);
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
}

// When all five supervised slots have already stopped, the waiting state passes to resetting on
// the next cycle, and the wait budget stays whole.
TEST_F(WatchdogTest, RestartWithEveryTaskAlreadyStoppedGoesOnAtOnce) {
    CWatchdogTask& w = Watchdog();
    for (uint32_t stop : {kLetterDisplaySupervisionStop, kLetterScheduleSupervisionStop,
                          kLetterMonitorSupervisionStop, kLetterPeripheralSupervisionStop,
                          kLetterCommSupervisionStop}) {
        Post(stop);
    }
    Cycles(1);
    Post(kLetterSystemRestart);
    Cycles(1);
    ASSERT_EQ(w.resetState, CWatchdogTask::kWaiting);
    Cycles(1);
    EXPECT_EQ(w.resetState, CWatchdogTask::kResetting) << "from 2 to 3 in one cycle";
    EXPECT_EQ(w.waitBudget, CWatchdogTask::kWaitBudget) << "no wait spent";
    // Sixty ticks, just over one cycle, are enough for the restart once resetting has begun.
    Advance(60);
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
}

// Slot 5's reload decides the answer: param1 is 1 when it is supervised and 0 when its reload is
// 0.
TEST_F(WatchdogTest, StatusRequestAnswersWhetherTheCommunicationTaskIsSupervised) {
    struct Case {
        bool supervised;
        uint32_t param1;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
        Watchdog().reload[5] = c.supervised ? CWatchdogTask::kReload : 0;
        static letter_s reply;
        static bool answered;
        // The id 0 and the 99 are preset so that a missing or partial reply fails the comparison.
        reply.id = 0;
        reply.param1 = 99;
        answered = false;
        static TX_THREAD thread;
        static uint8_t stack[8192];
        tx_thread_create(
            &thread, "asker",
            [](ULONG_PTR) {
                letter_s request(kLetterWatchdogStatusRequest);
                // The asker waits up to 500 ticks for the reply while the test advances the clock.
                answered = g_PostOffice.SendAndWait(request, reply, 500);
            },
            0, stack, sizeof stack, 3, 3, 0, TX_AUTO_START);
        if (!c.supervised) {
            Post(kLetterCommSupervisionStop);  // the communication thread would restart it
        }
        Cycles(3);
        // The thread is terminated before it is deleted, because it may still be blocked if no
        // reply came.
        tx_thread_terminate(&thread);
        tx_thread_delete(&thread);
        EXPECT_TRUE(answered);
        EXPECT_EQ(reply.id, uint32_t(kLetterWatchdogStatusReply));
        EXPECT_EQ(reply.param1, c.param1);
    }
}

// DefragReset, called from another thread, sets the low bit of the boot flag (0x80 becomes 0x81)
// and requests a restart within 20 ticks.
TEST_F(WatchdogTest, DefragResetAsksTheMonitorToDefragmentAndRestarts) {
    monitor_->Nvram().SetBootFlag(0x80);
    static TX_THREAD thread;
    static uint8_t stack[8192];
    tx_thread_create(
        &thread, "defrag", [](ULONG_PTR) { DefragReset(); }, 0, stack, sizeof stack, 3, 3, 0,
        TX_AUTO_START);
    Advance(20);
    EXPECT_EQ(monitor_->Nvram().BootFlag(), 0x81);
    EXPECT_EQ(monitor_->Cause(), monitor::RestartCause::Requested);
}

}  // namespace
}  // namespace watchdog_task_test
