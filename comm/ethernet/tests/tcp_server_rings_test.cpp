// The TCP server channel in ring mode (the remote front panel), on the stepped clock against a
// client on a wire of its own: what the client sends fills the receive ring, what is put into the
// transmit ring is sent whole by FlushTx, and a client that is not there, or never reads, loses
// only its own stream without holding up the flushing thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/ethernet/tcp_server_channel.h"
#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "runtime/debug_print.h"

namespace tcp_server_rings_test {
namespace {

namespace {

using net_test::g_ips;
using net_test::g_pools;
using net_test::kAddress;

constexpr int kController = 0;
constexpr int kClient = 1;
constexpr UINT kPort = 15002;
constexpr uint32_t kRing = 4000;

alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];

struct Shared {
    CTCP_Server server;
    int listened = -1;
    NX_TCP_SOCKET client;
    UINT connected = NX_NOT_CONNECTED;
    std::string send;   // what the client sends once connected
    bool reads = true;  // the client reads what comes
    std::string received;
    int flushes = 0;  // flushes of a full ring to run
    int flushed = 0;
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

class TcpServerRingsTest : private NewShared, public net_test::WireTest {
protected:
    TcpServerRingsTest()
        : WireTest({}, [] {
              CTCP_Server::Reset();
              g_s.reset();
          }) {}
    void Run(int slot, void (*fn)(ULONG_PTR)) { WireTest::Run(slot, fn, 4); }
};

void Listen(ULONG_PTR) {
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    g_s->listened = g_s->server.Listen(kPort, kRing);
}

void Connect(ULONG_PTR) {
    NX_TCP_SOCKET* c = &g_s->client;
    nx_tcp_socket_create(&g_ips[kClient], c, "client", 0, 0, 128, 1000, nullptr, nullptr);
    nx_tcp_client_socket_bind(c, NX_ANY_PORT, TX_NO_WAIT);
    g_s->connected = nx_tcp_client_socket_connect(c, kAddress[kController], kPort, 100);
    for (size_t at = 0; at < g_s->send.size(); at += 1000) {
        const std::string part = g_s->send.substr(at, 1000);
        NX_PACKET* p = nullptr;
        nx_packet_allocate(&g_pools[kClient], &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
        nx_packet_data_append(p, part.data(), ULONG(part.size()), nullptr, TX_NO_WAIT);
        if (nx_tcp_socket_send(c, p, 100) != NX_SUCCESS) {
            nx_packet_release(p);
        }
    }
    while (g_s->reads) {
        NX_PACKET* p = nullptr;
        if (nx_tcp_socket_receive(c, &p, TX_WAIT_FOREVER) != NX_SUCCESS) {
            break;
        }
        g_s->received.append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                             p->nx_packet_length);
        nx_packet_release(p);
    }
    tx_thread_suspend(tx_thread_identify());
}

// The panel's side: fills the transmit ring and flushes it until it has done as many flushes
// as asked, then looks again every tick.
void FlushFullRings(ULONG_PTR) {
    const std::string bytes = Pattern(kRing);
    for (;;) {
        for (; g_s->flushed < g_s->flushes; ++g_s->flushed) {
            for (char c : bytes) {
                g_s->server.PutChar(uint8_t(c));
            }
            g_s->server.FlushTx();
        }
        tx_thread_sleep(1);
    }
}

std::string Drain(CTCP_Server& server) {
    std::string got;
    uint8_t byte = 0;
    while (server.GetChar(&byte) == 1) {
        got += char(byte);
    }
    return got;
}

TEST_F(TcpServerRingsTest, WhatTheClientSendsFillsTheReceiveRing) {
    g_s->send = Pattern(kRing + 600);
    Run(0, Listen);
    Step(5);
    ASSERT_EQ(g_s->listened, 1);
    Run(1, Connect);
    Step(100);
    ASSERT_EQ(g_s->connected, NX_SUCCESS);
    // What does not fit is dropped; the connection stays.
    EXPECT_EQ(Drain(g_s->server), g_s->send.substr(0, kRing));
    EXPECT_TRUE(g_s->server.Connected());
    EXPECT_EQ(g_s->server.Accepts(), 1u);
}

TEST_F(TcpServerRingsTest, FlushSendsEverythingQueuedInOrder) {
    g_s->flushes = 3;
    Run(0, Listen);
    Step(5);
    Run(1, Connect);
    Step(20);
    ASSERT_EQ(g_s->connected, NX_SUCCESS);
    Run(2, FlushFullRings);
    Step(200);
    EXPECT_EQ(g_s->flushed, 3);
    EXPECT_EQ(g_s->server.TxQueued(), 0u);
    const std::string one = Pattern(kRing);
    EXPECT_EQ(g_s->received, one + one + one);
}

TEST_F(TcpServerRingsTest, AClientThatIsAbsentOrNeverReadsLosesOnlyItsStream) {
    std::string console;
    static std::string* sink = &console;
    DebugSetSink([](const char* text) { *sink += text; });
    g_s->flushes = 40;
    Run(0, Listen);
    Step(5);
    // Nobody connected: the ring is emptied, the bytes lost.
    Run(2, FlushFullRings);
    Step(5);
    EXPECT_EQ(g_s->flushed, 40);
    EXPECT_EQ(g_s->server.TxQueued(), 0u);
    // A client that never reads: 160000 bytes are flushed without the thread waiting on it.
    g_s->reads = false;
    Run(1, Connect);
    Step(20);
    ASSERT_EQ(g_s->connected, NX_SUCCESS);
    g_s->flushes = 80;
    Step(20);
    EXPECT_EQ(g_s->flushed, 80);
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
}

}  // namespace

}  // namespace
}  // namespace tcp_server_rings_test
