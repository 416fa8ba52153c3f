// The wrapper layer over a stepped kernel: option translation and status mapping, case by case.

#include "runtime/os_wrappers.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/kernel/kernel.h"

namespace os_wrappers_test {
namespace {

// Tests the os_ wrapper layer over the kernel, checking the OsStatus of each wrapper call where
// its case needs it to run: in the start-up hook, in the test body outside any thread, on a worker
// thread of a chosen priority, or in interrupt context. Each test has its own fixture with a fresh
// kernel whose start-up hook creates one pool, event group, semaphore and mutex in file-level
// objects shared by every case. Waits are moved on with Advance. One table maps each kernel
// outcome to its wrapper status, another checks the event option translation, and the rest walk
// successful paths.
TX_BYTE_POOL g_pool;
// Backing area of g_pool; ExhaustPool takes 990 of its 1024 bytes.
alignas(8) unsigned char g_pool_area[1024];
TX_EVENT_FLAGS_GROUP g_group;
TX_SEMAPHORE g_semaphore;
TX_MUTEX g_mutex;
TX_TIMER g_timer;

class OsWrappers : public ::testing::Test {
public:
    void SetUp() override {
        // The hook runs at kernel start, outside any thread; a failed ASSERT ends only this hook,
        // and later checks then fail on the missing object.
        kernel_->Start([](void*) {
            ASSERT_EQ(os_byte_pool_create(&g_pool, "pool", g_pool_area, sizeof g_pool_area),
                      OS_SUCCESS);
            ASSERT_EQ(os_event_flags_create(&g_group, "group"), OS_SUCCESS);
            ASSERT_EQ(os_semaphore_create(&g_semaphore, "semaphore", 0), OS_SUCCESS);
            ASSERT_EQ(os_mutex_create(&g_mutex, "mutex", 1), OS_SUCCESS);
        });
    }

    // Runs fn on a firmware thread of the given priority; the result is read after the step.
    OsStatus* InThread(std::function<OsStatus()> fn, UINT priority = 10) {
        // Each worker has its own heap block holding its stack and result, so its address stays
        // fixed while more workers are added.
        threads_.push_back(std::make_unique<Thread>());
        Thread* t = threads_.back().get();
        t->fn = std::move(fn);
        // The Thread pointer is the thread's input, which lets Entry find fn and store its result.
        EXPECT_EQ(tx_thread_create(&t->thread, "worker", &OsWrappers::Entry,
                                   reinterpret_cast<ULONG_PTR>(t), t->stack, sizeof t->stack,
                                   priority, priority, 0, TX_AUTO_START),
                  TX_SUCCESS);
        // The returned pointer reads 0xFFFF until the thread returns, which needs a kernel step
        // such as Advance.
        return &t->result;
    }
    // Runs fn in ISR context.
    OsStatus InIsr(std::function<OsStatus()> fn) {
        OsStatus result = 0xFFFF;
        // Post queues fn for interrupt context, and Advance(0) runs it without moving time, so
        // result is set by the time it is returned.
        kernel::Post([&] { result = fn(); });
        kernel_->Advance(0);
        return result;
    }

    struct Thread {
        TX_THREAD thread{};
        std::function<OsStatus()> fn;
        // 0xFFFF marks a result not yet written.
        OsStatus result = 0xFFFF;
        unsigned char stack[1024];
    };
    std::deque<std::unique_ptr<Thread>> threads_;
    std::unique_ptr<kernel::Kernel> kernel_ = std::make_unique<kernel::Kernel>();

private:
    // Runs on the new thread; the result is stored only when fn returns, so a thread still waiting
    // leaves 0xFFFF.
    static void Entry(ULONG_PTR input) {
        auto* t = reinterpret_cast<Thread*>(input);
        t->result = t->fn();
    }
};

// Leaves too little of the pool for the 64-byte requests that follow, as the no-memory test shows.
void ExhaustPool() {
    void* block = nullptr;
    ASSERT_EQ(os_byte_allocate(&g_pool, &block, 990, TX_NO_WAIT), OS_SUCCESS);
}

// --- edge cases ---

TEST_F(OsWrappers, UnknownEventOptionFailsWithoutWaiting) {
    // Seeded so that the check after the call shows actual was left untouched.
    ULONG actual = 0x1234;
    OsStatus* status =
        InThread([&] { return os_event_flags_get(&g_group, 0x1, 5, &actual, TX_WAIT_FOREVER); });
    kernel_->Advance(0);
    EXPECT_EQ(*status, OS_FAILURE);
    EXPECT_EQ(actual, 0x1234u);
    // A set with option 0 is refused as well.
    EXPECT_EQ(os_event_flags_set(&g_group, 0x1, 0), OS_FAILURE);
}

TEST_F(OsWrappers, TimerWithUnknownActivationOptionIsNotCreated) {
    // Activation option 2 is unknown, so no timer exists afterwards, which the kernel's info call
    // confirms, and activation fails.
    EXPECT_EQ(os_timer_create(
                  &g_timer, "t", [](ULONG_PTR) {}, 10, 10, 2),
              OS_FAILURE);
    EXPECT_EQ(tx_timer_info_get(&g_timer, nullptr, nullptr, nullptr, nullptr, nullptr),
              TX_TIMER_ERROR);
    EXPECT_EQ(os_timer_activate(&g_timer), OS_FAILURE);
}

TEST_F(OsWrappers, AllocateWithoutWaitOnAnExhaustedPoolIsNoMemory) {
    ExhaustPool();
    void* block = nullptr;
    EXPECT_EQ(os_byte_allocate(&g_pool, &block, 64, TX_NO_WAIT), OS_NO_MEMORY);
    EXPECT_EQ(block, nullptr);
}

TEST_F(OsWrappers, MutexPutByANonOwnerIsNotOwned) {
    // A priority-5 thread takes the mutex and sleeps forever holding it, so the priority-10 thread
    // created next puts a mutex it does not own.
    InThread(
        [] {
            os_mutex_get(&g_mutex, TX_WAIT_FOREVER);
            return os_thread_sleep(TX_WAIT_FOREVER);
        },
        5);
    OsStatus* status = InThread([] { return os_mutex_put(&g_mutex); });
    kernel_->Advance(0);
    EXPECT_EQ(*status, OS_NOT_OWNED);
}

TEST(OsWrappersStartup, ThreadNameFromTheStartUpHookIsCallerError) {
    kernel::Kernel k;
    // Static so that the capture-less hook can set them.
    static OsStatus status;
    static OsStatus sleep_status;
    k.Start([](void*) {
        const char* name = "untouched";
        status = os_thread_name(&name);
        sleep_status = os_thread_sleep(5);
        EXPECT_STREQ(name, "untouched");
    });
    EXPECT_EQ(status, OS_CALLER_ERROR);
    EXPECT_EQ(sleep_status, OS_CALLER_ERROR);
}

// --- status mapping, one row per kernel outcome ---

struct MappingCase {
    const char* label;
    std::function<OsStatus(OsWrappers&)> run;
    OsStatus expected;
};

// Waits in a thread that another thread then disturbs (delete or abort) one tick later.
OsStatus Disturbed(OsWrappers& t, std::function<OsStatus()> wait, std::function<void()> disturb) {
    // The waiter at priority 5 blocks during Advance(0); the disturber at priority 6 is created
    // only afterwards, so it always finds the waiter already blocked.
    OsStatus* status = t.InThread(std::move(wait), 5);
    t.kernel_->Advance(0);
    t.InThread(
        [d = std::move(disturb)] {
            d();
            return OS_SUCCESS;
        },
        6);
    // One tick runs the disturber and lets the woken waiter store its status before it is read.
    t.kernel_->Advance(1);
    return *status;
}

TX_THREAD* FirstWorker(OsWrappers& t) {
    // In the rows that use it, the first worker is the waiter that Disturbed made; the mutex rows
    // instead need threads_[1], because their first worker holds the mutex.
    return &t.threads_.front()->thread;
}

// Output slots for the table's waits; their values are never checked.
ULONG g_actual;
void* g_block;

// Rows named wait_outside_thread call a waiting wrapper from the test body, which is not a thread.
// That outcome maps to OS_FAILURE for pools and mutexes and to OS_WAIT_ERROR for event flags and
// semaphores.
const MappingCase kMappings[] = {
    // byte pools
    {"pool_create_twice",
     [](OsWrappers&) { return os_byte_pool_create(&g_pool, "p", g_pool_area, 512); }, OS_FAILURE},
    {"pool_info_unknown",
     [](OsWrappers&) {
         // A zeroed control block never passed to a create call serves as an unknown object here
         // and in the rows below.
         TX_BYTE_POOL unknown{};
         return os_byte_pool_info(&unknown, nullptr, nullptr, nullptr, nullptr);
     },
     OS_FAILURE},
    {"allocate_deleted",
     [](OsWrappers& t) {
         // The pool is exhausted first so the 64-byte wait blocks; deleting the pool then ends it
         // with OS_DELETED.
         ExhaustPool();
         return Disturbed(
             t, [] { return os_byte_allocate(&g_pool, &g_block, 64, TX_WAIT_FOREVER); },
             [] { tx_byte_pool_delete(&g_pool); });
     },
     OS_DELETED},
    {"allocate_aborted",
     [](OsWrappers& t) {
         ExhaustPool();
         // Aborting the waiter instead of deleting the pool gives OS_WAIT_ABORTED.
         return Disturbed(
             t, [] { return os_byte_allocate(&g_pool, &g_block, 64, TX_WAIT_FOREVER); },
             [&t] { tx_thread_wait_abort(FirstWorker(t)); });
     },
     OS_WAIT_ABORTED},
    {"allocate_wait_outside_thread",
     [](OsWrappers&) { return os_byte_allocate(&g_pool, &g_block, 64, 10); }, OS_FAILURE},
    {"release_unknown_block",
     [](OsWrappers&) {
         // The address of a local was never handed out by the pool, so releasing it fails.
         int local = 0;
         return os_byte_release(&local);
     },
     OS_FAILURE},
    // event flags
    {"group_create_twice", [](OsWrappers&) { return os_event_flags_create(&g_group, "g"); },
     OS_OBJECT_ERROR},
    {"group_delete_in_isr",
     [](OsWrappers& t) { return t.InIsr([] { return os_event_flags_delete(&g_group); }); },
     OS_CALLER_ERROR},
    {"group_delete_unknown",
     [](OsWrappers&) {
         // An unknown group gives plain OS_FAILURE on delete, while a second create of a live
         // group gives OS_OBJECT_ERROR.
         TX_EVENT_FLAGS_GROUP unknown{};
         return os_event_flags_delete(&unknown);
     },
     OS_FAILURE},
    {"flags_get_deleted",
     [](OsWrappers& t) {
         return Disturbed(
             t,
             [] {
                 // No flag is set, so the OR wait on bit 0 blocks until the disturber acts.
                 return os_event_flags_get(&g_group, 1, OS_EVENT_OR, &g_actual, TX_WAIT_FOREVER);
             },
             [] { tx_event_flags_delete(&g_group); });
     },
     OS_DELETED},
    {"flags_get_aborted",
     [](OsWrappers& t) {
         return Disturbed(
             t,
             [] {
                 return os_event_flags_get(&g_group, 1, OS_EVENT_OR, &g_actual, TX_WAIT_FOREVER);
             },
             [&t] { tx_thread_wait_abort(FirstWorker(t)); });
     },
     OS_WAIT_ABORTED},
    {"flags_get_wait_outside_thread",
     [](OsWrappers&) { return os_event_flags_get(&g_group, 1, OS_EVENT_OR, &g_actual, 5); },
     OS_WAIT_ERROR},
    {"flags_get_no_events",
     [](OsWrappers&) {
         // Nothing is set and no wait is allowed, so the get reports OS_NO_EVENTS.
         return os_event_flags_get(&g_group, 1, OS_EVENT_OR, &g_actual, TX_NO_WAIT);
     },
     OS_NO_EVENTS},
    {"flags_get_unknown_group",
     [](OsWrappers&) {
         TX_EVENT_FLAGS_GROUP unknown{};
         return os_event_flags_get(&unknown, 1, OS_EVENT_OR, &g_actual, TX_NO_WAIT);
     },
     OS_FAILURE},
    {"flags_set_and_clear_is_no_set_option",
     [](OsWrappers&) { return os_event_flags_set(&g_group, 1, OS_EVENT_AND_CLEAR); }, OS_FAILURE},
    // semaphores
    {"semaphore_create_twice",
     [](OsWrappers&) { return os_semaphore_create(&g_semaphore, "s", 1); }, OS_SEMAPHORE_ERROR},
    {"semaphore_get_deleted",
     [](OsWrappers& t) {
         // Deleting the semaphore maps to OS_DELETED as for the other objects, but aborting its
         // waiter (next row) maps to OS_FAILURE rather than OS_WAIT_ABORTED.
         return Disturbed(
             t, [] { return os_semaphore_get(&g_semaphore, TX_WAIT_FOREVER); },
             [] { tx_semaphore_delete(&g_semaphore); });
     },
     OS_DELETED},
    {"semaphore_get_aborted_is_other",
     [](OsWrappers& t) {
         return Disturbed(
             t, [] { return os_semaphore_get(&g_semaphore, TX_WAIT_FOREVER); },
             [&t] { tx_thread_wait_abort(FirstWorker(t)); });
     },
     OS_FAILURE},
    {"semaphore_get_wait_outside_thread",
     [](OsWrappers&) { return os_semaphore_get(&g_semaphore, 3); }, OS_WAIT_ERROR},
    {"semaphore_get_no_instance",
     [](OsWrappers&) { return os_semaphore_get(&g_semaphore, TX_NO_WAIT); }, OS_NO_INSTANCE},
    {"semaphore_info_unknown",
     [](OsWrappers&) {
         // Unknown semaphores give OS_SEMAPHORE_ERROR, where unknown groups and mutexes give
         // OS_FAILURE.
         TX_SEMAPHORE unknown{};
         return os_semaphore_info(&unknown, nullptr, nullptr);
     },
     OS_SEMAPHORE_ERROR},
    {"semaphore_put_unknown",
     [](OsWrappers&) {
         TX_SEMAPHORE unknown{};
         return os_semaphore_put(&unknown);
     },
     OS_SEMAPHORE_ERROR},
    // mutexes
    {"mutex_create_twice", [](OsWrappers&) { return os_mutex_create(&g_mutex, "m", 0); },
     OS_OBJECT_ERROR},
    {"mutex_create_bad_inherit",
     [](OsWrappers&) {
         static TX_MUTEX other;
         // An inherit value of 2 is refused at create.
         return os_mutex_create(&other, "o", 2);
     },
     OS_FAILURE},
    {"mutex_delete_in_isr",
     [](OsWrappers& t) { return t.InIsr([] { return os_mutex_delete(&g_mutex); }); },
     OS_CALLER_ERROR},
    {"mutex_get_deleted",
     [](OsWrappers& t) {
         // A priority-1 holder takes the mutex and sleeps forever, so the waiter at priority 5
         // blocks until the mutex is deleted.
         t.InThread(
             [] {
                 os_mutex_get(&g_mutex, TX_WAIT_FOREVER);
                 return os_thread_sleep(TX_WAIT_FOREVER);
             },
             1);
         return Disturbed(
             t, [] { return os_mutex_get(&g_mutex, TX_WAIT_FOREVER); },
             [] { tx_mutex_delete(&g_mutex); });
     },
     OS_DELETED},
    {"mutex_get_aborted",
     [](OsWrappers& t) {
         t.InThread(
             [] {
                 os_mutex_get(&g_mutex, TX_WAIT_FOREVER);
                 return os_thread_sleep(TX_WAIT_FOREVER);
             },
             1);
         // threads_[0] is the holder here, so the waiter to abort is threads_[1].
         return Disturbed(
             t, [] { return os_mutex_get(&g_mutex, TX_WAIT_FOREVER); },
             [&t] { tx_thread_wait_abort(&t.threads_[1]->thread); });
     },
     OS_WAIT_ABORTED},
    {"mutex_get_not_available",
     [](OsWrappers& t) {
         t.InThread(
             [] {
                 os_mutex_get(&g_mutex, TX_WAIT_FOREVER);
                 return os_thread_sleep(TX_WAIT_FOREVER);
             },
             1);
         // A 4-tick wait on the held mutex runs out within Advance(4) and reports
         // OS_NOT_AVAILABLE.
         OsStatus* status = t.InThread([] { return os_mutex_get(&g_mutex, 4); });
         t.kernel_->Advance(4);
         return *status;
     },
     OS_NOT_AVAILABLE},
    {"mutex_get_wait_outside_thread_is_other",
     [](OsWrappers&) { return os_mutex_get(&g_mutex, TX_WAIT_FOREVER); }, OS_FAILURE},
    {"mutex_put_unknown",
     [](OsWrappers&) {
         TX_MUTEX unknown{};
         return os_mutex_put(&unknown);
     },
     OS_FAILURE},
    // timers and threads
    {"timer_zero_initial",
     [](OsWrappers&) {
         // An initial delay of 0 is refused at create.
         return os_timer_create(
             &g_timer, "t", [](ULONG_PTR) {}, 0, 5, 1);
     },
     OS_FAILURE},
    {"timer_delete_unknown", [](OsWrappers&) { return os_timer_delete(&g_timer); }, OS_FAILURE},
    {"timer_deactivate_unknown", [](OsWrappers&) { return os_timer_deactivate(&g_timer); },
     OS_FAILURE},
    {"thread_name_outside", [](OsWrappers&) { return os_thread_name(nullptr); }, OS_CALLER_ERROR},
};

// Each row gets its own fixture, so SetUp's fresh kernel and objects exist before the row runs.
class OsWrapperMapping : public OsWrappers, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(OsWrapperMapping, MapsTheKernelOutcome) {
    EXPECT_EQ(GetParam().run(*this), GetParam().expected);
}

// Rows are named by their label in the test output.
INSTANTIATE_TEST_SUITE_P(Runtime, OsWrapperMapping, ::testing::ValuesIn(kMappings),
                         [](const auto& info) { return std::string(info.param.label); });

// --- translation and successful paths ---

struct OptionCase {
    OsEventOption option;
    // Flags set in the group before the get.
    ULONG present;
    OsStatus status;
    // Flags the group still holds after the get; a clearing option removes only the requested
    // bits.
    ULONG left;
};

class OsEventOptions : public OsWrappers, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OsEventOptions, TranslateToTheKernelOptions) {
    const OptionCase c = GetParam();
    ASSERT_EQ(os_event_flags_set(&g_group, c.present, OS_EVENT_OR), OS_SUCCESS);
    ULONG actual = 0;
    // Every row requests bits 0x3 without waiting. For example, OR_CLEAR with 0x5 present matches
    // on bit 0, clears it and leaves 0x4, while AND with only 0x1 present misses bit 1 and clears
    // nothing.
    EXPECT_EQ(os_event_flags_get(&g_group, 0x3, c.option, &actual, TX_NO_WAIT), c.status);
    ULONG left = 0;
    // Read straight from the kernel, so the check does not rely on the wrapper.
    tx_event_flags_info_get(&g_group, nullptr, &left, nullptr, nullptr, nullptr);
    EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Runtime, OsEventOptions,
                         ::testing::Values(OptionCase{OS_EVENT_AND, 0x1, OS_NO_EVENTS, 0x1},
                                           OptionCase{OS_EVENT_AND, 0x7, OS_SUCCESS, 0x7},
                                           OptionCase{OS_EVENT_AND_CLEAR, 0x7, OS_SUCCESS, 0x4},
                                           OptionCase{OS_EVENT_OR, 0x1, OS_SUCCESS, 0x1},
                                           OptionCase{OS_EVENT_OR_CLEAR, 0x5, OS_SUCCESS, 0x4},
                                           OptionCase{OS_EVENT_OR_CLEAR, 0x4, OS_NO_EVENTS, 0x4}));

TEST_F(OsWrappers, EventSetOrsInOrMasks) {
    ASSERT_EQ(os_event_flags_set(&g_group, 0x6, OS_EVENT_OR), OS_SUCCESS);
    // OR with 0x6, then AND with 0x3, leaves 0x6 & 0x3 = 0x2 in the group.
    ASSERT_EQ(os_event_flags_set(&g_group, 0x3, OS_EVENT_AND), OS_SUCCESS);
    EXPECT_EQ(g_group.tx_event_flags_group_current, 0x2u);
    // OR_CLEAR is a get option and is refused for a set.
    EXPECT_EQ(os_event_flags_set(&g_group, 0x1, OS_EVENT_OR_CLEAR), OS_FAILURE);
}

TEST_F(OsWrappers, PoolInfoReportsTheControlBlockSize) {
    const char* name = nullptr;
    ULONG total = 0;
    ULONG available = 0;
    ULONG fragments = 0;
    // A fresh pool reports its whole area as total, less than that as available, and two
    // fragments.
    ASSERT_EQ(os_byte_pool_info(&g_pool, &name, &total, &available, &fragments), OS_SUCCESS);
    EXPECT_STREQ(name, "pool");
    EXPECT_EQ(total, sizeof g_pool_area);
    EXPECT_LT(available, total);
    EXPECT_EQ(fragments, 2u);
    void* block = nullptr;
    ASSERT_EQ(os_byte_allocate(&g_pool, &block, 100, TX_NO_WAIT), OS_SUCCESS);
    EXPECT_EQ(os_byte_release(block), OS_SUCCESS);
    // A second release of the same block fails.
    EXPECT_EQ(os_byte_release(block), OS_FAILURE);
}

TEST_F(OsWrappers, SemaphoreInfoAndPut) {
    // Created at 0, the semaphore reaches 1 after one put; the get then takes it.
    ASSERT_EQ(os_semaphore_put(&g_semaphore), OS_SUCCESS);
    const char* name = nullptr;
    ULONG count = 0;
    ASSERT_EQ(os_semaphore_info(&g_semaphore, &name, &count), OS_SUCCESS);
    EXPECT_STREQ(name, "semaphore");
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(os_semaphore_get(&g_semaphore, TX_NO_WAIT), OS_SUCCESS);
}

ULONG_PTR g_expiry_input = 99;
int g_expiries = 0;

TEST_F(OsWrappers, TimerRunsWithArgumentZeroAndChangeReportsThePreviousReschedule) {
    g_expiries = 0;
    ASSERT_EQ(os_timer_create(
                  &g_timer, "t",
                  [](ULONG_PTR input) {
                      g_expiry_input = input;
                      ++g_expiries;
                  },
                  3, 7, OS_TIMER_ACTIVATE),
              OS_SUCCESS);
    // An initial delay of 3, then every 7 ticks, gives expiries at ticks 3 and 10; the callback
    // receives 0 as input, replacing the 99 it starts with.
    kernel_->Advance(10);
    EXPECT_EQ(g_expiries, 2);
    EXPECT_EQ(g_expiry_input, 0u);
    ASSERT_EQ(os_timer_deactivate(&g_timer), OS_SUCCESS);
    ULONG previous = 0;
    // previous receives the reschedule of 7 that the timer had before the change.
    ASSERT_EQ(os_timer_change(&g_timer, 2, 2, &previous), OS_SUCCESS);
    EXPECT_EQ(previous, 7u);
    previous = 0;
    EXPECT_EQ(os_timer_change(&g_timer, 0, 9, &previous), OS_FAILURE);
    EXPECT_EQ(previous, 2u);  // written before the kernel refused
    ASSERT_EQ(os_timer_activate(&g_timer), OS_SUCCESS);
    // With 2 and 2 from tick 10, expiries fall at 12 and 14, bringing the total to 4.
    kernel_->Advance(4);
    EXPECT_EQ(g_expiries, 4);
    EXPECT_EQ(os_timer_delete(&g_timer), OS_SUCCESS);
}

TEST_F(OsWrappers, ThreadNameAndSleepInAThread) {
    const char* name = nullptr;
    ULONG slept_until = 0;
    OsStatus sleep_status = 0xFFFF;
    OsStatus* status = InThread([&] {
        // A 3-tick sleep from tick 0 wakes at tick 3, which Advance(3) reaches.
        sleep_status = os_thread_sleep(3);
        slept_until = tx_time_get();
        return os_thread_name(&name);
    });
    kernel_->Advance(3);
    EXPECT_EQ(*status, OS_SUCCESS);
    EXPECT_STREQ(name, "worker");
    EXPECT_EQ(sleep_status, OS_SUCCESS);
    EXPECT_EQ(slept_until, 3u);
}

TEST_F(OsWrappers, MutexRoundTrip) {
    OsStatus* status = InThread([] {
        // A failed get returns OS_FAILURE from the lambda, so a failure of either call shows in
        // status.
        if (os_mutex_get(&g_mutex, TX_NO_WAIT) != OS_SUCCESS) {
            return OS_FAILURE;
        }
        return os_mutex_put(&g_mutex);
    });
    kernel_->Advance(0);
    EXPECT_EQ(*status, OS_SUCCESS);
    // Deleting from the test body succeeds for the mutex and the group, whereas the same deletes
    // from interrupt context give OS_CALLER_ERROR.
    EXPECT_EQ(os_mutex_delete(&g_mutex), OS_SUCCESS);
    EXPECT_EQ(os_event_flags_delete(&g_group), OS_SUCCESS);
}

}  // namespace
}  // namespace os_wrappers_test
