// Single runner: priority order, preemption at kernel calls, FIFO among equals, preemption
// threshold, suspend/resume/terminate, priority change.

#include <string>
#include <vector>

#include "platform/kernel/tests/kernel_fixture.h"

namespace scheduling_test {
namespace {

namespace {

struct OrderCase {
    const char* label;
    std::vector<UINT> priorities;  // one thread each, created in this order, named t0, t1, ...
    std::string expected;
};

class PriorityOrder : public KernelTest, public ::testing::WithParamInterface<OrderCase> {};

// Every thread is created in start-up context, so none runs until define returns; after that the
// lowest number runs first (the "extremes" case shows 0 beats 31), and creation order breaks ties.
// The kernel name is always "t", so only the captured name reaches the log.
TEST_P(PriorityOrder, ThreadsRunByPriorityThenCreationOrder) {
    const OrderCase& c = GetParam();
    Boot([&] {
        for (std::size_t i = 0; i < c.priorities.size(); ++i) {
            const std::string name = "t" + std::to_string(i);
            Spawn("t", c.priorities[i], [this, name] { Log(name); });
        }
    });
    // Boot returns once every thread has ended or blocked, so the log is complete here.
    EXPECT_EQ(Joined(), c.expected);
}

// Worked "mixed" case: priorities {4,1,4,1,0} give t4 (0) first, then t1 and t3 (both 1) in
// creation order, then t0 and t2 (both 4).
INSTANTIATE_TEST_SUITE_P(Kernel, PriorityOrder,
                         ::testing::Values(OrderCase{"distinct", {3, 1, 2}, "t1 t2 t0"},
                                           OrderCase{"equals_fifo", {5, 5, 5}, "t0 t1 t2"},
                                           OrderCase{"mixed", {4, 1, 4, 1, 0}, "t4 t1 t3 t0 t2"},
                                           OrderCase{"extremes", {31, 0}, "t1 t0"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A low-priority thread wakes a high-priority one through each kind of kernel call; the high
// one runs inside that call, before the low one goes on.
TX_SEMAPHORE g_semaphore;
// These globals are shared by the tests below, and each test creates the ones it uses inside Boot.
TX_EVENT_FLAGS_GROUP g_group;
TX_MUTEX g_mutex;

class PreemptionAtKernelCall : public KernelTest, public ::testing::WithParamInterface<int> {};

// Each kind pairs a blocking call in high with the matching waking call in low: 0 semaphore
// get/put, 1 event flag get/set, 2 self-suspend/resume, 3 sleep/wait abort, 4 mutex get/put.
TEST_P(PreemptionAtKernelCall, HigherThreadRunsInsideTheWakingCall) {
    const int kind = GetParam();
    TX_THREAD* high = nullptr;
    Boot([&] {
        ASSERT_EQ(tx_semaphore_create(&g_semaphore, "s", 0), TX_SUCCESS);
        ASSERT_EQ(tx_event_flags_create(&g_group, "g"), TX_SUCCESS);
        ASSERT_EQ(tx_mutex_create(&g_mutex, "m", TX_NO_INHERIT), TX_SUCCESS);
        // High (1) outranks low (5), so it runs first and blocks in its call before low starts;
        // that is why low can wake it.
        high = Spawn("high", 1, [&] {
            ULONG actual = 0;
            switch (kind) {
                case 0:
                    tx_semaphore_get(&g_semaphore, TX_WAIT_FOREVER);
                    break;
                case 1:
                    tx_event_flags_get(&g_group, 1, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER);
                    break;
                case 2:
                    tx_thread_suspend(tx_thread_identify());
                    break;
                case 3:
                    tx_thread_sleep(1000);
                    break;
                case 4:
                    tx_mutex_get(&g_mutex, TX_WAIT_FOREVER);
                    break;
            }
            Log("high");
        });
        Spawn("low", 5, [&] {
            if (kind == 4) {
                tx_mutex_get(&g_mutex, TX_WAIT_FOREVER);
            }
            Log("low before");
            switch (kind) {
                case 0:
                    tx_semaphore_put(&g_semaphore);
                    break;
                case 1:
                    tx_event_flags_set(&g_group, 1, TX_OR);
                    break;
                case 2:
                    tx_thread_resume(high);
                    break;
                case 3:
                    tx_thread_wait_abort(high);
                    break;
                case 4:
                    tx_mutex_put(&g_mutex);
                    break;
            }
            Log("low after");
        });
    });
    // kind 4: high ran first and took the mutex; low then waits and gets it back.
    if (kind == 4) {
        EXPECT_EQ(Joined(), "high low before low after");
    } else {
        // "high" between low's two entries shows the waking call switched to high before returning
        // to low.
        EXPECT_EQ(Joined(), "low before high low after");
    }
}

// Range(0, 5) yields kinds 0 to 4, one per switch case.
INSTANTIATE_TEST_SUITE_P(Kernel, PreemptionAtKernelCall, ::testing::Range(0, 5));

// Timeline: at tick 0 low takes the mutex and sleeps 2; at tick 1 high wakes and blocks on the
// mutex; at tick 2 low puts it, the mutex passes to high, and high preempts inside the put, so
// "high got" comes before "low after". Advance(3) covers all three ticks.
TEST_F(KernelTest, MutexPutHandsOverAndPreempts) {
    Boot([&] {
        ASSERT_EQ(tx_mutex_create(&g_mutex, "m", TX_NO_INHERIT), TX_SUCCESS);
        Spawn("low", 5, [&] {
            tx_mutex_get(&g_mutex, TX_WAIT_FOREVER);
            Log("low holds");
            tx_thread_sleep(2);  // high arrives and waits
            Log("low puts");
            tx_mutex_put(&g_mutex);
            Log("low after");
        });
        Spawn("high", 1, [&] {
            tx_thread_sleep(1);
            tx_mutex_get(&g_mutex, TX_WAIT_FOREVER);
            Log("high got");
        });
    });
    kernel_->Advance(3);
    EXPECT_EQ(Joined(), "low holds low puts high got low after");
}

TEST_F(KernelTest, CreatingAHigherThreadPreemptsTheCreator) {
    Boot([&] {
        Spawn("creator", 5, [&] {
            Log("before");
            // The child (2) outranks the creator (5), so it runs inside Spawn, before "after".
            Spawn("child", 2, [&] { Log("child"); });
            Log("after");
        });
    });
    EXPECT_EQ(Joined(), "before child after");
}

// Each of the three equal threads relinquishes after every entry, so the turn rotates a, b, c
// twice; "lower" (6) is never given the turn and runs only once all three have ended.
TEST_F(KernelTest, RelinquishRotatesAmongEqualsOnly) {
    Boot([&] {
        for (const char* name : {"a", "b", "c"}) {
            Spawn(name, 4, [this, name] {
                for (int round = 1; round <= 2; ++round) {
                    Log(std::string(name) + std::to_string(round));
                    tx_thread_relinquish();
                }
            });
        }
        Spawn("lower", 6, [&] { Log("lower"); });
    });
    EXPECT_EQ(Joined(), "a1 b1 c1 a2 b2 c2 lower");
}

// readied_priority is the priority of the thread woken by the guarded thread's put; preempts says
// whether it runs inside that put.
struct ThresholdCase {
    UINT readied_priority;
    bool preempts;
};

class PreemptionThreshold : public KernelTest,
                            public ::testing::WithParamInterface<ThresholdCase> {};

// The guarded thread has priority 10 and threshold 5, so only priorities numerically below 5 may
// preempt it: 4 and 0 do, while 5 (equal) and 7 do not. Every case is above 10, so "other" runs
// first and blocks on the semaphore.
TEST_P(PreemptionThreshold, OnlyPrioritiesAboveTheThresholdPreempt) {
    const ThresholdCase c = GetParam();
    Boot([&] {
        ASSERT_EQ(tx_semaphore_create(&g_semaphore, "s", 0), TX_SUCCESS);
        Spawn("other", c.readied_priority, [&] {
            tx_semaphore_get(&g_semaphore, TX_WAIT_FOREVER);
            Log("other");
        });
        Spawn(
            "guarded", 10,
            [&] {
                tx_semaphore_put(&g_semaphore);
                Log("guarded");
            },
            /*threshold=*/5);
    });
    // Without preemption, "other" still runs once guarded has ended, so the log holds both
    // entries.
    EXPECT_EQ(Joined(), c.preempts ? "other guarded" : "guarded other");
}

INSTANTIATE_TEST_SUITE_P(Kernel, PreemptionThreshold,
                         ::testing::Values(ThresholdCase{4, true}, ThresholdCase{5, false},
                                           ThresholdCase{7, false}, ThresholdCase{0, true}));

// Threshold 11 is refused because it lies below the priority 10. At threshold 5, "other" (7)
// cannot preempt at the put; setting the threshold back to 10 lets it preempt inside the change
// call, so "other" lands between the two entries.
TEST_F(KernelTest, PreemptionChangeLowersTheGuard) {
    TX_THREAD* guarded = nullptr;
    Boot([&] {
        ASSERT_EQ(tx_semaphore_create(&g_semaphore, "s", 0), TX_SUCCESS);
        Spawn("other", 7, [&] {
            tx_semaphore_get(&g_semaphore, TX_WAIT_FOREVER);
            Log("other");
        });
        guarded = Spawn("guarded", 10, [&] {
            UINT old = 0;
            EXPECT_EQ(tx_thread_preemption_change(guarded, 11, &old), TX_THRESH_ERROR);
            EXPECT_EQ(tx_thread_preemption_change(guarded, 5, &old), TX_SUCCESS);
            EXPECT_EQ(old, 10u);
            tx_semaphore_put(&g_semaphore);
            Log("guard on");
            EXPECT_EQ(tx_thread_preemption_change(guarded, 10, &old), TX_SUCCESS);
            Log("guard off");
        });
    });
    EXPECT_EQ(Joined(), "guard on other guard off");
}

// "changer" (6) runs before "waiting" (8). Raising waiting to 2 puts it above changer's threshold
// 3, so it preempts inside the change call. The out-of-range request later is refused and leaves
// priority 2 in place, and the threshold then equals the new priority.
TEST_F(KernelTest, PriorityChangeMovesAThreadAndResetsItsThreshold) {
    TX_THREAD* waiting = nullptr;
    Boot([&] {
        waiting = Spawn("waiting", 8, [&] { Log("waiting"); });
        Spawn(
            "changer", 6,
            [&] {
                UINT old = 0;
                Log("changer");
                EXPECT_EQ(tx_thread_priority_change(waiting, 2, &old), TX_SUCCESS);
                EXPECT_EQ(old, 8u);
                Log("changer again");
                EXPECT_EQ(tx_thread_priority_change(waiting, TX_MAX_PRIORITIES, &old),
                          TX_PRIORITY_ERROR);
            },
            3);
    });
    EXPECT_EQ(Joined(), "changer waiting changer again");
    UINT priority = 0;
    UINT threshold = 0;
    ASSERT_EQ(tx_thread_info_get(waiting, nullptr, nullptr, nullptr, &priority, &threshold, nullptr,
                                 nullptr, nullptr),
              TX_SUCCESS);
    EXPECT_EQ(priority, 2u);
    EXPECT_EQ(threshold, 2u);
}

TEST_F(KernelTest, SuspendResumeAndDelayedSuspension) {
    TX_THREAD* sleeper = nullptr;
    TX_THREAD* idle = nullptr;
    Boot([&] {
        sleeper = Spawn("sleeper", 3, [&] {
            tx_thread_sleep(5);
            Log("sleeper woke");
        });
        idle = Spawn(
            "idle", 3, [&] { Log("idle ran"); }, kSameAsPriority, 0, TX_DONT_START);
    });
    // Sleeper is sleeping and idle was never started, so nothing has logged.
    EXPECT_EQ(Joined(), "");
    UINT state = 0;
    // Suspending a sleeping thread takes effect when its sleep ends.
    ASSERT_EQ(tx_thread_suspend(sleeper), TX_SUCCESS);
    // The 5-tick sleep ends within these 10 ticks, but the pending suspension takes over, so the
    // state is TX_SUSPENDED and nothing logs.
    kernel_->Advance(10);
    tx_thread_info_get(sleeper, nullptr, &state, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    EXPECT_EQ(state, TX_SUSPENDED);
    EXPECT_EQ(Joined(), "");
    EXPECT_EQ(tx_thread_resume(sleeper), TX_SUCCESS);
    // The first resume made the thread ready, so a second resume finds nothing to lift.
    EXPECT_EQ(tx_thread_resume(sleeper), TX_RESUME_ERROR);
    EXPECT_EQ(tx_thread_resume(idle), TX_SUCCESS);
    // Advance(0) runs ready threads without a tick. Both have priority 3, and sleeper was resumed
    // first, so it logs first.
    kernel_->Advance(0);
    EXPECT_EQ(Joined(), "sleeper woke idle ran");
    tx_thread_info_get(sleeper, nullptr, &state, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    EXPECT_EQ(state, TX_COMPLETED);
    // A completed thread can no longer be suspended.
    EXPECT_EQ(tx_thread_suspend(sleeper), TX_SUSPEND_ERROR);
}

TEST_F(KernelTest, ResumeOfAWaitingSuspendedThreadLiftsTheSuspension) {
    TX_THREAD* sleeper = nullptr;
    Boot([&] {
        sleeper = Spawn("sleeper", 3, [&] {
            tx_thread_sleep(5);
            Log("woke");
        });
    });
    ASSERT_EQ(tx_thread_suspend(sleeper), TX_SUCCESS);
    // The suspension is requested while the sleep is still running, so resume only cancels it and
    // reports TX_SUSPEND_LIFTED; the sleeper then wakes normally at tick 5.
    EXPECT_EQ(tx_thread_resume(sleeper), TX_SUSPEND_LIFTED);
    kernel_->Advance(5);
    EXPECT_EQ(Joined(), "woke");
}

// The destructor's log entry shows that terminating a thread still runs the destructors of objects
// on its stack.
struct Witness {
    KernelTest* test;
    ~Witness() { test->log_.push_back("unwound"); }
};

// Trace: victim (4) takes the mutex and blocks on the semaphore, waiter (6) blocks on the mutex,
// and killer (8) runs last. Terminate unwinds victim and hands the mutex to waiter, which outranks
// killer and runs before "killed".
TEST_F(KernelTest, TerminateEndsABlockedThreadAndReleasesItsMutexes) {
    TX_THREAD* victim = nullptr;
    Boot([&] {
        ASSERT_EQ(tx_mutex_create(&g_mutex, "m", TX_INHERIT), TX_SUCCESS);
        ASSERT_EQ(tx_semaphore_create(&g_semaphore, "s", 0), TX_SUCCESS);
        victim = Spawn("victim", 4, [&] {
            Witness witness{this};
            tx_mutex_get(&g_mutex, TX_WAIT_FOREVER);
            tx_semaphore_get(&g_semaphore, TX_WAIT_FOREVER);
            Log("never");
        });
        Spawn("waiter", 6, [&] {
            EXPECT_EQ(tx_mutex_get(&g_mutex, TX_WAIT_FOREVER), TX_SUCCESS);
            Log("waiter got mutex");
        });
        Spawn("killer", 8, [&] {
            Log("killing");
            EXPECT_EQ(tx_thread_terminate(victim), TX_SUCCESS);
            Log("killed");
            EXPECT_EQ(tx_thread_terminate(victim), TX_SUCCESS);  // already ended
        });
    });
    EXPECT_EQ(Joined(), "killing unwound waiter got mutex killed");
    UINT state = 0;
    tx_thread_info_get(victim, nullptr, &state, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    EXPECT_EQ(state, TX_TERMINATED);
    // After a successful delete the block counts as not created, so a second delete returns
    // TX_THREAD_ERROR.
    EXPECT_EQ(tx_thread_delete(victim), TX_SUCCESS);
    EXPECT_EQ(tx_thread_delete(victim), TX_THREAD_ERROR);
}

// Self-termination does not return: "never" is skipped, the witness unwinds, and "next" (3) runs
// afterwards.
TEST_F(KernelTest, SelfTerminationUnwindsAndPassesTheBaton) {
    Boot([&] {
        Spawn("self", 2, [&] {
            Witness witness{this};
            Log("before");
            tx_thread_terminate(tx_thread_identify());
            Log("never");
        });
        Spawn("next", 3, [&] { Log("next"); });
    });
    EXPECT_EQ(Joined(), "before unwound next");
}

TEST_F(KernelTest, DeleteNeedsAnEndedThread) {
    TX_THREAD* sleeper = nullptr;
    Boot([&] { sleeper = Spawn("sleeper", 3, [&] { tx_thread_sleep(TX_WAIT_FOREVER); }); });
    // A sleeping thread cannot be deleted; it must first end through terminate.
    EXPECT_EQ(tx_thread_delete(sleeper), TX_DELETE_ERROR);
    EXPECT_EQ(tx_thread_terminate(sleeper), TX_SUCCESS);
    EXPECT_EQ(tx_thread_delete(sleeper), TX_SUCCESS);
    // The control block and stack can be used again.
    sleeper = Spawn("again", 3, [&] { Log("again"); });
    // This Spawn is made from outside the kernel, so Advance(0) is needed to run the new thread.
    kernel_->Advance(0);
    EXPECT_EQ(Joined(), "again");
}

// The never-started thread is not in a wait, so abort refuses it; the sleeper's sleep returns
// TX_WAIT_ABORTED; once the sleeper has ended, a second abort is refused too.
TEST_F(KernelTest, WaitAbortOnlyEndsWaits) {
    TX_THREAD* sleeper = nullptr;
    TX_THREAD* suspended = nullptr;
    Boot([&] {
        sleeper = Spawn("sleeper", 3, [&] {
            EXPECT_EQ(tx_thread_sleep(100), TX_WAIT_ABORTED);
            Log("aborted");
        });
        suspended = Spawn(
            "suspended", 3, [] {}, kSameAsPriority, 0, TX_DONT_START);
    });
    EXPECT_EQ(tx_thread_wait_abort(suspended), TX_WAIT_ABORT_ERROR);
    EXPECT_EQ(tx_thread_wait_abort(sleeper), TX_SUCCESS);
    kernel_->Advance(0);
    EXPECT_EQ(Joined(), "aborted");
    EXPECT_EQ(tx_thread_wait_abort(sleeper), TX_WAIT_ABORT_ERROR);
}

TEST_F(KernelTest, ThreadCreateRefusesBadArguments) {
    static unsigned char stack[2][512];
    static TX_THREAD thread;
    static TX_THREAD other;
    auto entry = [](ULONG_PTR) {};
    // The thread created here makes the "created already" case hit a live control block, and keeps
    // stack[0] in use for the overlap case.
    Boot([&] {
        ASSERT_EQ(tx_thread_create(&thread, "t", entry, 0, stack[0], 512, 5, 5, 0, TX_AUTO_START),
                  TX_SUCCESS);
    });
    struct Case {
        TX_THREAD* thread;
        TX_THREAD_ENTRY entry;
        void* stack;
        ULONG size;
        UINT priority;
        UINT threshold;
        UINT start;
        UINT expected;
    };
    // Apart from the first two rows, each case changes one argument of the baseline (&other,
    // entry, stack[1], 512, 5, 5, 1). Threshold 6 lies below priority 5, and stack[0] + 256 falls
    // inside the live 512-byte stack[0].
    const Case cases[] = {
        {nullptr, entry, stack[1], 512, 5, 5, 1, TX_THREAD_ERROR},
        {&thread, entry, stack[1], 512, 5, 5, 1, TX_THREAD_ERROR},  // created already
        {&other, nullptr, stack[1], 512, 5, 5, 1, TX_PTR_ERROR},
        {&other, entry, nullptr, 512, 5, 5, 1, TX_PTR_ERROR},
        {&other, entry, stack[1], TX_MINIMUM_STACK - 1, 5, 5, 1, TX_SIZE_ERROR},
        {&other, entry, stack[1], 512, TX_MAX_PRIORITIES, 5, 1, TX_PRIORITY_ERROR},
        {&other, entry, stack[1], 512, 5, 6, 1, TX_THRESH_ERROR},
        {&other, entry, stack[1], 512, 5, 5, 2, TX_START_ERROR},
        {&other, entry, stack[0] + 256, 512, 5, 5, 1, TX_PTR_ERROR},  // overlaps a live stack
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tx_thread_create(c.thread, "x", c.entry, 0, c.stack, c.size, c.priority,
                                   c.threshold, 0, c.start),
                  c.expected);
    }
}

TEST_F(KernelTest, IdentifyAndInfo) {
    TX_THREAD* me = nullptr;
    Boot([&] {
        // Start-up context has no current thread, so identify returns null.
        EXPECT_EQ(tx_thread_identify(), nullptr);
        me = Spawn("worker", 7, [&] {
            EXPECT_EQ(tx_thread_identify(), me);
            tx_thread_sleep(TX_WAIT_FOREVER);
        });
    });
    const CHAR* name = nullptr;
    UINT state = 0;
    ULONG runs = 0;
    UINT priority = 0;
    ASSERT_EQ(
        tx_thread_info_get(me, &name, &state, &runs, &priority, nullptr, nullptr, nullptr, nullptr),
        TX_SUCCESS);
    EXPECT_STREQ(name, "worker");
    EXPECT_EQ(state, TX_SLEEP);
    // The worker ran once and then slept for ever, so the run count is exactly 1.
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(priority, 7u);
    EXPECT_EQ(tx_thread_identify(), nullptr);  // the test thread is outside the kernel
}

}  // namespace

}  // namespace
}  // namespace scheduling_test
