// The Ethernet link on the stepped clock: messages cut from what the channels feed reach the
// agent and are answered to the peer that sent them, also when two peers feed at once; a
// datagram without a whole message counts as one the agent cannot decode; the queue drops what
// does not fit; 500 s without a byte discard a partial message; every 51st byte on any link
// marks panel activity.

#include "comm/ethernet/ethernet_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/links/panel_activity.h"
#include "ntcip/snmp_engine_lock.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/lambda_threads.h"
#include "platform/kernel/tx_api.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace ethernet_link_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The agent's processing: answers every request with one octet, the port of its sender.
int AnswerWithPeerPort(snmp_agent* agent, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                       const char*, const char*, uint32_t, snmp_pdu*, uint32_t) {
    uint8_t answer = uint8_t(agent->source_port);
    uint32_t length = 1;
    return agent->net_driver(agent, 0, kSnmpNetSend, &answer, &length) == 0 ? 1 : 0;
}

struct Answer {
    uint8_t octet;
    uint16_t port;
    bool operator==(const Answer&) const = default;
};

class Recorder : public FrameSink {
public:
    bool SendFrame(const uint8_t* frame, size_t length, uint32_t, uint16_t port) override {
        answers.push_back({length == 1 ? frame[0] : uint8_t(0xEE), port});
        return true;
    }
    std::vector<Answer> answers;
};

// One link with its agent on a stepped kernel.
struct LinkBench {
    std::unique_ptr<EthernetLink> link = std::make_unique<EthernetLink>();
    std::unique_ptr<EthernetLink> other = std::make_unique<EthernetLink>();
    snmp_agent agent{};
    snmp_agent otherAgent{};
    alignas(8) uint8_t memory[2][2 * kSnmpMessageBufferSize];
    LambdaThreads tasks;
    std::unique_ptr<kernel::Kernel> k = std::make_unique<kernel::Kernel>();

    LinkBench() { EthernetLink::ResetAll(); }
    ~LinkBench() {
        k.reset();
        SetPanelActivity(nullptr);
        EthernetLink::ResetAll();
    }
    void Create(EthernetLink* l, snmp_agent* a, uint8_t* area) {
        l->Attach(a);
        const uint8_t address[4] = {10, 0, 2, 15};
        uint32_t used = 0;
        ASSERT_EQ(snmp_agent_create(a, "ethernet_udp", 161, 162, address, area, &used, 0,
                                    &AnswerWithPeerPort, snmp_agent_null_callback,
                                    &EthernetLink::NetDriver, nullptr, nullptr),
                  0);
        ASSERT_TRUE(l->Created());
    }
    // Starts the kernel with both links; then body in start-up context.
    void Start(const std::function<void()>& body = [] {}) {
        k->Start([&](void*) {
            ASSERT_EQ(snmp_engine_lock_create(), TX_SUCCESS);
            Create(link.get(), &agent, memory[0]);
            Create(other.get(), &otherAgent, memory[1]);
            body();
        });
    }
};

Bytes Get() {
    snmp_test::Varbind uptime;
    uptime.name = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    return snmp_test::Request(0, "public", kSnmpGetRequest, {uptime});
}

Bytes Twice(const Bytes& m) {
    Bytes out = m;
    out.insert(out.end(), m.begin(), m.end());
    return out;
}

TEST(EthernetLink, TwoMessagesInOneDatagramGiveTwoAnswersToItsSender) {
    LinkBench bench;
    Recorder sink;
    const Bytes datagram = Twice(Get());
    bench.Start([&] {
        bench.tasks.Spawn("udp thread", 3, [&] {
            bench.link->Feed(datagram.data(), datagram.size(), &sink, 0x7F000001, 1001, true);
        });
    });
    bench.k->RunUntilIdle(100);
    EXPECT_EQ(sink.answers,
              (std::vector<Answer>{{uint8_t(1001 & 0xFF), 1001}, {uint8_t(1001 & 0xFF), 1001}}));
    const LinkCounters c = bench.link->counters;
    EXPECT_EQ(bench.link->BytesReceived(), datagram.size());
    EXPECT_EQ(c.framesReceived, 2u);
    EXPECT_EQ(c.framesSent, 2u);
    EXPECT_EQ(c.bytesDropped, 0u);
}

TEST(EthernetLink, PeersFeedingAtOnceEachGetTheirOwnAnswers) {
    LinkBench bench;
    Recorder first, second;
    const Bytes datagram = Twice(Get());
    bench.Start([&] {
        // The engine is busy until tick 5: both feeds are under way together.
        bench.tasks.Spawn("engine", 1, [] {
            snmp_engine_lock("test");
            tx_thread_sleep(5);
            snmp_engine_unlock("test");
        });
        bench.tasks.Spawn("first", 3, [&] {
            bench.link->Feed(datagram.data(), datagram.size(), &first, 0x7F000001, 2001, true);
        });
        bench.tasks.Spawn("second", 3, [&] {
            tx_thread_sleep(1);
            bench.link->Feed(datagram.data(), datagram.size(), &second, 0x7F000002, 2002, true);
        });
    });
    bench.k->RunUntilIdle(100);
    const Answer a{uint8_t(2001 & 0xFF), 2001}, b{uint8_t(2002 & 0xFF), 2002};
    EXPECT_EQ(first.answers, (std::vector<Answer>{a, a}));
    EXPECT_EQ(second.answers, (std::vector<Answer>{b, b}));
}

TEST(EthernetLink, ADatagramEndingInAPartialMessageDoesNotSwallowTheNext) {
    LinkBench bench;
    Recorder sink;
    const Bytes get = Get();
    const Bytes broken(get.begin(), get.begin() + 6);
    bench.Start([&] {
        bench.tasks.Spawn("udp thread", 3, [&] {
            bench.link->Feed(broken.data(), broken.size(), &sink, 0x7F000001, 3001, true);
            bench.link->Feed(get.data(), get.size(), &sink, 0x7F000001, 3002, true);
        });
    });
    bench.k->RunUntilIdle(100);
    EXPECT_EQ(sink.answers, (std::vector<Answer>{{uint8_t(3002 & 0xFF), 3002}}));
}

// A datagram counts in snmpInPkts and snmpInASNParseErrs, as the agent counts a message it
// cannot decode, when it holds no message or ends in part of one; one the assembly abandons
// (over 2000 content octets) counts once, and no SEQUENCE of its content reaches the agent.
TEST(EthernetLink, DatagramsWithoutAWholeMessageCountOnceAsUndecodable) {
    const Bytes get = Get();
    Bytes getAndPart = get;
    getAndPart.insert(getAndPart.end(), get.begin(), get.begin() + 6);
    // Its content holds a whole SEQUENCE, then starts another.
    Bytes tooLong = {0x30, 0x82, 0x07, 0xD1};
    tooLong.insert(tooLong.end(), get.begin(), get.end());
    tooLong.insert(tooLong.end(), get.begin(), get.begin() + 10);
    struct Case {
        const char* what;
        Bytes datagram;
        size_t answers;
        uint32_t undecodable;
    };
    const Case cases[] = {
        {"empty", {}, 0, 1},
        {"not a SEQUENCE", {0x02, 0x01, 0x00}, 0, 1},
        {"cut short", Bytes(get.begin(), get.end() - 3), 0, 1},
        {"a message and part of one", getAndPart, 1, 1},
        {"over 2000 content octets", tooLong, 0, 1},
        {"one message", get, 1, 0},
        {"two messages", Twice(get), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkBench bench;
        Recorder sink;
        const uint32_t packets = g_DataBase.Get(dbo::snmpInPkts);
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        bench.Start([&] {
            bench.tasks.Spawn("udp thread", 3, [&] {
                bench.link->Feed(c.datagram.data(), c.datagram.size(), &sink, 0x7F000001, 4001,
                                 true);
            });
        });
        bench.k->RunUntilIdle(100);
        EXPECT_EQ(sink.answers.size(), c.answers);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs), parseErrors + c.undecodable);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInPkts), packets + c.answers + c.undecodable);
    }
}

TEST(EthernetLink, AFullQueueDropsTheByte) {
    LinkBench bench;
    std::vector<UINT> results;
    bench.Start([&] {
        // Before any thread runs: nothing is taken from the queue yet.
        for (int i = 0; i < EthernetLink::kQueueSize + 1; ++i) {
            results.push_back(bench.link->ByteReceive(0x00));
        }
    });
    ASSERT_EQ(results.size(), EthernetLink::kQueueSize + 1u);
    EXPECT_EQ(results[EthernetLink::kQueueSize - 1], 0u);
    EXPECT_EQ(results.back(), EthernetLink::kQueueFull);
    bench.k->RunUntilIdle(10);
    const LinkCounters c = bench.link->counters;
    EXPECT_EQ(bench.link->BytesReceived(), EthernetLink::kQueueSize);
    EXPECT_EQ(c.bytesDropped, 1u);
    EXPECT_EQ(c.bytesOutsideFrames, 0u);  // bytes outside messages are skipped, not counted
}

TEST(EthernetLink, FiveHundredSecondsWithoutAByteDiscardAPartialMessage) {
    LinkBench bench;
    bench.Start([&] {
        for (const uint8_t byte : {0x30, 0x03, 0x02}) {
            bench.link->ByteReceive(byte);
        }
    });
    bench.k->Advance(1);
    EXPECT_EQ(bench.link->Phase(), 3);
    EXPECT_EQ(bench.link->MessageLength(), 3u);
    bench.k->Advance(EthernetLink::kIdleWaitTicks * (EthernetLink::kIdleWaitLimit - 1));
    EXPECT_EQ(bench.link->MessageLength(), 3u) << "one wait short of 500 s";
    bench.k->Advance(EthernetLink::kIdleWaitTicks);
    EXPECT_EQ(bench.link->Phase(), 0);
    EXPECT_EQ(bench.link->MessageLength(), 0u);
    EXPECT_EQ(bench.link->IdleWaits(), 0u);
}

TEST(EthernetLink, Every51stByteOnAnyLinkMarksPanelActivity) {
    struct Marks : PanelActivity {
        void MarkActivity() override { ++count; }
        int count = 0;
    } marks;
    LinkBench bench;
    SetPanelActivity(&marks);
    std::vector<int> seen;
    bench.Start([&] {
        bench.tasks.Spawn("feeder", 3, [&] {
            for (int i = 0; i < 50; ++i) {
                (i % 2 ? bench.link : bench.other)->ByteReceive(0x00);
            }
            tx_thread_sleep(1);
            seen.push_back(marks.count);
            bench.other->ByteReceive(0x00);  // the 51st
            tx_thread_sleep(1);
            seen.push_back(marks.count);
            for (int i = 0; i < 51; ++i) {
                bench.link->ByteReceive(0x00);
            }
            tx_thread_sleep(1);
            seen.push_back(marks.count);
        });
    });
    bench.k->RunUntilIdle(100);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace ethernet_link_test
