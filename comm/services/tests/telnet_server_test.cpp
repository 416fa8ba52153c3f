// The telnet server follows its states, serves its connections over the network stack on the
// stepped clock (a peer on a wire of its own) and hands every connection event to its handler.
#include "comm/services/telnet_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "comm/services/tests/telnet_wire_client.h"
#include "platform/kernel/kernel.h"
#include "platform/net/stack_core.h"
#include "runtime/tests/kernel_fixture.h"

namespace telnet_server_test {
namespace {

using telnet_test::WireClient;

const std::string kOffer = "\xFF\xFB\x01\xFF\xFB\x03";

std::vector<std::pair<UINT, std::string>> g_events;
std::string g_reply = "ok";

UINT Handler(UINT event, ULONG_PTR, const UCHAR* data, ULONG length, const char** reply,
             ULONG* replyLength) {
    g_events.emplace_back(event,
                          std::string(reinterpret_cast<const char*>(data), data ? length : 0));
    *reply = g_reply.data();
    *replyLength = ULONG(g_reply.size());
    return 0;
}

class TelnetServerTest : public testing_support::KernelTest {
protected:
    TelnetServerTest() {
        g_events.clear();
        g_reply = "ok";
        CTelnetServer::SetHandler(&Handler);
    }
    void TearDown() override {
        KernelTest::TearDown();
        CTelnetServer::EndOfBoot();
        net::EndOfBoot();
    }
    ~TelnetServerTest() override { CTelnetServer::SetHandler(nullptr); }

    void BootWithWire() {
        Boot([](uint8_t*) { net_test::CreateWireInstances(); });
        Advance(1);
    }
    bool InThreadResult(bool (CTelnetServer::*op)()) {
        bool result = false;
        InThread([&] { result = (server_.*op)(); });
        return result;
    }
    void CreateAndStart() {
        ASSERT_TRUE(InThreadResult(&CTelnetServer::Create));
        ASSERT_TRUE(InThreadResult(&CTelnetServer::Start));
    }
    // Connects the client and lets the server take the connection.
    void Connect(WireClient& client) {
        UINT status = 0;
        InThread([&] { status = client.Connect(); });
        ASSERT_TRUE(status == NX_IN_PROGRESS || status == NX_SUCCESS) << status;
        Advance(2);
    }
    std::string Read(WireClient& client) {
        Advance(2);
        std::string text;
        InThread([&] { text = client.Read(); });
        return text;
    }
    // What arrives within `ticks`, read as it comes.
    std::string ReadFor(WireClient& client, ULONG ticks) {
        std::string text;
        for (ULONG waited = 0; waited < ticks; waited += 2) {
            text += Read(client);
        }
        return text;
    }
    std::string Exchange(WireClient& client, const std::string& text) {
        InThread([&] { client.Write(text); });
        return Read(client);
    }
    void Close(WireClient& client) {
        InThread([&] { client.Close(); });
        Advance(2);
    }

    CTelnetServer server_{&net_test::g_ips[0], &net_test::g_pools[0], &stacks_};
};

TEST_F(TelnetServerTest, StatesFollowTheCallsAndWrongOrderDoesNothing) {
    BootWithWire();
    EXPECT_EQ(CTelnetServer::GetState(), CTelnetServer::kNew);
    struct Step {
        bool (CTelnetServer::*op)();
        bool result;
        uint8_t state;
        const char* what;
    };
    const Step steps[] = {
        {&CTelnetServer::Start, false, CTelnetServer::kNew, "start before create"},
        {&CTelnetServer::Stop, false, CTelnetServer::kNew, "stop before create"},
        {&CTelnetServer::Delete, false, CTelnetServer::kNew, "delete before create"},
        {&CTelnetServer::Create, true, CTelnetServer::kCreated, "create"},
        {&CTelnetServer::Create, true, CTelnetServer::kCreated, "create again"},
        {&CTelnetServer::Stop, false, CTelnetServer::kCreated, "stop before start"},
        {&CTelnetServer::Start, true, CTelnetServer::kStarted, "start"},
        {&CTelnetServer::Create, false, CTelnetServer::kStarted, "create while started"},
        {&CTelnetServer::Stop, true, CTelnetServer::kStopped, "stop"},
        {&CTelnetServer::Start, true, CTelnetServer::kStarted, "a stopped server starts again"},
        {&CTelnetServer::Delete, true, CTelnetServer::kDeleted, "delete while started"},
        {&CTelnetServer::Start, false, CTelnetServer::kDeleted, "start after delete"},
        {&CTelnetServer::Create, true, CTelnetServer::kCreated, "a deleted server is created"},
        {&CTelnetServer::Start, true, CTelnetServer::kStarted, "and starts on the same port"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(InThreadResult(step.op), step.result) << step.what;
        EXPECT_EQ(CTelnetServer::GetState(), step.state) << step.what;
    }
}

TEST_F(TelnetServerTest, CreateFailsWithoutStackMemoryOrNetwork) {
    BootWithWire();
    {
        // No instance given and no Ethernet instance up.
        CTelnetServer unconnected(nullptr, nullptr, &stacks_);
        bool created = true;
        InThread([&] { created = unconnected.Create(); });
        EXPECT_FALSE(created);
        EXPECT_EQ(CTelnetServer::GetState(), CTelnetServer::kNew);
    }
    kernel::FailByteAllocation(1, &stacks_);
    EXPECT_FALSE(InThreadResult(&CTelnetServer::Create));
    EXPECT_EQ(CTelnetServer::GetState(), CTelnetServer::kNew);
    kernel::FailByteAllocation(0);
    EXPECT_TRUE(InThreadResult(&CTelnetServer::Create)) << "nothing was left half made";
}

TEST_F(TelnetServerTest, StartFailsWhenThePortIsTaken) {
    BootWithWire();
    NX_TCP_SOCKET blocker{};
    UINT status = 0xFF;
    InThread([&] {
        nx_tcp_socket_create(&net_test::g_ips[0], &blocker, "blocker", 0, 0, 128, 1000, nullptr,
                             nullptr);
        status = nx_tcp_server_socket_listen(&net_test::g_ips[0], 23, &blocker, 1, nullptr);
    });
    ASSERT_EQ(status, NX_SUCCESS);
    EXPECT_TRUE(InThreadResult(&CTelnetServer::Create));
    EXPECT_FALSE(InThreadResult(&CTelnetServer::Start));
    EXPECT_EQ(CTelnetServer::GetState(), CTelnetServer::kCreated);
    InThread([] { nx_tcp_server_socket_unlisten(&net_test::g_ips[0], 23); });
    EXPECT_TRUE(InThreadResult(&CTelnetServer::Start)) << "the port is free again";
}

TEST_F(TelnetServerTest, HandlerSeesEveryEventInOrderAndStopEndsOpenConnections) {
    BootWithWire();
    CreateAndStart();
    WireClient client;
    Connect(client);
    EXPECT_EQ(Read(client), kOffer + "ok") << "offer, then the reply to the new connection";
    // Negotiation is answered by the server itself; only the data reaches the handler.
    EXPECT_EQ(Exchange(client, std::string("\xFF\xFD\x18", 3) + "hi\r\n"),
              std::string("\xFF\xFC\x18", 3) + "ok");
    EXPECT_EQ(CTelnetServer::Connections(), 1u);
    EXPECT_TRUE(InThreadResult(&CTelnetServer::Stop));
    EXPECT_EQ(CTelnetServer::Connections(), 0u);
    Advance(2);
    EXPECT_TRUE(client.PeerClosed());
    const std::vector<std::pair<UINT, std::string>> expected = {{CTelnetServer::kEventNew, ""},
                                                                {CTelnetServer::kEventData, "hi\r"},
                                                                {CTelnetServer::kEventEnd, ""}};
    EXPECT_EQ(g_events, expected);
    Close(client);
}

TEST_F(TelnetServerTest, DataSentJustBeforeThePeerClosesIsHandedOverFirst) {
    BootWithWire();
    CreateAndStart();
    WireClient client;
    Connect(client);
    Read(client);
    InThread([&] {
        client.Write("bye\r");
        client.Close();
    });
    Advance(2);
    const std::vector<std::pair<UINT, std::string>> expected = {
        {CTelnetServer::kEventNew, ""},
        {CTelnetServer::kEventData, "bye\r"},
        {CTelnetServer::kEventEnd, ""}};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(CTelnetServer::Connections(), 0u);
}

TEST_F(TelnetServerTest, AFifthConnectionWaitsUntilOneEnds) {
    BootWithWire();
    CreateAndStart();
    std::array<WireClient, CTelnetServer::kConnections + 1> clients;
    for (WireClient& client : clients) {
        Connect(client);
    }
    for (size_t i = 0; i < CTelnetServer::kConnections; ++i) {
        EXPECT_EQ(Read(clients[i]), kOffer + "ok") << "client " << i;
    }
    WireClient& fifth = clients.back();
    EXPECT_TRUE(fifth.Connected()) << "taken by the stack, waiting for a socket";
    EXPECT_EQ(Read(fifth), "") << "not served yet";
    EXPECT_EQ(CTelnetServer::Connections(), CTelnetServer::kConnections);

    Close(clients[1]);
    EXPECT_EQ(Read(fifth), kOffer + "ok") << "served once a connection ended";
    EXPECT_EQ(Exchange(fifth, "x"), "ok");
    EXPECT_EQ(Exchange(clients[2], "y"), "ok") << "the others go on";
    EXPECT_EQ(CTelnetServer::Connections(), CTelnetServer::kConnections);

    // Every connection ends; the port still takes new ones.
    for (WireClient& client : clients) {
        Close(client);
    }
    EXPECT_EQ(CTelnetServer::Connections(), 0u);
    WireClient again;
    Connect(again);
    EXPECT_EQ(Read(again), kOffer + "ok");
    Close(again);
}

TEST_F(TelnetServerTest, SendReachesOnlyAnOpenConnection) {
    BootWithWire();
    CreateAndStart();
    std::vector<ULONG_PTR> ids;
    CTelnetServer::SetHandler(
        [](UINT event, ULONG_PTR connection, const UCHAR*, ULONG, const char**, ULONG*) -> UINT {
            if (event == CTelnetServer::kEventNew) {
                g_events.emplace_back(event, std::to_string(connection));
            }
            return 4;
        });
    WireClient client;
    Connect(client);
    Read(client);
    ASSERT_EQ(g_events.size(), 1u);
    const ULONG_PTR id = std::stoul(g_events[0].second);
    bool sent[3] = {};
    InThread([&] {
        sent[0] = CTelnetServer::Send(id, "text", 4);
        sent[1] = CTelnetServer::Send(id + 1, "text", 4);
        sent[2] = CTelnetServer::Send(id, nullptr, 0);
    });
    EXPECT_TRUE(sent[0]);
    EXPECT_FALSE(sent[1]) << "a connection never opened";
    EXPECT_TRUE(sent[2]) << "nothing to send";
    EXPECT_EQ(Read(client), "text") << "a status other than 0: no reply";

    // Without packets the text waits in the queue: it goes out once there are packets again.
    std::vector<NX_PACKET*> taken;
    bool queued = false;
    InThread([&] {
        NX_PACKET* p = nullptr;
        while (nx_packet_allocate(&net_test::g_pools[0], &p, NX_TCP_PACKET, TX_NO_WAIT) ==
               NX_SUCCESS) {
            taken.push_back(p);
        }
        queued = CTelnetServer::Send(id, "kept", 4);
    });
    EXPECT_TRUE(queued);
    EXPECT_EQ(Read(client), "");
    InThread([&] {
        for (NX_PACKET* packet : taken) {
            nx_packet_release(packet);
        }
    });
    EXPECT_EQ(ReadFor(client, 100), "kept");

    Close(client);
    bool afterClose = true;
    InThread([&] { afterClose = CTelnetServer::Send(id, "late", 4); });
    EXPECT_FALSE(afterClose) << "the connection has ended";
}

// A listing of numbered lines, `octets` long at least.
std::string Listing(size_t octets) {
    std::string text;
    for (int line = 0; text.size() < octets; ++line) {
        text += "line " + std::to_string(line) + " of the listing\r\n";
    }
    return text;
}

// Sends a listing in pieces of kPiece octets (a character-at-a-time writer, quickened).
constexpr size_t kPiece = 7;
void SendInPieces(ULONG_PTR connection, const std::string& text) {
    for (size_t at = 0; at < text.size(); at += kPiece) {
        CTelnetServer::Send(connection, text.data() + at,
                            ULONG(std::min(kPiece, text.size() - at)));
    }
}

// What a client got of a listing cut short: its start, in whole pieces.
void ExpectCutShort(const std::string& got, const std::string& listing) {
    EXPECT_LT(got.size(), listing.size());
    EXPECT_EQ(got.size() % kPiece, 0u) << "a piece is queued or dropped whole";
    EXPECT_TRUE(listing.compare(0, got.size(), got) == 0) << "text out of order";
}

// Connection ids, in the order the connections came, and what a handler did on the stepped
// clock.
std::vector<ULONG_PTR> g_ids;
ULONG g_ticksInHandler;
std::string g_listing;

// The command a connection runs prints a listing far longer than its queue to that connection:
// while the client reads, it goes out whole and in order; a client that takes nothing holds the
// command (and with it the server thread) no longer than its hold, and gets the listing's start.
TEST_F(TelnetServerTest, ACommandWaitsForItsOwnClientOnlyWithinItsHold) {
    g_listing = Listing(400000);
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler(
        [](UINT event, ULONG_PTR connection, const UCHAR*, ULONG, const char**, ULONG*) -> UINT {
            if (event == CTelnetServer::kEventData) {
                const ULONG start = tx_time_get();
                SendInPieces(connection, g_listing);
                g_ticksInHandler = tx_time_get() - start;
            }
            return 4;
        });
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "the client reads" : "the client takes nothing");
        WireClient client;
        Connect(client);
        Read(client);
        g_ticksInHandler = 0;
        InThread([&] { client.Write("x"); });
        std::string got;
        if (reads) {
            for (int step = 0; step < 2000 && got.size() < g_listing.size(); ++step) {
                got += Read(client);
            }
            EXPECT_TRUE(got == g_listing) << "text lost or out of order";
        } else {
            Advance(2 * CTelnetServer::kCommandHoldTicks);
            EXPECT_GE(g_ticksInHandler, 1u) << "the command was held while its client had room";
            EXPECT_LE(g_ticksInHandler, CTelnetServer::kCommandHoldTicks);
            ExpectCutShort(ReadFor(client, 200), g_listing);
        }
        Close(client);
    }
}

// A client that takes nothing holds up no other writer: text for it that finds its queue full is
// dropped at once, whether another thread writes it or the server thread while it runs another
// connection's line; that connection is answered meanwhile. The client later reads the start.
TEST_F(TelnetServerTest, NoOtherWriterWaitsForAClientThatTakesNothing) {
    g_listing = Listing(400000);
    g_ids.clear();
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler([](UINT event, ULONG_PTR connection, const UCHAR*, ULONG,
                                 const char** reply, ULONG* replyLength) -> UINT {
        if (event == CTelnetServer::kEventNew) {
            g_ids.push_back(connection);
        } else if (event == CTelnetServer::kEventData) {
            const ULONG start = tx_time_get();
            SendInPieces(g_ids.front(), g_listing);
            g_ticksInHandler = tx_time_get() - start;
            *reply = "ok";
            *replyLength = 2;
            return 0;
        }
        return 4;
    });
    WireClient stuck;
    WireClient other;
    Connect(stuck);
    Connect(other);
    ASSERT_EQ(g_ids.size(), 2u);
    Read(stuck);
    Read(other);
    for (const bool fromServer : {false, true}) {
        SCOPED_TRACE(fromServer ? "the server thread writes" : "another thread writes");
        const ULONG dropped = CTelnetServer::DroppedTexts();
        g_ticksInHandler = 0xFFFF;
        if (fromServer) {
            EXPECT_EQ(Exchange(other, "x"), "ok") << "answered at once";
        } else {
            InThread([] {
                const ULONG start = tx_time_get();
                SendInPieces(g_ids.front(), g_listing);
                g_ticksInHandler = tx_time_get() - start;
            });
        }
        EXPECT_EQ(g_ticksInHandler, 0u) << "the writer went on at once";
        EXPECT_GT(CTelnetServer::DroppedTexts(), dropped);
        const std::string got = ReadFor(stuck, 200);
        EXPECT_GE(got.size(), CTelnetServer::kQueueLimit);
        ExpectCutShort(got, g_listing);
    }
    Close(stuck);
    Close(other);
}

// A client that sends lines and takes none of the answers: its lines are taken while its queue
// has room, then no more (its window holds it back) while another connection is served; once it
// reads, the rest of its lines are taken and it gets every answer.
TEST_F(TelnetServerTest, AClientThatTakesNothingIsReadAgainOnceItTakesItsOutput) {
    g_ids.clear();
    BootWithWire();
    CreateAndStart();
    g_reply.assign(1000, 'r');
    WireClient stuck;
    WireClient other;
    Connect(stuck);
    Connect(other);
    Read(stuck);
    Read(other);
    const auto linesOf = [](const std::string& what) {
        return std::count(g_events.begin(), g_events.end(),
                          std::make_pair(CTelnetServer::kEventData, what));
    };
    constexpr int kLines = 300;
    std::string lines;
    for (int i = 0; i < kLines; ++i) {
        lines += "a\r";
    }
    InThread([&] { stuck.Write(lines); });
    Advance(100);
    const auto taken = linesOf("a\r");
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, kLines) << "lines taken while the answers waited";
    EXPECT_EQ(Exchange(other, "b"), g_reply) << "another connection is served";
    Advance(100);
    EXPECT_EQ(linesOf("a\r"), taken);

    std::string got;
    for (int step = 0; step < 2000 && got.size() < kLines * g_reply.size(); ++step) {
        got += Read(stuck);
    }
    EXPECT_EQ(linesOf("a\r"), kLines);
    EXPECT_TRUE(got == std::string(kLines * g_reply.size(), 'r')) << got.size();
    Close(stuck);
    Close(other);
}

// A connection whose text waits and whose client takes none of it for the stall time is ended
// (its client may have left while it was held back, unheard); one whose client takes a little
// now and then stays, and so does an idle one with nothing waiting. The stall counts from when
// text came to wait or last went out, not from an idle time before.
TEST_F(TelnetServerTest, AConnectionWhoseClientTakesNothingForTheStallTimeIsEnded) {
    g_listing = Listing(400000);
    g_ids.clear();
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler(
        [](UINT event, ULONG_PTR connection, const UCHAR*, ULONG, const char**, ULONG*) -> UINT {
            g_events.emplace_back(event, "");
            if (event == CTelnetServer::kEventNew) {
                g_ids.push_back(connection);
                CTelnetServer::LoggedIn(connection);  // only a stall ends it
            }
            return 4;
        });
    constexpr ULONG kStall = CTelnetServer::kStallTicks;
    constexpr ULONG kMargin = 100;
    // Queues `times` a queue's worth: twice goes into the client's window, eight times is more
    // than the window, the stack's send buffer and the queue hold.
    const auto fill = [this](ULONG_PTR id, int times) {
        for (int i = 0; i < times; ++i) {
            InThread([id] { SendInPieces(id, g_listing); });
            Advance(2);
        }
    };
    for (const bool takesSome : {false, true}) {
        SCOPED_TRACE(takesSome ? "the client takes some now and then" : "the client takes nothing");
        g_events.clear();
        WireClient client;
        Connect(client);
        Read(client);
        ASSERT_FALSE(g_ids.empty());
        const ULONG_PTR id = g_ids.back();
        fill(id, 2);
        Advance(kStall + kMargin);
        ASSERT_EQ(CTelnetServer::Connections(), 1u) << "idle with nothing waiting";
        fill(id, 8);
        for (int round = 0; round < 3; ++round) {
            Advance(kStall - kMargin);
            ASSERT_EQ(CTelnetServer::Connections(), 1u) << "round " << round;
            if (!takesSome) {
                break;
            }
            InThread([&] { client.Read(8192); });
        }
        Advance(2 * kMargin);
        EXPECT_EQ(CTelnetServer::Connections(), takesSome ? 1u : 0u);
        EXPECT_EQ(g_events.back().first,
                  takesSome ? CTelnetServer::kEventNew : CTelnetServer::kEventEnd);
        if (!takesSome) {
            for (int step = 0; step < 100 && !client.PeerClosed(); ++step) {
                Read(client);
            }
            EXPECT_TRUE(client.PeerClosed()) << "the client hears of it";
        }
        Close(client);
        EXPECT_EQ(CTelnetServer::Connections(), 0u);
    }
}

// Clients that connect and leave at once with a reset, however far they got: before the server
// took the connection (it is busy with another client's command meanwhile; one client, or more
// than the listen queue holds), during the greeting, or after sending a line at the password
// prompt. The console keeps a socket listening: the next client is greeted within a second, the
// busy client is still served, and every connection the handler heard of has ended.
TEST_F(TelnetServerTest, ClientsThatResetAtAnyPointLeaveThePortListening) {
    enum class Leaves { kBeforeTheAccept, kDuringTheGreeting, kAtThePassword };
    struct Case {
        const char* what;
        Leaves leaves;
        size_t clients;
    };
    const Case cases[] = {
        {"one client resets before the accept", Leaves::kBeforeTheAccept, 1},
        {"ten clients reset before the accept", Leaves::kBeforeTheAccept, 10},
        {"one client resets during the greeting", Leaves::kDuringTheGreeting, 1},
        {"ten clients reset during the greeting", Leaves::kDuringTheGreeting, 10},
        {"one client resets at the password", Leaves::kAtThePassword, 1},
        {"the first case again, after the others", Leaves::kBeforeTheAccept, 1},
    };
    constexpr ULONG kBusyTicks = 100;  // the busy client's command: longer than the clients take
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler([](UINT event, ULONG_PTR, const UCHAR* data, ULONG length,
                                 const char** reply, ULONG* replyLength) -> UINT {
        const std::string line(reinterpret_cast<const char*>(data), data ? length : 0);
        g_events.emplace_back(event, line);
        if (line == "busy\r") {
            tx_thread_sleep(kBusyTicks);
        }
        *reply = "ok";
        *replyLength = 2;
        return 0;
    });
    WireClient busy;
    Connect(busy);
    ASSERT_EQ(Read(busy), kOffer + "ok");
    const auto count = [](UINT event) {
        return std::count_if(g_events.begin(), g_events.end(),
                             [event](const auto& e) { return e.first == event; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        if (c.leaves == Leaves::kBeforeTheAccept) {
            InThread([&] { busy.Write("busy\r"); });
            Advance(1);
        }
        std::vector<WireClient> clients(c.clients);
        for (WireClient& client : clients) {
            Connect(client);
            if (c.leaves == Leaves::kAtThePassword) {
                EXPECT_EQ(Read(client), kOffer + "ok");
            }
            InThread([&] {
                client.Write("abc\r\n");
                client.Reset();
            });
            Advance(1);
        }
        if (c.leaves == Leaves::kBeforeTheAccept) {
            EXPECT_EQ(count(CTelnetServer::kEventNew), 0) << "the server was busy all along";
            Advance(kBusyTicks);
            EXPECT_EQ(Read(busy), "ok") << "the busy client's command ended";
        }
        for (WireClient& client : clients) {
            Close(client);
        }
        WireClient next;
        Connect(next);
        EXPECT_EQ(ReadFor(next, 100), kOffer + "ok") << "the next client is greeted";
        EXPECT_EQ(Exchange(next, "x"), "ok");
        EXPECT_EQ(CTelnetServer::Connections(), 2u) << "the busy client and the next one";
        EXPECT_EQ(count(CTelnetServer::kEventNew), count(CTelnetServer::kEventEnd) + 1)
            << "a connection the handler heard of is still counted";
        Close(next);
        EXPECT_EQ(Exchange(busy, "x"), "ok");
    }
    Close(busy);
}

// A handler that logs a connection in on the line "login".
UINT LoginHandler(UINT event, ULONG_PTR connection, const UCHAR* data, ULONG length,
                  const char** reply, ULONG* replyLength) {
    const std::string line(reinterpret_cast<const char*>(data), data ? length : 0);
    g_events.emplace_back(event, line);
    if (line == "login\r") {
        CTelnetServer::LoggedIn(connection);
    }
    *reply = "ok";
    *replyLength = 2;
    return 0;
}

// A connection not logged in within the login time of its acceptance is told so and ended,
// whether its client says nothing or types lines that do not log it in; one that logs in stays,
// even when it does so at the last moment.
TEST_F(TelnetServerTest, AConnectionNotLoggedInWithinTheLoginTimeIsEnded) {
    constexpr ULONG kLogin = CTelnetServer::kLoginTicks;
    constexpr ULONG kMargin = 20;
    struct Case {
        const char* what;
        std::string typed;  // every quarter of the login time
        std::string last;   // just before its end
        bool ended;
    };
    const Case cases[] = {
        {"a silent client", "", "", true},
        {"a client typing lines", "wrong\r", "wrong\r", true},
        {"a client logging in at the last moment", "", "login\r", false},
    };
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler(&LoginHandler);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        WireClient client;
        Connect(client);
        ASSERT_EQ(Read(client), kOffer + "ok");
        for (int quarter = 0; quarter < 3; ++quarter) {
            Advance(kLogin / 4);
            if (!c.typed.empty()) {
                EXPECT_EQ(Exchange(client, c.typed), "ok");
            }
        }
        Advance(kLogin / 4 - 2 * kMargin);
        if (!c.last.empty()) {
            EXPECT_EQ(Exchange(client, c.last), "ok");
        }
        EXPECT_EQ(CTelnetServer::Connections(), 1u) << "still there before the login time";
        Advance(2 * kMargin);
        EXPECT_EQ(CTelnetServer::Connections(), c.ended ? 0u : 1u);
        EXPECT_EQ(g_events.back().first,
                  c.ended ? CTelnetServer::kEventEnd : CTelnetServer::kEventData);
        EXPECT_EQ(Read(client), c.ended ? CTelnetServer::kLoginTimedOut : "") << "told why";
        Advance(2 * kLogin);
        EXPECT_EQ(CTelnetServer::Connections(), c.ended ? 0u : 1u) << "long after";
        if (c.ended) {
            EXPECT_TRUE(client.PeerClosed()) << "the client hears of it";
        } else {
            EXPECT_EQ(Exchange(client, "x"), "ok") << "a logged-in connection is served on";
        }
        Close(client);
        EXPECT_EQ(CTelnetServer::Connections(), 0u);
    }
}

// The tick of the last acceptance.
ULONG g_acceptedAt = 0;

UINT TimedLoginHandler(UINT event, ULONG_PTR connection, const UCHAR* data, ULONG length,
                       const char** reply, ULONG* replyLength) {
    if (event == CTelnetServer::kEventNew) {
        g_acceptedAt = ULONG(kernel::TickCount());
    }
    return LoginHandler(event, connection, data, length, reply, replyLength);
}

// A connection that logs in shortly before its login time is up, beside two taken just after it
// that never do: at their end the two are told and closed, and the one that logged in is served
// on.
TEST_F(TelnetServerTest, ALoginJustBeforeTheLoginTimeIsKeptWhileTheOthersAreEnded) {
    constexpr ULONG kLogin = CTelnetServer::kLoginTicks;
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler(&TimedLoginHandler);
    const struct {
        const char* what;
        ULONG early;  // ticks before its login time is up
    } cases[] = {{"55 s after its acceptance", 500}, {"a tick before", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<WireClient, 3> clients;
        Connect(clients[0]);
        const ULONG loginEnd = g_acceptedAt + kLogin;
        Connect(clients[1]);
        Connect(clients[2]);
        for (WireClient& client : clients) {
            EXPECT_EQ(Read(client), kOffer + "ok");
        }
        Advance(loginEnd - c.early - ULONG(kernel::TickCount()));
        InThread([&] { clients[0].Write("login\r"); });
        Advance(c.early + 20);
        EXPECT_EQ(Read(clients[0]), "ok");
        EXPECT_EQ(Exchange(clients[0], "x"), "ok") << "logged in, it is served on";
        for (size_t i = 1; i < clients.size(); ++i) {
            EXPECT_EQ(Read(clients[i]), CTelnetServer::kLoginTimedOut);
            EXPECT_TRUE(clients[i].PeerClosed());
        }
        EXPECT_EQ(CTelnetServer::Connections(), 1u);
        for (WireClient& client : clients) {
            Close(client);
        }
    }
}

// Clients that connect and never send keep every connection for no longer than the login time:
// a client waiting meanwhile is then greeted, and its own login time counts from then.
TEST_F(TelnetServerTest, SilentClientsGiveWayToAWaitingOneWithinTheLoginTime) {
    constexpr ULONG kLogin = CTelnetServer::kLoginTicks;
    constexpr ULONG kMargin = 20;
    BootWithWire();
    CreateAndStart();
    CTelnetServer::SetHandler(&LoginHandler);
    std::array<WireClient, CTelnetServer::kConnections> silent;
    for (WireClient& client : silent) {
        Connect(client);
        EXPECT_EQ(Read(client), kOffer + "ok");
    }
    Advance(kLogin / 2);
    WireClient waiting;
    Connect(waiting);
    EXPECT_TRUE(waiting.Connected()) << "taken by the stack, waiting for a socket";
    Advance(kLogin / 2 - 2 * kMargin);
    EXPECT_EQ(Read(waiting), "") << "not served yet";
    Advance(4 * kMargin);
    EXPECT_EQ(Read(waiting), kOffer + "ok") << "greeted once the silent ones were ended";
    for (WireClient& client : silent) {
        EXPECT_TRUE(client.PeerClosed());
        Close(client);
    }
    EXPECT_EQ(CTelnetServer::Connections(), 1u);
    Advance(kLogin - 4 * kMargin);
    EXPECT_EQ(CTelnetServer::Connections(), 1u) << "its login time counts from its acceptance";
    EXPECT_EQ(Exchange(waiting, "login\r"), "ok");
    Advance(2 * kLogin);
    EXPECT_EQ(Exchange(waiting, "x"), "ok") << "logged in, it stays";
    Close(waiting);
}

TEST_F(TelnetServerTest, ALongReplyGoesOutWhole) {
    BootWithWire();
    CreateAndStart();
    WireClient client;
    Connect(client);
    Read(client);
    g_reply.assign(5000, 'r');
    EXPECT_EQ(Exchange(client, "x"), g_reply) << "more than one packet holds";
    Close(client);
}

}  // namespace
}  // namespace telnet_server_test
