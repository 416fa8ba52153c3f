// The Ethernet link takes one message at a time: a thread whose wait for the link is aborted (a
// wake-up meant for another of its waits) waits on, and does not write its message and reply
// path over those of the request in progress.

#include "comm/ethernet/ethernet_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ntcip/snmp_engine_lock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/lambda_threads.h"
#include "platform/kernel/tx_api.h"

namespace {

class NoAnswer : public EthernetFrameSink {
public:
    bool SendFrame(const uint8_t*, size_t, uint32_t, uint16_t) override { return false; }
};

TEST(EthernetLinkTest, AnAbortedWaitForTheLinkWaitsForTheRequestInProgress) {
    auto link = std::make_unique<EthernetLink>();
    NoAnswer sink;
    LambdaThreads tasks;
    std::vector<uint32_t> delivered;  // messages inside the link, at ticks 4 to 12
    // Not SNMP: the agent drops it once it has the engine.
    static const uint8_t kMessage[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    auto deliver = [&](ULONG at, uint16_t port) {
        tx_thread_sleep(at);
        link->DeliverMessage(kMessage, sizeof kMessage, 0x7F000001, port, &sink);
    };
    auto kernel = std::make_unique<kernel::Kernel>();
    kernel->Start([&](void*) {
        ASSERT_EQ(snmp_engine_lock_create(), TX_SUCCESS);
        ASSERT_EQ(link->Create("ethernet_udp", 161, 162, 0x0A000002), 0);
        // The engine is busy until tick 10: the first message waits for it inside the link.
        tasks.Spawn("engine", 4, [] {
            snmp_engine_lock("test");
            tx_thread_sleep(10);
            snmp_engine_unlock("test");
        });
        tasks.Spawn("first", 6, [&] { deliver(1, 1001); });
        TX_THREAD* second = tasks.Spawn("second", 6, [&] { deliver(2, 1002); });
        tasks.Spawn("aborter", 3, [&, second] {
            tx_thread_sleep(3);
            for (ULONG tick = 3; tick < 12; ++tick) {
                tx_thread_wait_abort(second);
                tx_thread_sleep(1);
                delivered.push_back(link->Counters().framesReceived);
            }
        });
    });
    kernel->RunUntilIdle(1000);
    kernel.reset();
    // The second message goes in only once the first is through (the engine free at tick 10).
    EXPECT_EQ(delivered, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(link->Counters().framesReceived, 2u);
}

}  // namespace
