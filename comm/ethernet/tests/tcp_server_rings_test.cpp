// The TCP server channel in ring mode (the remote front panel), on the stepped clock against
// clients on a wire of their own: every connection the channel serves gets every frame FlushTx
// sends, whoever else comes and goes; a connection is served from a resync point on; only what a
// served connection sends is read, each connection into its own ring; a client that is not
// there, or does not read, loses only its own stream without holding up the flushing thread, and
// is served again from a resync point once it has taken all it was sent; a client that has taken
// nothing for a while has its keys dropped until it has caught up, and after 30 s gives its slot
// to a client that waits for one.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ethernet/tcp_server_channel.h"
#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "platform/net/tests/wire_client.h"
#include "runtime/debug_print.h"

namespace tcp_server_rings_test {
namespace {

namespace {

using net_test::g_ips;
using net_test::g_pools;

constexpr int kController = 0;
constexpr UINT kPort = 15002;
constexpr uint32_t kRing = 4000;
constexpr size_t kClients = 3;
// Ports of another channel, each keeping a slot: two are left for the ring's port, as on the
// factory board.
constexpr UINT kOtherPorts[] = {161, 14001, 162};

alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];

// A client and what it has received. One that answers sends an octet for what arrives, which
// acknowledges it at once (the stack's delayed acknowledgement runs on its own clock, not the
// stepped one).
struct Client {
    std::string received;
    bool answers = false;
    net_test::WireClient wire{[this](const uint8_t* data, size_t length) {
        received.append(reinterpret_cast<const char*>(data), length);
        if (answers) {
            wire.send = ".";
        }
    }};
};

struct Shared {
    CTCP_Server server;
    CTCP_Server others;
    int listened = -1;
    std::unique_ptr<Client> clients[kClients];
    // The panel's side: work handed to its thread.
    TX_THREAD panel{};
    alignas(16) uint8_t panelStack[16384] = {};
    std::function<void()> work;
};
std::unique_ptr<Shared> g_s;

std::string Pattern(size_t length) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        text[i] = char('A' + i % 23);
    }
    return text;
}

// A new shared record before each test's kernel starts.
struct NewShared {
    NewShared() { g_s = std::make_unique<Shared>(); }
};

void Listen(ULONG_PTR) {
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    g_s->listened = g_s->server.Listen(kPort, kRing);
}

void PanelEntry(ULONG_PTR) {
    for (;;) {
        if (g_s->work) {
            const std::function<void()> work = std::move(g_s->work);
            g_s->work = nullptr;
            work();
        }
        tx_thread_sleep(1);
    }
}

struct Received {
    uint8_t byte;
    size_t peer;
};

class TcpServerRingsTest : private NewShared, public net_test::WireTest {
protected:
    TcpServerRingsTest()
        : WireTest({}, [] {
              CTCP_Server::Reset();
              g_s.reset();
          }) {}
    void Run(int slot, void (*fn)(ULONG_PTR)) { WireTest::Run(slot, fn, 4); }

    void StartListening(void (*listen)(ULONG_PTR) = Listen) {
        Run(0, listen);
        Step(5);
        ASSERT_EQ(g_s->listened, 1);
        ASSERT_EQ(tx_thread_create(&g_s->panel, const_cast<CHAR*>("panel"), PanelEntry, 0,
                                   g_s->panelStack, sizeof g_s->panelStack, 4, 4, TX_NO_TIME_SLICE,
                                   TX_AUTO_START),
                  TX_SUCCESS);
    }
    // A client connects (it reads unless told otherwise).
    Client& Connect(size_t index, bool reads = true, bool answers = false) {
        g_s->clients[index] = std::make_unique<Client>();
        Client& c = *g_s->clients[index];
        c.wire.reads = reads;
        c.answers = answers;
        OnPanel([&c] { c.wire.Start(kPort); });
        EXPECT_EQ(c.wire.connected, NX_SUCCESS);
        return c;
    }
    void Close(Client& c) {
        c.wire.close = true;
        Step(20);
        EXPECT_TRUE(c.wire.closed);
    }
    // Runs fn on the panel's thread.
    void OnPanel(std::function<void()> fn, ULONG ticks = 20) {
        g_s->work = std::move(fn);
        Step(ticks);
        EXPECT_FALSE(g_s->work);
    }
    void Flush(const std::string& text) {
        OnPanel([text] {
            for (char c : text) {
                g_s->server.PutChar(uint8_t(c));
            }
            g_s->server.FlushTx();
        });
    }
    void Resync() {
        OnPanel([] { g_s->server.Resync(); });
    }
    // The panel's passes (half a second each): what is queued goes, and a flush of nothing
    // looks at how the clients take what they were sent.
    void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            OnPanel([] { g_s->server.FlushTx(); }, 50);
        }
    }
    // Passes until done (at least `least` of them), then on while 5 s of the host's time last:
    // the stacks run on a host thread of their own, so on a loaded host an acknowledgement from
    // which a client's pace counts may come many stepped ticks late. Only a client that the rule
    // under test missed outlasts that.
    template <typename Done>
    void PassesUntil(Done done, int least) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int i = 0; !done() && (i < least || std::chrono::steady_clock::now() < limit); ++i) {
            Passes(1);
        }
    }
    // Sends the ring's worth often enough to fill a client's window that takes nothing.
    std::string FillWindows() {
        const std::string ring = Pattern(kRing);
        std::string stream;
        for (int i = 0; i < 17; ++i) {
            Flush(ring);
            stream += ring;
        }
        return stream;
    }
    // The bytes read from the connection at the place of a client that sent `mark`.
    static bool ReadFrom(const std::vector<Received>& got, const std::string& mark) {
        return Text(got).find(mark) != std::string::npos;
    }
    std::vector<Received> Read() {
        std::vector<Received> got;
        uint8_t byte = 0;
        size_t peer = 0;
        while (g_s->server.GetChar(&byte, &peer) == 1) {
            got.push_back({byte, peer});
        }
        return got;
    }
    static std::string Text(const std::vector<Received>& got) {
        std::string text;
        for (const Received& r : got) {
            text += char(r.byte);
        }
        return text;
    }
};

TEST_F(TcpServerRingsTest, WhatTheClientSendsFillsTheReceiveRing) {
    StartListening();
    Client& c = Connect(0);
    Resync();
    c.wire.send = Pattern(kRing + 600);
    Step(100);
    // What does not fit is dropped; the connection stays.
    EXPECT_EQ(Text(Read()), Pattern(kRing + 600).substr(0, kRing));
    EXPECT_TRUE(g_s->server.Connected());
    EXPECT_EQ(g_s->server.Accepts(), 1u);
}

TEST_F(TcpServerRingsTest, FlushSendsEverythingQueuedInOrder) {
    StartListening();
    Client& c = Connect(0);
    Resync();
    const std::string one = Pattern(kRing);
    for (int i = 0; i < 3; ++i) {
        Flush(one);
    }
    EXPECT_EQ(g_s->server.TxQueued(), 0u);
    EXPECT_EQ(c.received, one + one + one);
}

// A connection that comes and resets at once, or comes and stays, takes nothing from one that
// is served: it gets every frame, and the newcomer gets what follows the next resync point.
TEST_F(TcpServerRingsTest, EveryServedConnectionGetsEveryFrameWhileOthersComeAndGo) {
    StartListening();
    Client& a = Connect(0);
    Resync();
    Flush("one|");
    Client& b = Connect(1);
    Close(b);
    Flush("two|");
    Client& c = Connect(2);
    Flush("three|");
    EXPECT_EQ(g_s->server.Served(), 1u);
    EXPECT_TRUE(g_s->server.PeerWaits());
    Resync();
    EXPECT_FALSE(g_s->server.PeerWaits());
    Flush("four|");
    EXPECT_EQ(a.received, "one|two|three|four|");
    EXPECT_EQ(b.received, "");
    EXPECT_EQ(c.received, "four|");
    EXPECT_EQ(g_s->server.Served(), 2u);
}

// Only a served connection's bytes are read, each with its connection's place; the bytes of
// one that waits for a resync point, or that ended before they were read, are dropped.
TEST_F(TcpServerRingsTest, OnlyTheBytesOfAServedConnectionAreRead) {
    StartListening();
    Client& a = Connect(0);
    Client& b = Connect(1);
    b.wire.send = "b-unseen";
    Step(20);
    EXPECT_TRUE(Read().empty());
    Resync();
    a.wire.send = "a";
    b.wire.send = "b";
    Step(20);
    const std::vector<Received> got = Read();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].peer, got[1].peer);
    const size_t placeOfB = got[0].byte == 'b' ? got[0].peer : got[1].peer;
    EXPECT_EQ(g_s->server.PeerSerial(placeOfB), 2u);
    b.wire.send = "b-gone";
    Step(20);
    Close(b);
    EXPECT_TRUE(Read().empty());
    EXPECT_EQ(g_s->server.PeerSerial(placeOfB), 0u);
    // A newcomer may take the place: it is another connection.
    Client& c = Connect(2);
    Resync();
    c.wire.send = "c";
    Step(20);
    const std::vector<Received> fromC = Read();
    ASSERT_EQ(fromC.size(), 1u);
    EXPECT_EQ(g_s->server.PeerSerial(fromC[0].peer), 3u);
}

// A client that stops reading loses what its connection cannot take and is no longer served:
// its keys are dropped while the other client gets everything. Once it has taken all it was
// sent it waits for a resync point and follows from there, never from the middle of the
// stream.
TEST_F(TcpServerRingsTest, AClientThatFallsBehindFollowsAgainFromAResyncPoint) {
    StartListening();
    Client& reader = Connect(0);
    Client& stalled = Connect(1, false);
    Resync();
    ASSERT_EQ(g_s->server.Served(), 2u);
    const std::string ring = Pattern(kRing);
    std::string stream;
    for (int i = 0; i < 40 && g_s->server.Served() == 2; ++i) {
        Flush(ring);
        stream += ring;
    }
    ASSERT_EQ(g_s->server.Served(), 1u);
    Flush(ring);
    stream += ring;
    stalled.wire.send = "key";
    Step(20);
    EXPECT_TRUE(Read().empty());
    EXPECT_FALSE(g_s->server.PeerWaits());
    Resync();  // its client has not taken everything: it still waits
    EXPECT_EQ(g_s->server.Served(), 1u);
    // It reads again.
    stalled.wire.reads = true;
    Step(100);
    EXPECT_TRUE(g_s->server.PeerWaits());
    Resync();
    Flush("after the resync");
    EXPECT_EQ(g_s->server.Served(), 2u);
    EXPECT_EQ(reader.received, stream + "after the resync");
    const std::string head = stalled.received.substr(0, stalled.received.size() - 16);
    EXPECT_LT(head.size(), stream.size());
    EXPECT_TRUE(stream.starts_with(head));
    EXPECT_TRUE(stalled.received.ends_with("after the resync"));
}

// A client that has taken nothing for a while although its connection took every frame (the
// octets wait in the controller's sending queue) is behind: its keys act until then, are dropped
// after, and act again once it has caught up and followed from a resync point.
TEST_F(TcpServerRingsTest, AClientThatIsBehindHasItsKeysDroppedUntilItCatchesUp) {
    StartListening();
    Client& reader = Connect(0, true, true);
    Client& behind = Connect(1, false, true);
    Resync();
    const std::string stream = FillWindows();
    ASSERT_EQ(g_s->server.Served(), 2u) << "every frame was taken";
    behind.wire.send = "k1";
    Step(20);
    EXPECT_TRUE(ReadFrom(Read(), "k1")) << "not behind for long yet";
    Step(CTCP_Server::kBehindTicks);
    PassesUntil([] { return g_s->server.Served() == 1u; }, 1);
    EXPECT_EQ(g_s->server.Served(), 1u);
    behind.wire.send = "k2";
    reader.wire.send = "r2";
    Step(20);
    const std::vector<Received> got = Read();
    EXPECT_FALSE(ReadFrom(got, "k2"));
    EXPECT_TRUE(ReadFrom(got, "r2"));
    Resync();
    EXPECT_EQ(g_s->server.Served(), 1u) << "not caught up";
    behind.wire.reads = true;
    Step(100);
    EXPECT_TRUE(g_s->server.PeerWaits());
    Resync();
    Flush("after the resync");
    EXPECT_EQ(g_s->server.Served(), 2u);
    behind.wire.send = "k3";
    Step(20);
    EXPECT_TRUE(ReadFrom(Read(), "k3"));
    EXPECT_EQ(reader.received, stream + "after the resync");
    EXPECT_EQ(behind.received, stream + "after the resync") << "it lost nothing";
}

void ListenBesideOthers(ULONG_PTR) {
    Listen(0);
    for (UINT port : kOtherPorts) {
        g_s->others.Listen(port);
    }
}

// With both of the ring's slots taken, a client that has taken nothing for kBehindYieldTicks while
// output waits gives its slot to a client that waits; one that reads keeps its own.
TEST_F(TcpServerRingsTest, AClientBehindForHalfAMinuteGivesItsSlotToOneThatWaits) {
    StartListening(ListenBesideOthers);
    Client& reader = Connect(0, true, true);
    Connect(1, false);
    Resync();
    FillWindows();
    Client& waits = Connect(2);
    Step(20);
    EXPECT_EQ(g_s->server.Accepts(), 2u) << "no slot for the third";
    // Not yet behind for half a minute (its window shut during the fill, 340 ticks at most ago).
    Passes((CTCP_Server::kBehindYieldTicks - 340 - 100) / 50);
    EXPECT_EQ(g_s->server.Accepts(), 2u);
    // Then it gives way (the half minute counts from the fill's last acknowledgement).
    PassesUntil([] { return g_s->server.Accepts() == 3u; }, 60);
    EXPECT_EQ(g_s->server.Accepts(), 3u) << "the waiting client has the slot";
    Resync();
    Flush("for both");
    EXPECT_EQ(g_s->server.Served(), 2u);
    EXPECT_TRUE(reader.received.ends_with("for both"));
    EXPECT_EQ(waits.received, "for both");
}

TEST_F(TcpServerRingsTest, AClientThatIsAbsentOrNeverReadsLosesOnlyItsStream) {
    std::string console;
    static std::string* sink = &console;
    DebugSetSink([](const char* text) { *sink += text; });
    StartListening();
    const std::string ring = Pattern(kRing);
    // Nobody connected: the ring is emptied, the bytes lost.
    OnPanel([&ring] {
        for (int i = 0; i < 40; ++i) {
            for (char c : ring) {
                g_s->server.PutChar(uint8_t(c));
            }
            g_s->server.FlushTx();
        }
    });
    EXPECT_EQ(g_s->server.TxQueued(), 0u);
    // A client that never reads: 320000 bytes are flushed without the thread waiting on it.
    Connect(0, false);
    Resync();
    int flushed = 0;
    OnPanel([&ring, &flushed] {
        for (; flushed < 80; ++flushed) {
            for (char c : ring) {
                g_s->server.PutChar(uint8_t(c));
            }
            g_s->server.FlushTx();
        }
    });
    EXPECT_EQ(flushed, 80);
    // A full ring drops the byte with its mark.
    console.clear();
    for (uint32_t i = 0; i <= kRing; ++i) {
        g_s->server.PutChar('z');
    }
    EXPECT_EQ(console, "x");
    DebugSetSink(nullptr);
}

TEST_F(TcpServerRingsTest, RingsComeOnlyWithASlot) {
    // Without the slots nothing listens and no ring is made.
    CTCP_Server server;
    EXPECT_EQ(server.Listen(kPort, kRing), 0);
    uint8_t byte = 0;
    EXPECT_EQ(server.GetChar(&byte), 0);
    EXPECT_EQ(server.PutChar(1), 1);
    EXPECT_EQ(server.TxQueued(), 0u);
    server.FlushTx();
    EXPECT_FALSE(server.PeerWaits());
}

}  // namespace

}  // namespace
}  // namespace tcp_server_rings_test
