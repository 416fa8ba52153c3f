// The engine lock when another thread aborts the wait of a thread that wants it (a connection's
// close, a link's time-out, a letter's wake-up): the waiter still waits for the holder, so two
// requests never share the staging and buffers of the engine.

#include "ntcip/snmp_engine_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/lambda_threads.h"
#include "platform/kernel/tx_api.h"

namespace snmp_engine_lock_test {
namespace {

TEST(SnmpEngineLock, AnAbortedWaitWaitsOnForTheHolder) {
    // Aborts at these ticks, while the holder keeps the lock until tick 10.
    const std::vector<std::vector<ULONG>> plans = {{3}, {2, 4, 6}, {9}};
    for (const std::vector<ULONG>& aborts : plans) {
        LambdaThreads tasks;
        std::vector<std::string> trace;
        int inside = 0;
        int most = 0;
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
            tasks.Spawn("udp", 6, [&] { request("udp", 10); });
            TX_THREAD* waiter = tasks.Spawn("tcp", 6, [&] {
                tx_thread_sleep(1);
                request("tcp", 1);
            });
            tasks.Spawn("aborter", 4, [&, waiter] {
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
}  // namespace snmp_engine_lock_test
