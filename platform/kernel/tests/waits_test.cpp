// Time-outs on every kind of wait, waits refused outside thread context, objects deleted under
// their waiters.

#include <functional>
#include <string>
#include <thread>

#include "platform/kernel/tests/kernel_fixture.h"

namespace waits_test {
namespace {

namespace {

TX_SEMAPHORE g_semaphore;
TX_EVENT_FLAGS_GROUP g_group;
TX_MUTEX g_mutex;
TX_BYTE_POOL g_pool;
// Pool of 512 bytes; once CreateObjects takes 400 of them, fewer than 112 remain, so the 200-byte
// request in the byte_pool case must wait.
alignas(8) unsigned char g_pool_area[512];

// Objects every case can wait on: an empty semaphore, a group without flags, a mutex held by
// another thread and an exhausted pool.
void CreateObjects() {
    ASSERT_EQ(tx_semaphore_create(&g_semaphore, "s", 0), TX_SUCCESS);
    ASSERT_EQ(tx_event_flags_create(&g_group, "g"), TX_SUCCESS);
    ASSERT_EQ(tx_mutex_create(&g_mutex, "m", TX_INHERIT), TX_SUCCESS);
    ASSERT_EQ(tx_byte_pool_create(&g_pool, "p", g_pool_area, sizeof g_pool_area), TX_SUCCESS);
    void* block = nullptr;
    // The block is kept for the whole test, so the pool stays exhausted and every allocation case
    // blocks or times out.
    ASSERT_EQ(tx_byte_allocate(&g_pool, &block, 400, TX_NO_WAIT), TX_SUCCESS);
}

// One kind of wait, with the status it gives when it times out and when its object is deleted.
struct WaitCase {
    const char* label;
    std::function<UINT(ULONG wait)> wait;
    UINT timeout_status;
    // Zero marks the sleep case; BlockingWaitOutsideAThreadFailsWithWaitError also uses it to
    // expect TX_CALLER_ERROR instead of TX_WAIT_ERROR.
    UINT deleted_status;  // when the object is deleted under the waiter (0: no object)
    std::function<void()> delete_object;
};

// Output slots for the flags and allocation calls, shared by every case because the lambdas in the
// case tables capture nothing.
ULONG g_actual;
void* g_block;

// A sleep that runs its full length is not a failure, so its "time-out" status is TX_SUCCESS.
const WaitCase kSleep = {"sleep", [](ULONG w) { return tx_thread_sleep(w); }, TX_SUCCESS, 0,
                         nullptr};
// The event_flags case needs both bits 0x3 with TX_AND on a group that never gets any flag set, so
// it can only end by time-out, abort or deletion.
const WaitCase kObjectWaits[] = {
    {"semaphore", [](ULONG w) { return tx_semaphore_get(&g_semaphore, w); }, TX_NO_INSTANCE,
     TX_DELETED, [] { tx_semaphore_delete(&g_semaphore); }},
    {"event_flags", [](ULONG w) { return tx_event_flags_get(&g_group, 0x3, TX_AND, &g_actual, w); },
     TX_NO_EVENTS, TX_DELETED, [] { tx_event_flags_delete(&g_group); }},
    {"mutex", [](ULONG w) { return tx_mutex_get(&g_mutex, w); }, TX_NOT_AVAILABLE, TX_DELETED,
     [] { tx_mutex_delete(&g_mutex); }},
    {"byte_pool", [](ULONG w) { return tx_byte_allocate(&g_pool, &g_block, 200, w); }, TX_NO_MEMORY,
     TX_DELETED, [] { tx_byte_pool_delete(&g_pool); }},
};

class Waits : public KernelTest, public ::testing::WithParamInterface<WaitCase> {
protected:
    // The holder's priority 1 is above the waiter's 5, so it takes the mutex and sleeps forever
    // before any waiter asks; that makes the mutex case block.
    void BootWithHolder() {
        Boot([&] {
            CreateObjects();
            Spawn("holder", 1, [] {
                tx_mutex_get(&g_mutex, TX_WAIT_FOREVER);
                tx_thread_sleep(TX_WAIT_FOREVER);
            });
        });
    }
};

TEST_P(Waits, TimeOutAfterExactlyTheGivenTicks) {
    const WaitCase& c = GetParam();
    BootWithHolder();
    // 0xFFFF is a sentinel meaning the wait has not returned yet.
    UINT status = 0xFFFF;
    ULONG woke_at = 0;
    Spawn("waiter", 5, [&] {
        status = c.wait(7);
        woke_at = tx_time_get();
    });
    // After 6 ticks the 7-tick wait must still be pending; the single extra tick then ends it
    // exactly at tick 7.
    kernel_->Advance(6);
    EXPECT_EQ(status, 0xFFFFu);
    kernel_->Advance(1);
    EXPECT_EQ(status, c.timeout_status);
    EXPECT_EQ(woke_at, 7u);
}

// Waits on an object (not sleep).
class ObjectWaits : public Waits {};

TEST_P(ObjectWaits, NoWaitAnswersAtOnce) {
    const WaitCase& c = GetParam();
    BootWithHolder();
    UINT status = 0xFFFF;
    Spawn("waiter", 5, [&] { status = c.wait(TX_NO_WAIT); });
    // Advance(0) lets the spawned waiter run without moving the tick, so a TX_NO_WAIT answer
    // cannot involve any time-out.
    kernel_->Advance(0);
    EXPECT_EQ(status, c.timeout_status);
}

TEST_P(ObjectWaits, ForeverWaitEndsWhenTheObjectIsDeleted) {
    const WaitCase& c = GetParam();
    BootWithHolder();
    UINT status = 0xFFFF;
    Spawn("waiter", 5, [&] { status = c.wait(TX_WAIT_FOREVER); });
    // A thousand ticks without a result shows that a forever wait has no hidden limit.
    kernel_->Advance(1000);
    EXPECT_EQ(status, 0xFFFFu);
    // The waiter is blocked, so the lower-priority deleter still runs, and the waiter must wake
    // with the deleted status.
    Spawn("deleter", 6, [&] { c.delete_object(); });
    kernel_->Advance(0);
    EXPECT_EQ(status, c.deleted_status);
}

TEST_P(Waits, WaitAbortEndsTheWait) {
    const WaitCase& c = GetParam();
    BootWithHolder();
    UINT status = 0xFFFF;
    TX_THREAD* waiter = Spawn("waiter", 5, [&] { status = c.wait(TX_WAIT_FOREVER); });
    kernel_->Advance(3);
    // The abort is issued from the test's host thread, not from a kernel thread.
    EXPECT_EQ(tx_thread_wait_abort(waiter), TX_SUCCESS);
    kernel_->Advance(0);
    EXPECT_EQ(status, TX_WAIT_ABORTED);
}

// A wait outside thread context fails at once: start-up, timer, interrupt and host threads.
TEST_P(Waits, BlockingWaitOutsideAThreadFailsWithWaitError) {
    const WaitCase& c = GetParam();
    // Sleep has no object, so it is refused as a caller error; object waits are refused as wait
    // errors.
    const UINT expected = c.deleted_status == 0 ? TX_CALLER_ERROR : TX_WAIT_ERROR;
    UINT in_startup = 0;
    Boot([&] {
        CreateObjects();
        in_startup = c.wait(5);
    });
    EXPECT_EQ(in_startup, expected);

    // These are static because the timer and interrupt callbacks are captureless lambdas;
    // `current` is how those callbacks reach the case.
    static UINT in_timer;
    static const WaitCase* current;
    current = &c;
    in_timer = 0;
    static TX_TIMER timer;
    ASSERT_EQ(tx_timer_create(
                  &timer, "t", [](ULONG_PTR) { in_timer = current->wait(TX_WAIT_FOREVER); }, 0, 1,
                  0, TX_AUTO_ACTIVATE),
              TX_SUCCESS);
    kernel_->Advance(1);
    EXPECT_EQ(in_timer, expected);

    static UINT in_isr;
    in_isr = 0;
    ASSERT_TRUE(kernel::RegisterInterrupt(
        3, [](std::uintptr_t) { in_isr = current->wait(1); }, 0));
    // The raised interrupt's handler runs only during the Advance(0) that follows.
    kernel::RaiseInterrupt(3);
    kernel_->Advance(0);
    EXPECT_EQ(in_isr, expected);

    UINT from_host = 0;
    // A plain std::thread lies outside every kernel context.
    std::thread helper([&] { from_host = c.wait(10); });
    helper.join();
    EXPECT_EQ(from_host, expected);
}

auto Label(const ::testing::TestParamInfo<WaitCase>& info) {
    return std::string(info.param.label);
}
// Sleep is only in Waits: ObjectWaits needs an object to delete, and sleep has none.
INSTANTIATE_TEST_SUITE_P(Sleep, Waits, ::testing::Values(kSleep), Label);
INSTANTIATE_TEST_SUITE_P(Objects, Waits, ::testing::ValuesIn(kObjectWaits), Label);
INSTANTIATE_TEST_SUITE_P(Objects, ObjectWaits, ::testing::ValuesIn(kObjectWaits), Label);

TEST_F(KernelTest, ContextsAreReported) {
    using kernel::Context;
    // These are static so the captureless timer and interrupt callbacks can write them.
    static Context seen_timer;
    static Context seen_isr;
    // Starting from kOutside means a callback that never ran fails the check instead of passing by
    // chance.
    Context seen_startup = Context::kOutside;
    Context seen_thread = Context::kOutside;
    static TX_TIMER timer;
    Boot([&] {
        seen_startup = kernel::CurrentContext();
        Spawn("t", 3, [&] { seen_thread = kernel::CurrentContext(); });
        tx_timer_create(
            &timer, "t", [](ULONG_PTR) { seen_timer = kernel::CurrentContext(); }, 0, 2, 0,
            TX_AUTO_ACTIVATE);
    });
    kernel::RegisterInterrupt(
        0, [](std::uintptr_t) { seen_isr = kernel::CurrentContext(); }, 0);
    kernel::RaiseInterrupt(0);
    // Two ticks reach the timer armed for tick 2; the spawned thread and the raised interrupt run
    // on the way.
    kernel_->Advance(2);
    EXPECT_EQ(seen_startup, Context::kStartup);
    EXPECT_EQ(seen_thread, Context::kThread);
    EXPECT_EQ(seen_timer, Context::kTimer);
    EXPECT_EQ(seen_isr, Context::kIsr);
    EXPECT_EQ(kernel::CurrentContext(), Context::kOutside);
}

TEST_F(KernelTest, CreateAndDeleteAreRefusedInInterruptContext) {
    // One slot per call in the handler; all six must be TX_CALLER_ERROR, including the sleep and
    // the put of a mutex that was created but never taken.
    static UINT results[6];
    static TX_SEMAPHORE semaphore;
    static TX_EVENT_FLAGS_GROUP group;
    static TX_MUTEX mutex;
    static TX_MUTEX held;
    static TX_TIMER timer;
    Boot([&] {
        ASSERT_EQ(tx_event_flags_create(&group, "g"), TX_SUCCESS);
        ASSERT_EQ(tx_mutex_create(&held, "held", TX_NO_INHERIT), TX_SUCCESS);
    });
    kernel::RegisterInterrupt(
        1,
        [](std::uintptr_t) {
            results[0] = tx_semaphore_create(&semaphore, "s", 0);
            results[1] = tx_mutex_create(&mutex, "m", TX_NO_INHERIT);
            results[2] = tx_event_flags_delete(&group);
            results[3] = tx_timer_create(
                &timer, "t", [](ULONG_PTR) {}, 0, 1, 0, 0);
            results[4] = tx_thread_sleep(1);
            results[5] = tx_mutex_put(&held);
        },
        0);
    kernel::RaiseInterrupt(1);
    kernel_->Advance(0);
    for (UINT result : results) {
        EXPECT_EQ(result, TX_CALLER_ERROR);
    }
}

}  // namespace

}  // namespace
}  // namespace waits_test
