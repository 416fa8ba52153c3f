// The SNMP TCP port of a serial link's IP, between two PMPP links wired to each other: its one
// connection ends after the idle time without data, and, while another client waits in the
// listen queue, gives way once it has brought no whole message for the yield time or its client
// has taken none of the answers waiting for it (held, or sent and not acknowledged) for the
// stall time; a client that keeps asking and reading keeps the port.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/links/tests/link_tcp_client.h"
#include "comm/links/tests/pmpp_fixture.h"
#include "comm/tcp/tcp_slot_policy.h"
#include "platform/net/stack_core.h"

namespace link_tcp_port_test {
namespace {

using link_tcp_test::Behaviour;
using link_tcp_test::Bytes;
using link_tcp_test::LinkTcpClient;

constexpr uint32_t kPeer = 0x0A000909;  // 10.0.9.9
constexpr uint32_t kPoolBytes = 0x60000;
alignas(16) uint8_t g_poolMemory[kPoolBytes];
NX_PACKET_POOL g_pool;

constexpr ULONG kIdle = LinkIpTransport::kIdleTicks;
constexpr ULONG kYield = LinkIpTransport::kYieldTicks;
constexpr ULONG kStall = LinkIpTransport::kStallTicks;
constexpr ULONG kSilent = LinkIpTransport::kSilentTicks;
constexpr ULONG kStuck = tcp_policy::kStuckTicks;
// How late the port may act on its rule: its looks, and the link's frames on their way.
constexpr ULONG kSlack = 100;

class LinkTcpPortTest : public pmpp_test::PmppTest {
protected:
    LinkTcpPortTest() {
        Start(2, 1, true, [](uint8_t*) {
            ASSERT_EQ(nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, kPoolBytes),
                      NX_SUCCESS);
            PmppTransports().StartIp(&g_pool, 0);
        });
        Advance(1);
        // The second link hears the first: a client's instance.
        CrossWire();
        server_ = PmppTransports().Ip(&interfaces_[0].agent);
        client_ = PmppTransports().Ip(&interfaces_[1].agent);
        InThread([this] { nx_ip_address_set(client_, kPeer, 0xFFFF0000); });
        const std::string descr(200, 'd');
        g_DataBase.SetText(dbo::sysDescr, descr.data(), uint32_t(descr.size()), kDbReplayFlags);
    }
    ~LinkTcpPortTest() override {
        Shutdown();
        net::EndOfBoot();
    }

    const LinkIpTransport& Port() { return PmppTransports().Of(&interfaces_[0].agent)->ip; }

    // A client that sends raw, then as its behaviour says.
    LinkTcpClient& NewClient(const Behaviour& behaviour, const Bytes& raw = {}) {
        clients_.push_back(std::make_unique<LinkTcpClient>());
        LinkTcpClient* c = clients_.back().get();
        InThread([this, c, behaviour, raw] {
            c->Start(client_, server_->nx_ip_address, &g_pool, behaviour, raw);
        });
        return *c;
    }

    // Steps until done holds, at most limit ticks; the ticks stepped.
    template <typename Done>
    ULONG StepUntil(Done done, ULONG limit, ULONG step = 10) {
        ULONG stepped = 0;
        while (!done() && stepped < limit) {
            Advance(step);
            stepped += step;
        }
        return stepped;
    }

    static ULONG Now() { return ULONG(kernel::TickCount()); }

    // Every client hangs up and the port listens again.
    void HangUpAll() {
        for (auto& c : clients_) {
            c->hangUp = true;
        }
        StepUntil(
            [this] {
                for (auto& c : clients_) {
                    if (!c->done) {
                        return false;
                    }
                }
                return Port().TcpConnected() == 0;
            },
            3000);
        ASSERT_EQ(Port().TcpConnected(), 0u);
    }

    NX_IP* server_ = nullptr;
    NX_IP* client_ = nullptr;
    std::vector<std::unique_ptr<LinkTcpClient>> clients_;
};

// Without another client, a connection lasts until it has brought no data for the idle time,
// however long its client stays; the next client is then served at once.
TEST_F(LinkTcpPortTest, AConnectionEndsAfterTheIdleTimeWithoutData) {
    struct Row {
        const char* what;
        uint32_t requests;
    };
    for (const Row& row :
         {Row{"a client answered once, then silent", 1}, Row{"a client that never sends", 0}}) {
        SCOPED_TRACE(row.what);
        LinkTcpClient& holder = NewClient({row.requests, 1, 0, 0});
        StepUntil([&] { return holder.connect != 0xFF && Port().TcpConnected() == 1; }, 500);
        ASSERT_EQ(holder.connect, NX_SUCCESS);
        StepUntil([&] { return holder.Answers() == row.requests; }, 500);
        ASSERT_EQ(holder.Answers(), row.requests);
        const ULONG lastData = row.requests != 0 ? holder.lastSent : holder.connectedAt;

        Advance(lastData + kIdle - kSlack - Now());
        EXPECT_EQ(holder.closedAt, 0u) << "ended before the idle time";
        EXPECT_EQ(Port().TcpConnected(), 1u);
        StepUntil([&] { return holder.closedAt != 0; }, 3 * kSlack);
        ASSERT_NE(holder.closedAt, 0u) << "kept after the idle time";
        EXPECT_GE(holder.closedAt - lastData, kIdle);
        EXPECT_LE(holder.closedAt - lastData, kIdle + kSlack);

        LinkTcpClient& next = NewClient({1, 1, 0, 0});
        StepUntil([&] { return next.answeredAt != 0; }, 3 * kSlack);
        EXPECT_NE(next.answeredAt, 0u) << "the next client is not served";
        HangUpAll();
    }
}

// With no other client, a connection whose client takes nothing for the stuck time while answers
// wait for it (held, or sent and not acknowledged) is reset then; one that reads, however slowly,
// or that has nothing waiting for it, keeps the port.
TEST_F(LinkTcpPortTest, AClientThatTakesNothingOfItsAnswersIsResetAtTheStuckTime) {
    struct Row {
        const char* what;
        Behaviour holder;
        bool reset;
    };
    const Row rows[] = {
        {"250 large GETs, reads nothing: an answer held", {250, 12, 0, Behaviour::kNever}, true},
        {"35 large GETs, reads nothing: answers unacknowledged",
         {35, 12, 0, Behaviour::kNever},
         true},
        {"250 large GETs, reads a packet every 0.2 s", {250, 12, 0, 20}, false},
        {"answered once, then silent", {1, 1, 0, 0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LinkTcpClient& holder = NewClient(row.holder);
        StepUntil([&] { return holder.connect != 0xFF; }, 3 * kSlack);
        ASSERT_EQ(holder.connect, NX_SUCCESS);
        // Its answers come after its connect: it has taken nothing of them for longer since.
        const ULONG took = holder.connectedAt;
        ASSERT_LT(Now(), took + kStuck - kSlack);
        Advance(took + kStuck - kSlack - Now());
        EXPECT_EQ(holder.closedAt, 0u)
            << "ended before the stuck time: " << holder.closedAt - took << " ticks in, "
            << holder.Answers() << " answers, state " << holder.endState;
        StepUntil([&] { return holder.closedAt != 0; }, 5 * kSlack);
        if (row.reset) {
            ASSERT_NE(holder.closedAt, 0u) << "kept after the stuck time";
            EXPECT_LE(holder.closedAt - took, kStuck + 2 * kSlack) << holder.closedAt - took;
            EXPECT_EQ(holder.endState, UINT(NX_TCP_CLOSED)) << "an orderly end, not a reset";
            EXPECT_LT(holder.Answers(), size_t(row.holder.requests));
            StepUntil([&] { return Port().TcpConnected() == 0; }, 3 * kSlack);
            EXPECT_EQ(Port().TcpConnected(), 0u);
        } else {
            EXPECT_EQ(holder.closedAt, 0u) << "a client that reads or has nothing waiting was cut";
            EXPECT_EQ(Port().TcpConnected(), 1u);
        }
        HangUpAll();
    }
}

// A stream that is not SNMP cannot be cut into messages again: its connection ends at once,
// counted once as a message that cannot be decoded, and the next client is served.
TEST_F(LinkTcpPortTest, AStreamThatIsNotSnmpEndsItsConnection) {
    struct Row {
        const char* what;
        Bytes raw;
    };
    const Row rows[] = {
        {"an OCTET STRING where a message starts", {0x04, 0x02, 'h', 'i'}},
        {"a message that announces more than a message holds", {0x30, 0x84, 0x7F, 0xFF, 0xFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        // A GET behind it, in the same segment.
        LinkTcpClient& broken = NewClient({1, 1, 0, 0}, row.raw);
        StepUntil([&] { return broken.closedAt != 0; }, 3 * kSlack);
        ASSERT_EQ(broken.connect, NX_SUCCESS);
        EXPECT_NE(broken.closedAt, 0u) << "its connection stays";
        EXPECT_EQ(broken.Answers(), 0u);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs) - parseErrors, 1u);

        LinkTcpClient& next = NewClient({1, 1, 0, 0});
        StepUntil([&] { return next.answeredAt != 0; }, 3 * kSlack);
        EXPECT_NE(next.answeredAt, 0u) << "the next client is not served";
        HangUpAll();
    }
}

// A client comes while the port serves another: it is served once the connection it waits for
// has brought no whole message for the yield time (since its start: the silent time) or, while
// answers wait for that connection's client, the client has taken none for the stall time; a client
// that keeps asking and reading keeps the port, and the one waiting is served as soon as it leaves.
TEST_F(LinkTcpPortTest, AWaitingClientIsServedOnceTheConnectionBeforeItIsQuiet) {
    constexpr ULONG kKept = 2000;
    struct Row {
        const char* what;
        Behaviour holder;
        bool held;            // an answer waits for room when the other client comes
        ULONG givesWayAfter;  // 0: it keeps the port
    };
    const Row rows[] = {
        // Its answer's acknowledgement may wait for the stack's delayed acknowledgement, whose
        // time is the host's: on the stepped clock the answer may still wait for its client.
        {"answered once, then silent", {1, 1, 0, 0}, false, kStall},
        {"never sends", {0, 1, 0, 0}, false, kSilent},
        {"35 large GETs, reads nothing: answers unacknowledged, none held",
         {35, 12, 0, Behaviour::kNever},
         false,
         kStall},
        {"250 large GETs, reads nothing: an answer held",
         {250, 12, 0, Behaviour::kNever},
         true,
         kStall},
        {"asks every second and reads", {1, 1, 100, 0}, false, 0},
        {"250 large GETs, reads a packet every 0.2 s", {250, 12, 0, 20}, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t accepted = Port().TcpAccepted();
        const uint32_t before = g_DataBase.Get(dbo::snmpInPkts);
        LinkTcpClient& holder = NewClient(row.holder);
        // The holder's requests taken (or its first answer held).
        const uint32_t taken = StepWhileRequestsCome(before);
        ASSERT_EQ(holder.connect, NX_SUCCESS);
        ASSERT_EQ(Port().TcpAccepted(), accepted + 1);
        ASSERT_EQ(Port().TcpHolding(), row.held);
        if (!row.held && row.holder.askEvery == 0) {
            ASSERT_EQ(taken, row.holder.requests);
        }

        LinkTcpClient& waiter = NewClient({1, 1, 0, 0});
        const ULONG came = Now();
        if (row.givesWayAfter != 0) {
            StepUntil([&] { return waiter.answeredAt != 0; }, row.givesWayAfter + 3 * kSlack);
            ASSERT_NE(waiter.answeredAt, 0u) << "the waiting client is not served";
            EXPECT_LE(waiter.answeredAt - came, row.givesWayAfter + kSlack);
            if (row.holder.requests == 0) {
                // One that never sent gives way once it has been silent since its start.
                EXPECT_GE(waiter.answeredAt - holder.connectedAt, kSilent);
            } else if (row.holder.readEvery != Behaviour::kNever) {
                // Not before the holder has been quiet for the yield time.
                EXPECT_GE(waiter.answeredAt - holder.lastSent, kYield);
            }
            EXPECT_EQ(Port().TcpAccepted(), accepted + 2);
            EXPECT_EQ(Port().TcpWaiting(), 0u);
        } else {
            const size_t answers = holder.Answers();
            Advance(kKept);
            EXPECT_EQ(waiter.answeredAt, 0u) << "served while the holder asks and reads";
            EXPECT_EQ(holder.closedAt, 0u) << "a client that asks and reads was cut";
            EXPECT_GT(holder.Answers(), answers) << "the holder was not served meanwhile";
            EXPECT_EQ(Port().TcpAccepted(), accepted + 1);
            EXPECT_EQ(Port().TcpWaiting(), 1u);
            // Once it leaves, the one waiting is served at once.
            holder.hangUp = true;
            StepUntil([&] { return waiter.answeredAt != 0; }, 3 * kSlack);
            EXPECT_NE(waiter.answeredAt, 0u) << "not served once the holder left";
        }
        HangUpAll();
    }
}

// A connection that gives the port up with an answer held for its client loses that answer: its
// end is a reset, never an orderly end short of it. Its client sent exactly the requests whose
// last answer is held (as many as the port takes from a client that reads nothing), so none goes
// unread: only the dropped answer calls for the reset.
TEST_F(LinkTcpPortTest, AConnectionThatGivesWayWithAnAnswerHeldIsReset) {
    uint32_t before = g_DataBase.Get(dbo::snmpInPkts);
    NewClient({250, 12, 0, Behaviour::kNever});
    const uint32_t taken = StepWhileRequestsCome(before);
    ASSERT_TRUE(Port().TcpHolding());
    HangUpAll();

    before = g_DataBase.Get(dbo::snmpInPkts);
    LinkTcpClient& holder = NewClient({taken, 12, 0, Behaviour::kNever});
    ASSERT_EQ(StepWhileRequestsCome(before), taken) << "requests left unread";
    ASSERT_EQ(holder.connect, NX_SUCCESS);
    ASSERT_TRUE(Port().TcpHolding());
    LinkTcpClient& waiter = NewClient({1, 1, 0, 0});
    StepUntil([&] { return waiter.answeredAt != 0; }, kStall + 3 * kSlack);
    ASSERT_NE(waiter.answeredAt, 0u) << "the waiting client is not served";
    // The holder reads again: what came before the dropped answer, then the end.
    holder.behaviour.readEvery = 0;
    StepUntil([&] { return holder.closedAt != 0; }, kStall + 3 * kSlack);
    ASSERT_NE(holder.closedAt, 0u) << "the holder's connection did not end";
    EXPECT_LT(holder.Answers(), size_t(taken));
    EXPECT_EQ(holder.endState, UINT(NX_TCP_CLOSED))
        << "an orderly end after " << holder.Answers() << " answers of " << taken;
    HangUpAll();
}

}  // namespace
}  // namespace link_tcp_port_test
