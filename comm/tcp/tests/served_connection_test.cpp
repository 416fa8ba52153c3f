// A client that sends requests back to back and reads none of the answers, on the stepped clock
// against a manager on a wire of its own: its connection's answers are bounded, the channel takes
// no more of its requests while they are at the bound and takes the rest, in order, once the
// client reads; another client is answered meanwhile, and a client that reads nothing loses its
// connection after the stuck time, or as soon as a connection waits for its slot, and meets a
// reset when an answer meant for it was dropped. One that reads slowly keeps its slot while
// another connection waits, until it stops reading. On its own, over a bare connection: an
// answer above one packet without a large pool goes chained, the refusals say why, and a held
// answer goes once its client takes octets within the stuck time, and is dropped once the
// client has taken nothing for the stuck time; the connection's end is a reset then.

#include "comm/tcp/served_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/ethernet/ethernet_link.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "comm/ethernet/udp_server_channel.h"
#include "ntcip/snmp_engine_lock.h"
#include "ntcip/tests/snmp_request_builder.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"

namespace served_connection_test {
namespace {

using net_test::g_ips;
using net_test::g_pools;
using net_test::kAddress;

constexpr int kController = 0;
constexpr int kManager = 1;
// Answers of this size to this many requests are several times what the two ends can hold.
constexpr size_t kAnswer = 1000;
constexpr uint32_t kRequests = 400;
// Requests whose answers fill what the two ends hold (some 130 of them) and whose last answer is
// held while the channel has taken the last request: none waits unread.
constexpr uint32_t kHeldAfter = 140;
// A port whose connections only receive: they never give their slots up.
constexpr UINT kHeldPort = 2000;

alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];
alignas(8) uint8_t g_agentMemory[2 * kSnmpMessageBufferSize];

struct World {
    CTCP_Server channel;
    CTCP_Server held;  // kHeldPort
    EthernetLink link;
    snmp_agent agent{};
    uint32_t answered = 0;     // requests the agent has answered
    uint32_t lastRequest = 0;  // the request id of the last of them
    bool inOrder = true;       // each answered after the one before
    TX_SEMAPHORE readNow;      // the first pipelining client starts reading
    TX_SEMAPHORE otherNow;     // the other client connects
    NX_TCP_SOCKET pipelining[CTCP_Server::kSlots];
    int pipeliningClients = 1;
    uint32_t requests = kRequests;  // what each pipelining client sends
    bool pipeliningClosed[CTCP_Server::kSlots] = {};
    NX_TCP_SOCKET other;
    std::string pipeliningGot;  // answers read by the first pipelining client
    std::string otherGot;
    UINT otherConnect = NX_NOT_CONNECTED;
    uint32_t otherConnections = 0;  // the other client's, a reset one asked again
    ULONG otherPatience = 200;      // ticks the other client waits for its answer
    NX_TCP_SOCKET heldConnections[CTCP_Server::kSlots];
    int heldClients = 0;       // connections to kHeldPort
    bool slowReading = false;  // the first pipelining client reads a packet a while
    ULONG slowReadTicks = 60;  // ...this often
    bool stopReading = false;  // ...until this is set
};
std::unique_ptr<World> g_w;

// A new world before each test's kernel starts.
struct NewWorld {
    NewWorld() {
        g_w = std::make_unique<World>();
        EthernetLink::ResetAll();
    }
};

// The agent's processing: a kAnswer-octet answer that starts with the request's id.
int AnswerLarge(snmp_agent* agent, uint32_t, uint32_t, const char*, uint32_t, uint32_t, const char*,
                const char*, uint32_t, snmp_pdu* pdu, uint32_t) {
    World& w = *g_w;
    const uint32_t id = pdu->request.request_id;
    if (id <= kRequests) {
        w.inOrder = w.inOrder && id == w.lastRequest + 1;
        w.lastRequest = id;
    }
    ++w.answered;
    std::vector<uint8_t> answer(kAnswer, uint8_t(id));
    answer[0] = uint8_t(id >> 8);
    uint32_t length = uint32_t(answer.size());
    return agent->net_driver(agent, 0, kSnmpNetSend, answer.data(), &length) == 0 ? 1 : 0;
}

std::string Requests(uint32_t first, uint32_t count) {
    std::string out;
    for (uint32_t id = first; id < first + count; ++id) {
        snmp_test::Varbind uptime;
        uptime.name = {1, 3, 6, 1, 2, 1, 1, 3, 0};
        const snmp_test::Bytes m = snmp_test::Request(0, "public", kSnmpGetRequest, {uptime}, id);
        out.append(m.begin(), m.end());
    }
    return out;
}

void Send(NX_TCP_SOCKET* socket, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        NX_PACKET* p = nullptr;
        nx_packet_allocate(&g_pools[kManager], &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
        const std::string part = bytes.substr(at, 1000);
        nx_packet_data_append(p, part.data(), ULONG(part.size()), nullptr, TX_NO_WAIT);
        if (nx_tcp_socket_send(socket, p, 100) != NX_SUCCESS) {
            nx_packet_release(p);
            return;
        }
    }
}

// Reads until `want` octets came or nothing comes for `patience` ticks.
void Read(NX_TCP_SOCKET* socket, std::string* got, size_t want, ULONG patience = 200) {
    NX_PACKET* p = nullptr;
    while (got->size() < want && nx_tcp_socket_receive(socket, &p, patience) == NX_SUCCESS) {
        got->append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr), p->nx_packet_length);
        nx_packet_release(p);
    }
}

void OnPipeliningClosed(NX_TCP_SOCKET* socket) {
    g_w->pipeliningClosed[socket - g_w->pipelining] = true;
}

int PipeliningClosed() {
    int n = 0;
    for (const bool closed : g_w->pipeliningClosed) {
        n += closed ? 1 : 0;
    }
    return n;
}

void StartController(ULONG_PTR) {
    World& w = *g_w;
    ASSERT_EQ(snmp_engine_lock_create(), TX_SUCCESS);
    w.link.Attach(&w.agent);
    const uint8_t address[4] = {10, 0, 0, 1};
    uint32_t used = 0;
    ASSERT_EQ(snmp_agent_create(&w.agent, "ethernet_tcp", 161, 162, address, g_agentMemory, &used,
                                0, &AnswerLarge, snmp_agent_null_callback, &EthernetLink::NetDriver,
                                nullptr, nullptr),
              0);
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    w.channel.SetProtocol(kEthernetProtocolSnmp);
    w.channel.SetLink(&w.link);
    w.channel.Listen(161);
    if (w.heldClients != 0) {
        w.held.SetProtocol(0);
        w.held.Listen(kHeldPort);
    }
}

// Each client connects and sends every request at once; the first reads when told to.
void PipeliningClients(ULONG_PTR) {
    World& w = *g_w;
    for (int i = 0; i < w.pipeliningClients; ++i) {
        NX_TCP_SOCKET* s = &w.pipelining[i];
        nx_tcp_socket_create(&g_ips[kManager], s, "pipelining", 0, 0, 128, 1000, nullptr,
                             &OnPipeliningClosed);
        nx_tcp_client_socket_bind(s, NX_ANY_PORT, TX_NO_WAIT);
        if (nx_tcp_client_socket_connect(s, kAddress[kController], 161, 100) != NX_SUCCESS) {
            return;
        }
        Send(s, Requests(1, w.requests));
    }
    for (int i = 0; i < w.heldClients; ++i) {
        NX_TCP_SOCKET* s = &w.heldConnections[i];
        nx_tcp_socket_create(&g_ips[kManager], s, "held", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_client_socket_bind(s, NX_ANY_PORT, TX_NO_WAIT);
        nx_tcp_client_socket_connect(s, kAddress[kController], kHeldPort, 100);
    }
    while (w.slowReading && !w.stopReading) {
        tx_thread_sleep(w.slowReadTicks);
        NX_PACKET* p = nullptr;
        if (nx_tcp_socket_receive(&w.pipelining[0], &p, TX_NO_WAIT) == NX_SUCCESS) {
            w.pipeliningGot.append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                                   p->nx_packet_length);
            nx_packet_release(p);
        }
    }
    tx_semaphore_get(&w.readNow, TX_WAIT_FOREVER);
    Read(&w.pipelining[0], &w.pipeliningGot, w.requests * kAnswer);
}

// One request on a connection of its own, and its answer; asked again on a new connection when
// the stack resets one that waited too long for a slot, for otherPatience ticks in all.
void OtherClient(ULONG_PTR) {
    World& w = *g_w;
    tx_semaphore_get(&w.otherNow, TX_WAIT_FOREVER);
    nx_tcp_socket_create(&g_ips[kManager], &w.other, "other", 0, 0, 128, 1000, nullptr, nullptr);
    const ULONG start = tx_time_get();
    while (w.otherGot.empty() && tx_time_get() - start < w.otherPatience) {
        nx_tcp_client_socket_bind(&w.other, NX_ANY_PORT, TX_NO_WAIT);
        w.otherConnect = nx_tcp_client_socket_connect(&w.other, kAddress[kController], 161, 100);
        if (w.otherConnect != NX_SUCCESS) {
            nx_tcp_client_socket_unbind(&w.other);
            return;
        }
        ++w.otherConnections;
        Send(&w.other, Requests(kRequests + 1, 1));
        Read(&w.other, &w.otherGot, kAnswer, w.otherPatience - (tx_time_get() - start));
        nx_tcp_socket_disconnect(&w.other, TX_NO_WAIT);
        nx_tcp_client_socket_unbind(&w.other);
    }
}

class ServedConnectionTest : private NewWorld, public net_test::WireTest {
protected:
    ServedConnectionTest()
        : WireTest(
              [] {
                  tx_semaphore_create(&g_w->readNow, const_cast<CHAR*>("read"), 0);
                  tx_semaphore_create(&g_w->otherNow, const_cast<CHAR*>("other"), 0);
              },
              [] {
                  CTCP_Server::Reset();
                  EthernetLink::ResetAll();
                  g_w.reset();
              }) {}
    // The controller, `pipelining` clients that send requests and read nothing, and the other
    // client, which connects when told to.
    void Start(int pipelining) {
        g_w->pipeliningClients = pipelining;
        Run(0, StartController);
        Step(5);
        Run(1, PipeliningClients);
        Run(2, OtherClient);
    }
    void NonReadersGiveTheirSlotsUp() {
        World& w = *g_w;
        Start(CTCP_Server::kSlots);
        Step(300);
        EXPECT_EQ(PipeliningClosed(), 0) << "closed while nobody needed its slot";
        tx_semaphore_put(&w.otherNow);
        Step(CTCP_Server::kStallTicks + 100);
        EXPECT_EQ(w.otherConnect, NX_SUCCESS);
        EXPECT_EQ(w.otherGot.size(), kAnswer)
            << "the connection waits behind clients that read nothing";
        EXPECT_EQ(PipeliningClosed(), 1);
    }
    // Every slot serves: a client that reads its answers slowly, a packet every readEvery ticks,
    // and connections that never give theirs up. A connection that comes waits (reset at its
    // wait limit, and asked again): the slow reader keeps its slot, and gives it up once it has
    // stopped reading for the stall time. Its
    // progress shows every fourth read, when its window opens.
    void SlowReaderKeepsItsSlotUntilItStopsReading(ULONG readEvery) {
        World& w = *g_w;
        w.heldClients = CTCP_Server::kSlots - 1;
        w.slowReading = true;
        w.slowReadTicks = readEvery;
        w.otherPatience = 6 * CTCP_Server::kStuckTicks;
        const ULONG progressEvery = 4 * readEvery;
        Start(1);
        Step(std::max<ULONG>(600, 9 * readEvery + 100));
        const size_t read = w.pipeliningGot.size();
        EXPECT_GT(read, 0u);
        EXPECT_EQ(w.held.Accepts(), uint32_t(CTCP_Server::kSlots - 1));
        tx_semaphore_put(&w.otherNow);
        Step(std::max<ULONG>(4 * CTCP_Server::kStallTicks, 8 * readEvery));
        EXPECT_EQ(PipeliningClosed(), 0) << "a client that reads slowly lost its slot";
        EXPECT_GT(w.pipeliningGot.size(), read) << "the slow client was not served";
        EXPECT_TRUE(w.otherGot.empty()) << "a connection served beyond the slots";
        EXPECT_GT(w.otherConnections, 1u)
            << "a connection left waiting past its wait limit, not reset";
        w.stopReading = true;
        ULONG stepped = 0;
        while (PipeliningClosed() == 0 && stepped < 4 * CTCP_Server::kStuckTicks) {
            Step(20);
            stepped += 20;
        }
        EXPECT_EQ(PipeliningClosed(), 1) << "a client that stopped reading keeps its slot";
        EXPECT_GE(stepped + progressEvery, CTCP_Server::kStallTicks)
            << "a client gave its slot up before the stall time";
        EXPECT_LT(stepped, CTCP_Server::kStuckTicks) << "a stalled client kept its slot";
        for (ULONG more = 0; w.otherGot.size() < kAnswer && more < 500; more += 20) {
            Step(20);
        }
        EXPECT_EQ(w.otherGot.size(), kAnswer) << "the connection that waited is served";
    }
};

TEST_F(ServedConnectionTest, AClientThatDoesNotReadIsHeldBackAndServedOnceItReads) {
    World& w = *g_w;
    Start(1);
    Step(300);
    const uint32_t atBound = w.answered;
    Step(500);
    EXPECT_GT(atBound, 0u);
    EXPECT_LT(atBound, kRequests / 2) << "answers without a bound";
    EXPECT_EQ(w.answered, atBound) << "requests taken while the answers cannot go";

    tx_semaphore_put(&w.otherNow);
    Step(100);
    EXPECT_EQ(w.otherConnect, NX_SUCCESS);
    EXPECT_EQ(w.otherGot.size(), kAnswer)
        << "another client waits behind the one that does not read";

    tx_semaphore_put(&w.readNow);
    for (int i = 0; i < 100 && w.pipeliningGot.size() < kRequests * kAnswer; ++i) {
        Step(20);
    }
    EXPECT_EQ(w.pipeliningGot.size(), kRequests * kAnswer);
    EXPECT_EQ(w.answered, kRequests + 1);
    EXPECT_TRUE(w.inOrder);
    EXPECT_EQ(PipeliningClosed(), 0);
    bool answersInOrder = true;
    for (uint32_t i = 0; i < kRequests && (i + 1) * kAnswer <= w.pipeliningGot.size(); ++i) {
        const uint32_t id = i + 1;
        answersInOrder = answersInOrder &&
                         uint8_t(w.pipeliningGot[i * kAnswer]) == uint8_t(id >> 8) &&
                         uint8_t(w.pipeliningGot[i * kAnswer + 1]) == uint8_t(id);
    }
    EXPECT_TRUE(answersInOrder);
}

TEST_F(ServedConnectionTest, AClientThatReadsNothingForTheStuckTimeLosesItsConnection) {
    World& w = *g_w;
    Start(1);
    Step(300);
    EXPECT_EQ(PipeliningClosed(), 0);
    Step(CTCP_Server::kStuckTicks);
    EXPECT_EQ(PipeliningClosed(), 1) << "a connection whose client takes nothing keeps its slot";
    EXPECT_LT(w.answered, kRequests / 2);
}

// A client whose answer could not go when its connection gave its slot up (the channel had
// taken every request it sent, so none waits unread) meets a reset once it reads what came,
// never an orderly end short of that answer.
TEST_F(ServedConnectionTest, AClientWhoseAnswerWasDroppedMeetsAReset) {
    World& w = *g_w;
    w.requests = kHeldAfter;
    w.heldClients = CTCP_Server::kSlots - 1;
    Start(1);
    Step(300);
    ASSERT_LT(w.answered, w.requests) << "no answer was held";
    tx_semaphore_put(&w.otherNow);
    Step(CTCP_Server::kStallTicks + 100);
    ASSERT_EQ(w.otherGot.size(), kAnswer) << "the client kept its slot";
    tx_semaphore_put(&w.readNow);
    Step(1000);
    EXPECT_LT(w.pipeliningGot.size(), w.requests * kAnswer);
    EXPECT_EQ(w.pipelining[0].nx_tcp_socket_state, NX_TCP_CLOSED)
        << "an orderly end after " << w.pipeliningGot.size() / kAnswer << " answers of "
        << w.requests;
}

// Every slot serves a client that reads nothing: a connection that comes takes the slot of the
// one stalled longest, once it has stalled for the stall time, not after the stuck time.
TEST_F(ServedConnectionTest, AClientThatReadsNothingGivesItsSlotToAConnectionThatWaits) {
    NonReadersGiveTheirSlotsUp();
}

TEST_F(ServedConnectionTest, AClientThatReadsSlowlyKeepsItsSlotUntilItStopsReading) {
    SlowReaderKeepsItsSlotUntilItStopsReading(30);
}

// A bare connection: the controller's answers on instance 0 until one is held, its client on
// instance 1, which takes everything it has `takeAfter` ticks after the answer was held (kNever:
// never), then ends the connection as its server would.
constexpr ULONG kNever = TX_WAIT_FOREVER;
struct Bare {
    NX_TCP_SOCKET server;
    NX_TCP_SOCKET client;
    std::optional<ServedConnection> answers;
    UINT tooLong = NX_SUCCESS;  // the refusal of an answer above kMaxAnswer
    UINT second = NX_SUCCESS;   // of an answer while one is held
    uint32_t sent = 0;          // answers sent before one was held
    ULONG heldAt = 0;
    bool drained = true;
    ULONG drainedAt = 0;  // 0 while Drain waits
    ULONG takeAfter = kNever;
    bool reset = false;  // the connection's end
};
std::unique_ptr<Bare> g_bare;
constexpr UINT kBarePort = 3000;
constexpr size_t kBareAnswer = 2500;  // two packets of the pool

void BareServer(ULONG_PTR) {
    Bare& b = *g_bare;
    nx_tcp_socket_create(&g_ips[kController], &b.server, "server", 0, 0, 128, 1000, nullptr,
                         nullptr);
    nx_tcp_server_socket_listen(&g_ips[kController], kBarePort, &b.server, 1, nullptr);
    if (nx_tcp_server_socket_accept(&b.server, 200) != NX_SUCCESS) {
        return;
    }
    b.answers.emplace(&b.server, &g_pools[kController], nullptr);
    const std::vector<uint8_t> answer(ServedConnection::kMaxAnswer + 1, 0x5A);
    b.answers->SendFrame(answer.data(), answer.size(), 0, 0);
    b.tooLong = b.answers->Refusal();
    while (!b.answers->Holding() && b.sent < 1000 &&
           b.answers->SendFrame(answer.data(), kBareAnswer, 0, 0)) {
        b.sent += b.answers->Holding() ? 0 : 1;
    }
    b.heldAt = tx_time_get();
    b.answers->SendFrame(answer.data(), kBareAnswer, 0, 0);
    b.second = b.answers->Refusal();
    b.drained = b.answers->Drain(ServedConnection::kStuckTicks);
    b.drainedAt = tx_time_get();
    b.reset = b.answers->End();
}

void BareClient(ULONG_PTR) {
    Bare& b = *g_bare;
    nx_tcp_socket_create(&g_ips[kManager], &b.client, "client", 0, 0, 128, 1000, nullptr, nullptr);
    nx_tcp_client_socket_bind(&b.client, NX_ANY_PORT, TX_NO_WAIT);
    nx_tcp_client_socket_connect(&b.client, kAddress[kController], kBarePort, 100);
    while (b.heldAt == 0) {
        tx_thread_sleep(10);
    }
    if (b.takeAfter == kNever) {
        return;
    }
    tx_thread_sleep(b.takeAfter);
    NX_PACKET* p = nullptr;
    while (nx_tcp_socket_receive(&b.client, &p, 20) == NX_SUCCESS) {
        nx_packet_release(p);
    }
}

class HeldAnswerTest : public net_test::WireTest {
protected:
    HeldAnswerTest() : WireTest({}, [] { g_bare.reset(); }) { g_bare = std::make_unique<Bare>(); }
    void Start(ULONG takeAfter) {
        g_bare->takeAfter = takeAfter;
        Run(0, BareServer);
        Step(5);
        Run(1, BareClient);
        for (ULONG t = 0; g_bare->heldAt == 0 && t < 1000; t += 10) {
            Step(10);
        }
        ASSERT_NE(g_bare->heldAt, 0u) << "no answer was held";
    }
};

TEST_F(HeldAnswerTest, AnAnswerAboveOnePacketGoesChainedAndRefusalsSayWhy) {
    Start(kNever);
    const Bare& b = *g_bare;
    EXPECT_GT(b.sent, 0u) << "no answer of two packets went without a large pool";
    EXPECT_EQ(b.tooLong, NX_SIZE_ERROR);
    EXPECT_EQ(b.second, NX_WINDOW_OVERFLOW);
    EXPECT_EQ(b.answers->Held(), 1u);
}

// A held answer goes once its client takes octets, however late within the stuck time, and the
// connection then ends in order; it is dropped once the client has taken nothing for the stuck
// time since its last progress (the answers before it filled its window), and the connection's
// end is then a reset.
class HeldAnswerEndTest : public HeldAnswerTest {
protected:
    void Ends(ULONG takeAfter, bool drained) {
        constexpr ULONG kStuck = ServedConnection::kStuckTicks;
        Start(takeAfter);
        const Bare& b = *g_bare;
        for (ULONG t = 0; b.drainedAt == 0 && t < 2 * kStuck; t += 10) {
            Step(10);
        }
        ASSERT_NE(b.drainedAt, 0u) << "a held answer waits for ever";
        EXPECT_EQ(b.drained, drained);
        EXPECT_EQ(b.reset, !drained);
        if (drained) {
            EXPECT_GE(b.drainedAt - b.heldAt, takeAfter);
        } else {
            EXPECT_GE(b.drainedAt - b.heldAt + 10, kStuck) << "dropped before the stuck time";
            EXPECT_LE(b.drainedAt - b.heldAt, kStuck + 2 * ServedConnection::kWaitTicks);
        }
    }
};

TEST_F(HeldAnswerEndTest, ItGoesOnceTheClientTakesOctetsWithinTheStuckTime) {
    Ends(ServedConnection::kStuckTicks - 300, true);
}

TEST_F(HeldAnswerEndTest, ItIsDroppedAndTheEndIsAResetWhenTheClientTakesNothing) {
    Ends(kNever, false);
}

}  // namespace
}  // namespace served_connection_test
