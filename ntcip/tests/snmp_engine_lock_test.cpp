// The engine lock when another thread aborts the wait of a thread that wants it (a connection's
// close, a link's time-out, a letter's wake-up): the waiter still waits for the holder, so two
// requests never share the staging and buffers of the engine.

#include "ntcip/snmp_engine_lock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/tx_api.h"

namespace {

struct Task {
    TX_THREAD thread{};
    std::function<void()> body;
    alignas(16) unsigned char stack[4096];
};

void Entry(ULONG_PTR input) {
    reinterpret_cast<Task*>(input)->body();
}

TEST(SnmpEngineLock, AnAbortedWaitWaitsOnForTheHolder) {
    // Aborts at these ticks, while the holder keeps the lock until tick 10.
    const std::vector<std::vector<ULONG>> plans = {{3}, {2, 4, 6}, {9}};
    for (const std::vector<ULONG>& aborts : plans) {
        std::deque<std::unique_ptr<Task>> tasks;
        std::vector<std::string> trace;
        int inside = 0;
        int most = 0;
        auto spawn = [&tasks](const char* name, UINT priority, std::function<void()> body) {
            tasks.push_back(std::make_unique<Task>());
            Task* task = tasks.back().get();
            task->body = std::move(body);
            ASSERT_EQ(
                tx_thread_create(&task->thread, const_cast<CHAR*>(name), &Entry,
                                 reinterpret_cast<ULONG_PTR>(task), task->stack, sizeof task->stack,
                                 priority, priority, TX_NO_TIME_SLICE, TX_AUTO_START),
                TX_SUCCESS);
        };
        auto request = [&](const std::string& who, ULONG ticks) {
            snmp_engine_lock(who.c_str());
            most = std::max(most, ++inside);
            trace.push_back(who + " in at " + std::to_string(tx_time_get()));
            tx_thread_sleep(ticks);
            --inside;
            snmp_engine_unlock(who.c_str());
        };
        auto kernel = std::make_unique<kernel::Kernel>();
        kernel->Start([&](void*) {
            ASSERT_EQ(snmp_engine_lock_create(), TX_SUCCESS);
            spawn("udp", 6, [&] { request("udp", 10); });
            spawn("tcp", 6, [&] {
                tx_thread_sleep(1);
                request("tcp", 1);
            });
            TX_THREAD* waiter = &tasks.back()->thread;
            spawn("aborter", 4, [&, waiter] {
                for (ULONG tick : aborts) {
                    tx_thread_sleep(tick - tx_time_get());
                    tx_thread_wait_abort(waiter);
                }
            });
        });
        kernel->RunUntilIdle(1000);
        kernel.reset();
        EXPECT_EQ(most, 1) << "aborts at " << ::testing::PrintToString(aborts);
        EXPECT_EQ(trace, (std::vector<std::string>{"udp in at 0", "tcp in at 10"}))
            << "aborts at " << ::testing::PrintToString(aborts);
    }
}

}  // namespace
