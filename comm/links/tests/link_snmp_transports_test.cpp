// The table of a link kind's SNMP transports: twelve agents at most, each bound to its link until
// the end of a boot; the driver's creation finds the agent's link and follows the link's policy
// on a failed link creation.
#include "comm/links/link_snmp_transports.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/debug_print.h"

namespace link_snmp_transports_test {
namespace {

// The link type the table is built on here: an agent pointer, a frame index and a current
// protocol, all zero at first.
struct FakeLink {
    snmp_agent* agent = nullptr;
    uint16_t frameIndex = 0;
    uint8_t currentProtocol = 0;
};

using FakeTransports = LinkSnmpTransports<FakeLink>;

// What the create callback saw and what was printed; the fixture clears these before each test,
// and each case clears them again.
std::string g_printed;
int g_createStatus = 0;
FakeLink* g_createdLink = nullptr;
snmp_agent* g_createdFor = nullptr;

int FakeGetByte(FakeLink*, uint8_t*) {
    return 0;
}
TX_THREAD* NoWorker() {
    return nullptr;
}
// Records the transport's link and the agent, then returns g_createStatus, so a case picks a link
// creation that succeeds (0) or fails (7).
int FakeCreate(FakeTransports::Transport* t, snmp_agent* agent) {
    g_createdLink = t->link;
    g_createdFor = agent;
    return g_createStatus;
}
void FakeSend(FakeTransports::Transport*, const uint8_t*, uint32_t) {}

// createFailureStops is the third part; the cases expect Driver to return 1 with length 0 when it
// is true and link creation fails, and 0 with kLinkDriverMemory when it is false.
FakeTransports::Parts Parts(bool createFailureStops) {
    return {"fake_net_drv",
            "fake create failed\n",
            createFailureStops,
            "FAKE IP",
            "fake_receive",
            nullptr,
            FakeGetByte,
            NoWorker,
            0xC1,
            0x21,
            FakeCreate,
            FakeSend};
}

class LinkSnmpTransportsTest : public ::testing::Test {
protected:
    // Debug output is caught in g_printed; the destructor drops the sink so no later test writes
    // through this lambda.
    LinkSnmpTransportsTest() {
        g_printed.clear();
        g_createStatus = 0;
        g_createdLink = nullptr;
        g_createdFor = nullptr;
        DebugSetSink([](const char* text) { g_printed += text; });
    }
    ~LinkSnmpTransportsTest() override { DebugSetSink(nullptr); }

    // One agent and one link more than the table holds: the extra agent tries a thirteenth row,
    // and the extra link moves agent 3 to a link no other row uses.
    snmp_agent agents_[FakeTransports::kMaxAgents + 1]{};
    FakeLink links_[FakeTransports::kMaxAgents + 1]{};
};

TEST_F(LinkSnmpTransportsTest, TableHoldsTwelveAgentsUntilTheEndOfABoot) {
    FakeTransports table{Parts(true)};
    for (size_t i = 0; i < FakeTransports::kMaxAgents; ++i) {
        ASSERT_TRUE(table.Attach(&agents_[i], &links_[i])) << i;
    }
    snmp_agent& extra = agents_[FakeTransports::kMaxAgents];
    // With all twelve rows taken, a new agent is refused and gets no row.
    EXPECT_FALSE(table.Attach(&extra, &links_[0]));
    EXPECT_EQ(table.Of(&extra), nullptr);

    // An agent attached again keeps its row and takes the new link.
    ASSERT_TRUE(table.Attach(&agents_[3], &links_[FakeTransports::kMaxAgents]));
    ASSERT_NE(table.Of(&agents_[3]), nullptr);
    EXPECT_EQ(table.Of(&agents_[3])->link, &links_[FakeTransports::kMaxAgents]);

    // No IP instance before the network start-up; a link without a transport hands nothing on.
    EXPECT_EQ(table.Ip(&agents_[0]), nullptr);
    EXPECT_EQ(table.TcpConnected(&agents_[0]), 0u);
    EXPECT_EQ(table.SnmpReceive(&links_[3]), 0);

    // Forget empties the table, so after it the refused agent fits; the second Forget leaves the
    // table empty for the next test.
    table.Forget();
    EXPECT_EQ(table.Of(&agents_[0]), nullptr);
    EXPECT_TRUE(table.Attach(&extra, &links_[0]));
    table.Forget();
}

TEST_F(LinkSnmpTransportsTest, CreationFindsTheLinkAndFollowsItsFailurePolicy) {
    struct Case {
        const char* what;
        bool attached;
        int linkStatus;
        bool failureStops;
        int result;
        uint32_t length;
        bool linkCreated;
        bool printed;
    };
    const Case cases[] = {
        {"not attached", false, 0, true, 1, 0, false, true},
        {"created", true, 0, true, 0, kLinkDriverMemory, true, false},
        {"link failed, stops", true, 7, true, 1, 0, true, true},
        {"link failed, goes on", true, 7, false, 0, kLinkDriverMemory, true, true},
    };
    for (const Case& c : cases) {
        // A fresh table each case, so its failure policy applies and no row carries over.
        FakeTransports table{Parts(c.failureStops)};
        g_printed.clear();
        g_createdLink = nullptr;
        g_createStatus = c.linkStatus;
        // Only attached cases bind agent 0 to links_[5], which the create callback must then
        // report.
        if (c.attached) {
            ASSERT_TRUE(table.Attach(&agents_[0], &links_[5]));
        }
        uint8_t memory[8]{};
        uint32_t length = 0;
        EXPECT_EQ(table.Driver(&agents_[0], kSnmpLayerUdp, kSnmpNetCreate, memory, &length),
                  c.result)
            << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(g_createdLink, c.linkCreated ? &links_[5] : nullptr) << c.what;
        if (c.linkCreated) {
            EXPECT_EQ(g_createdFor, &agents_[0]) << c.what;
        }
        EXPECT_EQ(g_printed, c.printed ? "fake create failed\n" : "") << c.what;
        // Any other operation of an agent without a transport fails.
        EXPECT_EQ(table.Driver(&agents_[1], kSnmpLayerUdp, kSnmpNetOpen, memory, &length), 1)
            << c.what;
        table.Forget();
    }
}

}  // namespace
}  // namespace link_snmp_transports_test
