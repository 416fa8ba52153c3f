// Which connection gives its TCP slot up, and for which port, on the stepped clock against a
// manager on a wire of its own. The controller's agent answers every GET; the manager's clients
// ask on 161 and 14001, hold connections on the trap port (which give theirs up only to a newer
// connection there) or on the remote panel's port, and read their answers, now and then or never. A
// connection gives its slot up only when that gives a port that lacks one a slot: a reader that
// pauses on the only slot of its port keeps it beside another port that waits, and a port with no
// slot at all gets the slot given up for it. A client that spoke and went quiet gives its slot up
// once it has been quiet long enough, not at its next look; one whose answers fill its window and
// that takes none once it has taken nothing for the stall time; one that is merely far away, its
// acknowledgements slow, keeps it.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comm/ethernet/ethernet_link.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "ntcip/snmp_engine_lock.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"

namespace tcp_slot_rule_test {
namespace {

using net_test::g_ips;
using net_test::g_pools;
using net_test::kAddress;

constexpr int kController = 0;
constexpr int kManager = 1;
constexpr UINT kSnmp = 161;
constexpr UINT kAlternate = 14001;
constexpr UINT kPanel = 15002;

// What a client of the manager does: connects `at` ticks after the start, asks `batch` GETs
// every `every` ticks (once when 0; never when the batch is 0) and reads its answers (when it
// reads). From `quietFrom` ticks
// after it connected it reads nothing for `quietFor` ticks, nor asks unless `asksWhileQuiet`.
struct Client {
    UINT port;
    ULONG at = 0;
    uint32_t batch = 1;
    ULONG every = 0;
    bool reads = true;
    ULONG quietFrom = 0;
    ULONG quietFor = 0;
    bool asksWhileQuiet = false;
};

// A manager that keeps asking and reading.
Client Keeper(UINT port, ULONG at) {
    return {port, at, 1, 30};
}
// A central system's connection on the trap port: it only holds it.
Client Holder(ULONG at) {
    return {kTrapTcpPort, at, 0, 0, false};
}

// What became of a client's connection by the end of the case.
enum class Fate {
    kKeeps,       // open, and its answers read
    kGivesWay,    // closed by the controller
    kServed,      // its answer read
    kUnanswered,  // open, nothing answered (a holder)
    kWaitEnded,   // it waited for a slot with its request past the wait limit: reset, unanswered
};

struct SlotCase {
    const char* what;
    std::vector<Client> clients;
    std::vector<Fate> fates;
    ULONG until;               // ticks the case runs
    size_t answer = 100;       // octets of every answer
    ULONG wireDelay = 0;       // ticks each frame takes on the wire
    ULONG panelAt = 0;         // the remote panel's port is listened on then (0: never)
    bool panelServes = false;  // a slot serves the remote panel's port by the end
    uint32_t trapAccepts = 0;  // connections the trap port accepted by the end (0: unchecked)
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.what;
}

struct Seen {
    NX_TCP_SOCKET socket;
    UINT connect = NX_NOT_CONNECTED;
    bool closed = false;
    uint32_t asked = 0;
    uint64_t read = 0;
};

alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];
alignas(8) uint8_t g_agentMemory[2 * kSnmpMessageBufferSize];
constexpr size_t kMaxClients = 8;
alignas(16) uint8_t g_clientStacks[kMaxClients][8192];

struct World {
    const SlotCase* c = nullptr;
    CTCP_Server snmp;
    CTCP_Server traps;
    CTCP_Server panel;
    EthernetLink link;
    snmp_agent agent{};
    Seen seen[kMaxClients];
    TX_THREAD threads[kMaxClients]{};
};
World* g_w = nullptr;

// The agent's processing: an answer of the case's size to every request.
int Answer(snmp_agent* agent, uint32_t, uint32_t, const char*, uint32_t, uint32_t, const char*,
           const char*, uint32_t, snmp_pdu*, uint32_t) {
    std::vector<uint8_t> answer(g_w->c->answer, 0x5A);
    uint32_t length = uint32_t(answer.size());
    return agent->net_driver(agent, 0, kSnmpNetSend, answer.data(), &length) == 0 ? 1 : 0;
}

void StartController(ULONG_PTR) {
    World& w = *g_w;
    ASSERT_EQ(snmp_engine_lock_create(), TX_SUCCESS);
    w.link.Attach(&w.agent);
    const uint8_t address[4] = {10, 0, 0, 1};
    uint32_t used = 0;
    ASSERT_EQ(snmp_agent_create(&w.agent, "ethernet_tcp", 161, 162, address, g_agentMemory, &used,
                                0, &Answer, snmp_agent_null_callback, &EthernetLink::NetDriver,
                                nullptr, nullptr),
              0);
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    w.snmp.SetProtocol(kEthernetProtocolSnmp);
    w.snmp.SetLink(&w.link);
    w.snmp.Listen(kSnmp);
    w.snmp.Listen(kAlternate);
    w.traps.SetProtocol(0);
    w.traps.Listen(kTrapTcpPort);
    if (w.c->panelAt != 0) {
        tx_thread_sleep(w.c->panelAt);
        w.panel.SetProtocol(0);
        w.panel.Listen(kPanel);
    }
}

void OnClosed(NX_TCP_SOCKET* socket) {
    for (Seen& s : g_w->seen) {
        if (&s.socket == socket) {
            s.closed = true;
        }
    }
}

void Ask(NX_TCP_SOCKET* socket, uint32_t first, uint32_t count) {
    std::string requests;
    for (uint32_t id = first; id < first + count; ++id) {
        snmp_test::Varbind uptime;
        uptime.name = {1, 3, 6, 1, 2, 1, 1, 3, 0};
        const snmp_test::Bytes m = snmp_test::Request(0, "public", kSnmpGetRequest, {uptime}, id);
        requests.append(m.begin(), m.end());
    }
    for (size_t at = 0; at < requests.size(); at += 1000) {
        const std::string part = requests.substr(at, 1000);
        NX_PACKET* p = nullptr;
        nx_packet_allocate(&g_pools[kManager], &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
        nx_packet_data_append(p, part.data(), ULONG(part.size()), nullptr, TX_NO_WAIT);
        if (nx_tcp_socket_send(socket, p, 100) != NX_SUCCESS) {
            nx_packet_release(p);
            return;
        }
    }
}

void RunClient(ULONG_PTR index) {
    const Client& c = g_w->c->clients[index];
    Seen& s = g_w->seen[index];
    if (c.at != 0) {
        tx_thread_sleep(c.at);
    }
    nx_tcp_socket_create(&g_ips[kManager], &s.socket, "client", 0, 0, 128, 1000, nullptr,
                         &OnClosed);
    nx_tcp_client_socket_bind(&s.socket, NX_ANY_PORT, TX_NO_WAIT);
    s.connect = nx_tcp_client_socket_connect(&s.socket, kAddress[kController], c.port, 1000);
    if (s.connect != NX_SUCCESS) {
        return;
    }
    const ULONG start = tx_time_get();
    ULONG nextAsk = start;
    while (!s.closed) {
        const ULONG now = tx_time_get();
        const bool quiet = now - start >= c.quietFrom && now - start < c.quietFrom + c.quietFor;
        if (c.batch != 0 && (c.every != 0 || s.asked == 0) && int32_t(now - nextAsk) >= 0 &&
            (!quiet || c.asksWhileQuiet)) {
            Ask(&s.socket, s.asked + 1, c.batch);
            s.asked += c.batch;
            nextAsk = now + c.every;
        }
        NX_PACKET* p = nullptr;
        if (!c.reads || quiet) {
            tx_thread_sleep(5);
        } else if (const UINT got = nx_tcp_socket_receive(&s.socket, &p, 5); got == NX_SUCCESS) {
            s.read += p->nx_packet_length;
            nx_packet_release(p);
        } else if (got != NX_NO_PACKET) {
            tx_thread_sleep(1);
        }
    }
}

// The case's world and wire, before the kernel starts.
struct NewWorld {
    NewWorld() {
        world = std::make_unique<World>();
        world->c = &testing::TestWithParam<SlotCase>::GetParam();
        g_w = world.get();
        net_test::g_wireDelay = world->c->wireDelay;
        EthernetLink::ResetAll();
    }
    std::unique_ptr<World> world;
};

class TcpSlotRuleTest : protected NewWorld,
                        public net_test::WireTest,
                        public testing::WithParamInterface<SlotCase> {
protected:
    TcpSlotRuleTest()
        : WireTest({}, [] {
              CTCP_Server::Reset();
              EthernetLink::ResetAll();
              net_test::g_wireDelay = 0;
              g_w = nullptr;
          }) {}

    void Start() {
        Run(0, StartController);
        for (size_t i = 0; i < world->c->clients.size(); ++i) {
            ASSERT_EQ(tx_thread_create(&world->threads[i], const_cast<CHAR*>("client"), RunClient,
                                       i, g_clientStacks[i], sizeof g_clientStacks[i], 5, 5,
                                       TX_NO_TIME_SLICE, TX_AUTO_START),
                      TX_SUCCESS);
        }
    }
};

TEST_P(TcpSlotRuleTest, AConnectionGivesItsSlotUpOnlyForAPortItGivesOne) {
    const SlotCase& c = GetParam();
    ASSERT_EQ(c.clients.size(), c.fates.size());
    ASSERT_LE(c.clients.size(), kMaxClients);
    Start();
    Step(c.until);
    for (size_t i = 0; i < c.clients.size(); ++i) {
        const Seen& s = world->seen[i];
        const uint64_t answered = s.read / c.answer;
        SCOPED_TRACE("client " + std::to_string(i) + " on port " +
                     std::to_string(c.clients[i].port));
        switch (c.fates[i]) {
            case Fate::kKeeps:
                EXPECT_EQ(s.connect, NX_SUCCESS);
                EXPECT_FALSE(s.closed) << "gave its slot up";
                EXPECT_GT(answered, 0u);
                if (c.wireDelay == 0) {
                    EXPECT_EQ(answered, s.asked) << "answers lost or not read";
                }
                break;
            case Fate::kGivesWay:
                EXPECT_TRUE(s.closed) << "kept its slot";
                break;
            case Fate::kServed:
                EXPECT_EQ(answered, 1u) << "not served in time";
                break;
            case Fate::kUnanswered:
                EXPECT_EQ(s.connect, NX_SUCCESS);
                EXPECT_FALSE(s.closed);
                EXPECT_EQ(answered, 0u) << "served without a slot";
                break;
            case Fate::kWaitEnded:
                EXPECT_EQ(s.connect, NX_SUCCESS);
                EXPECT_TRUE(s.closed) << "left waiting in silence";
                EXPECT_EQ(answered, 0u) << "served without a slot";
                break;
        }
    }
    EXPECT_EQ(world->panel.Accepts() != 0, c.panelServes);
    if (c.trapAccepts != 0) {
        EXPECT_EQ(world->traps.Accepts(), c.trapAccepts);
    }
}

// A reader on 14001, which has the port's only slot, that pauses for 3.5 s after 1 s: 161's
// slots serve two managers that keep asking while a third connection waits (until the stack
// resets it at its wait limit), and the trap port holds the rest. Giving the reader's slot up
// would free nothing for 161.
SlotCase ReaderPausing(const char* what, uint32_t batch, bool asksWhileQuiet) {
    return {what,
            {{kAlternate, 0, batch, 50, true, 100, 350, asksWhileQuiet},
             Keeper(kSnmp, 5),
             Keeper(kSnmp, 10),
             Holder(15),
             Holder(20),
             {kSnmp, 60}},
            {Fate::kKeeps, Fate::kKeeps, Fate::kKeeps, Fate::kUnanswered, Fate::kUnanswered,
             Fate::kWaitEnded},
            600};
}

const SlotCase kCases[] = {
    ReaderPausing("a reader pausing with its answers read keeps the only slot of its port", 1,
                  false),
    ReaderPausing("a reader pausing with answers unread keeps the only slot of its port", 2, true),
    // 14001 keeps a slot for its manager: its quiet connection's slot goes to 161.
    {"a quiet connection of a port that keeps another slot gives way to another port",
     {{kAlternate, 0},
      Keeper(kAlternate, 5),
      Keeper(kSnmp, 10),
      Keeper(kSnmp, 15),
      Holder(20),
      {kSnmp, 60}},
     {Fate::kGivesWay, Fate::kKeeps, Fate::kKeeps, Fate::kKeeps, Fate::kUnanswered, Fate::kServed},
     400},
    // The remote panel's port is listened on while every slot serves: it takes the slot of the
    // quiet connection on 14001, which 14001 does not take back.
    {"a port with no slot at all takes the only slot of another port",
     {Keeper(kSnmp, 0),
      {kAlternate, 5},
      Holder(10),
      Holder(15),
      Holder(20),
      {kPanel, 300, 0, 0, false}},
     {Fate::kKeeps, Fate::kGivesWay, Fate::kUnanswered, Fate::kUnanswered, Fate::kUnanswered,
      Fate::kUnanswered},
     400,
     100,
     0,
     50,
     true},
    // 14001's managers and the trap port's listening slot take the other slots. The close of a
    // connection whose answer is unread goes behind it: the client reads after it gave way, and
    // gets its answer, then the close.
    {"a client that spoke and went quiet gives way once quiet long enough",
     {{kSnmp, 0, 1, 0, true, 0, CTCP_Server::kStallTicks + 10, true},
      Keeper(kAlternate, 5),
      Keeper(kAlternate, 10),
      Keeper(kAlternate, 15),
      {kSnmp, 20}},
     {Fate::kGivesWay, Fate::kKeeps, Fate::kKeeps, Fate::kKeeps, Fate::kServed},
     CTCP_Server::kStallTicks + 40},
    // Its answers fill its window in a few ticks; then it takes nothing.
    {"a client whose answers fill its window and that takes none gives way at the stall time",
     {{kSnmp, 0, 400, 0, false},
      Keeper(kAlternate, 5),
      Keeper(kAlternate, 10),
      Keeper(kAlternate, 15),
      {kSnmp, 10}},
     {Fate::kGivesWay, Fate::kKeeps, Fate::kKeeps, Fate::kKeeps, Fate::kServed},
     CTCP_Server::kStallTicks + 60,
     1000},
    // 161 and 14001 keep a slot each, the trap port has the other three: each connection that
    // comes there after takes the place of the newest connection there not yet settled, and the
    // first two keep theirs.
    {"a connection that waits on the trap port takes the place of the newest unsettled one there",
     {Keeper(kSnmp, 0), Keeper(kAlternate, 5), Holder(10), Holder(15), Holder(20), Holder(25),
      Holder(100)},
     {Fate::kKeeps, Fate::kKeeps, Fate::kUnanswered, Fate::kUnanswered, Fate::kGivesWay,
      Fate::kGivesWay, Fate::kUnanswered},
     300,
     100,
     0,
     0,
     false,
     5},
    // Each frame takes 0.5 s: each answer is acknowledged 1 s after it went.
    {"a far client keeps its slot while its acknowledgements come",
     {{kSnmp, 0, 1, 150}, Holder(10), Holder(20), Holder(30), {kSnmp, 320}},
     {Fate::kKeeps, Fate::kUnanswered, Fate::kUnanswered, Fate::kUnanswered, Fate::kWaitEnded},
     1500,
     100,
     50},
};

// A newcomer on the trap port at each tick of the holders' looks: the newest unsettled one gives
// way, and only it, whichever connection looks while its slot is on its way to the newcomer (a
// far client: the close takes a few ticks).
std::vector<SlotCase> NewcomerAtEachTick() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (ULONG at = 100; at < 100 + CTCP_Server::kSilentTicks; ++at) {
            n.push_back("a newcomer on the trap port at tick " + std::to_string(at) +
                        " takes one place only");
        }
        return n;
    }();
    std::vector<SlotCase> cases;
    for (ULONG i = 0; i < names.size(); ++i) {
        cases.push_back({names[i].c_str(),
                         {Keeper(kSnmp, 0), Keeper(kAlternate, 5), Holder(10), Holder(15),
                          Holder(20), Holder(100 + i)},
                         {Fate::kKeeps, Fate::kKeeps, Fate::kUnanswered, Fate::kUnanswered,
                          Fate::kGivesWay, Fate::kUnanswered},
                         250,
                         100,
                         5,
                         0,
                         false,
                         4});
    }
    return cases;
}

// A case's name for the test's: the letters and digits of what it shows.
std::string CaseName(const testing::TestParamInfo<SlotCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += *p;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TcpSlotRuleTest, testing::ValuesIn(kCases), CaseName);

INSTANTIATE_TEST_SUITE_P(Newcomers, TcpSlotRuleTest, testing::ValuesIn(NewcomerAtEachTick()),
                         CaseName);

}  // namespace
}  // namespace tcp_slot_rule_test
