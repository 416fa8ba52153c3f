// The server channels and the clients on the stepped clock, against a manager on a wire of its
// own: connections to one port are served side by side on free slots and closed after their
// idle time-out, a stream that cannot be SNMP is closed at once, a stream closed in the middle of
// a message counts as one the agent cannot decode, a sixth connection waits for a
// free slot, the auxiliary UDP port stores its external text, a connection on the trap port
// carries frames until its peer stops reading, and a trap goes to the connection accepted last
// whose client reads, whoever else comes, goes or stops reading; the TCP client
// opens a connection per burst from an ephemeral port, refuses a second pending send, closes
// when idle and drops a send whose connection is refused; the UDP client cuts what it reads to
// the caller's room.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ethernet/ethernet_link.h"
#include "comm/ethernet/tcp_client.h"
#include "comm/ethernet/tcp_server_channel.h"
#include "comm/ethernet/udp_client.h"
#include "comm/ethernet/udp_server_channel.h"
#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "platform/net/tests/wire_client.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace ip_endpoints_test {
namespace {

using net_test::g_ips;
using net_test::g_pools;
using net_test::kAddress;

constexpr int kController = 0;
constexpr int kManager = 1;
constexpr int kClients = 6;

alignas(16) uint8_t g_tcpStacks[CTCP_Server::kSlots * CTCP_Server::kStackSize];
alignas(16) uint8_t g_udpStacks[CUDP_Server::kSlots * CUDP_Server::kStackSize];

// What the manager's thread does, and what it saw.
struct Manager {
    NX_TCP_SOCKET clients[kClients];
    bool closed[kClients];
    UINT connectStatus[kClients];
    int listened = 0;
    int sixthListen = -1;
    std::string send;  // bytes client 0 sends once connected
    uint16_t ports[kClients];
};
Manager g_m;
CTCP_Server g_snmpTcp;
CUDP_Server g_udp;
EthernetLink g_unusedLink;  // never created: messages go nowhere

void OnClientClosed(NX_TCP_SOCKET* socket) {
    g_m.closed[socket - g_m.clients] = true;
}

NX_PACKET* Packet(const std::string& text, ULONG type) {
    NX_PACKET* p = nullptr;
    nx_packet_allocate(&g_pools[kManager], &p, type, TX_WAIT_FOREVER);
    nx_packet_data_append(p, text.data(), ULONG(text.size()), nullptr, TX_NO_WAIT);
    return p;
}

class IpEndpointsTest : public net_test::WireTest {
protected:
    IpEndpointsTest()
        : WireTest({}, [] {
              CTCP_Server::Reset();
              CUDP_Server::Reset();
          }) {
        g_m = Manager{};
    }

    ULONG Accepted() const { return g_ips[kController].nx_ip_counters.tcp_connections; }
};

// The controller: the servers on its instance, the SNMP channel on the listed ports.
void StartController(ULONG_PTR) {
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    CUDP_Server::Initialize(&g_ips[kController], g_udpStacks, &g_pools[kController]);
    g_snmpTcp.SetProtocol(kEthernetProtocolSnmp);
    g_snmpTcp.SetLink(&g_unusedLink);
    for (uint16_t port : g_m.ports) {
        if (port != 0 && g_snmpTcp.Listen(port) == 1) {
            ++g_m.listened;
        }
    }
    g_m.sixthListen = g_snmpTcp.Listen(4000);
    g_udp.Listen(kAuxiliaryTextPort);
}

// The manager connects client i to ports[i] in turn (those with a port).
void ConnectClients(ULONG_PTR) {
    for (int i = 0; i < kClients; ++i) {
        nx_tcp_socket_create(&g_ips[kManager], &g_m.clients[i], "client", 0, 0, 128, 1000, nullptr,
                             &OnClientClosed);
        nx_tcp_client_socket_bind(&g_m.clients[i], NX_ANY_PORT, TX_NO_WAIT);
    }
    const uint16_t sixth = g_m.ports[0];
    for (int i = 0; i < kClients; ++i) {
        const uint16_t port = i == kClients - 1 ? sixth : g_m.ports[i];
        if (port == 0) {
            continue;
        }
        g_m.connectStatus[i] =
            nx_tcp_client_socket_connect(&g_m.clients[i], kAddress[kController], port, 100);
        if (i == 0 && !g_m.send.empty()) {
            nx_tcp_socket_send(&g_m.clients[0], Packet(g_m.send, NX_TCP_PACKET), 100);
        }
    }
}

TEST_F(IpEndpointsTest, AnIdleConnectionIsClosedAndItsPortListensAgain) {
    g_m.ports[0] = 161;
    Run(0, StartController);
    Run(1, ConnectClients);
    Step(50);
    ASSERT_EQ(g_m.connectStatus[0], NX_SUCCESS);
    // The second connection to the port (the sixth client) is taken at once by a free slot,
    // not after the first is gone.
    EXPECT_EQ(Accepted(), 2u);
    Step(CTCP_Server::kIdleTicks - 200);
    EXPECT_FALSE(g_m.closed[0]) << "closed before its idle time-out";
    Step(400);
    EXPECT_TRUE(g_m.closed[0]) << "an idle connection stays open";
    EXPECT_TRUE(g_m.closed[kClients - 1]) << "an idle connection stays open";
}

TEST_F(IpEndpointsTest, AStreamThatCannotBeSnmpIsClosedAtOnce) {
    g_m.ports[0] = 161;
    g_m.send = std::string("\x30\x84\x80\x00\x00\x00", 6);  // a length of 2^31
    Run(0, StartController);
    Run(1, ConnectClients);
    Step(100);
    ASSERT_EQ(g_m.connectStatus[0], NX_SUCCESS);
    EXPECT_TRUE(g_m.closed[0]);
    EXPECT_EQ(Accepted(), 2u) << "the waiting connection is not served next";
}

// Every slot serves a connection that sends nothing: the sixth waits in its port's queue until
// the quietest of them gives its slot up.
TEST_F(IpEndpointsTest, ASixthConnectionWaitsForASilentOneToYield) {
    for (int i = 0; i < 5; ++i) {
        g_m.ports[i] = uint16_t(1001 + i);
    }
    Run(0, StartController);
    Run(1, ConnectClients);
    Step(CTCP_Server::kSilentTicks - 20);
    EXPECT_EQ(g_m.listened, 5);
    EXPECT_EQ(g_m.sixthListen, 0) << "a port beyond the five slots";
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(g_m.connectStatus[i], NX_SUCCESS) << i;
    }
    EXPECT_EQ(Accepted(), 5u) << "the sixth connection is served without a slot";
    Step(CTCP_Server::kSilentTicks);
    EXPECT_TRUE(g_m.closed[0]) << "the quietest silent connection kept its slot";
    EXPECT_EQ(Accepted(), 6u) << "the sixth connection still waits after a slot came free";
}

// The slots under a script: the test hands one step at a time (connect, close, listen) to a
// thread of the manager and steps the clock between them, against the controller's ports 161 and
// 14001 (SNMP) and 162 (traps, a connection that only receives).
constexpr int kConnections = 10;
struct Script {
    TX_SEMAPHORE go;
    std::function<void()> step;
    NX_TCP_SOCKET connections[kConnections];
    bool created[kConnections];
    UINT connectStatus[kConnections];
    bool closedByPeer[kConnections];
};
Script g_script;
CTCP_Server g_slotSnmp;
CTCP_Server g_slotTraps;
CTCP_Server g_slotPanel;

void OnScriptClosed(NX_TCP_SOCKET* socket) {
    g_script.closedByPeer[socket - g_script.connections] = true;
}

// In the script's thread: connection i to a port of the controller.
void Connect(int i, UINT port, ULONG wait) {
    NX_TCP_SOCKET* s = &g_script.connections[i];
    if (!g_script.created[i]) {
        nx_tcp_socket_create(&g_ips[kManager], s, "client", 0, 0, 128, 1000, nullptr,
                             &OnScriptClosed);
        g_script.created[i] = true;
    }
    nx_tcp_client_socket_bind(s, NX_ANY_PORT, TX_NO_WAIT);
    g_script.connectStatus[i] = nx_tcp_client_socket_connect(s, kAddress[kController], port, wait);
}

void RunScript(ULONG_PTR) {
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    g_slotSnmp.SetProtocol(kEthernetProtocolSnmp);
    g_slotSnmp.SetLink(&g_unusedLink);
    g_slotTraps.SetProtocol(0);
    g_slotSnmp.Listen(161);
    g_slotSnmp.Listen(14001);
    g_slotTraps.Listen(kTrapTcpPort);
    for (;;) {
        tx_semaphore_get(&g_script.go, TX_WAIT_FOREVER);
        std::function<void()> step = std::move(g_script.step);
        step();
    }
}

class SlotTest : public IpEndpointsTest {
protected:
    SlotTest() {
        for (int i = 0; i < kConnections; ++i) {
            g_script.created[i] = false;
            g_script.connectStatus[i] = NX_NOT_CONNECTED;
            g_script.closedByPeer[i] = false;
        }
        tx_semaphore_create(&g_script.go, const_cast<CHAR*>("script"), 0);
        Run(2, RunScript);
        Step(2);
    }
    void Do(std::function<void()> step, ULONG ticks = 20) {
        g_script.step = std::move(step);
        tx_semaphore_put(&g_script.go);
        Step(ticks);
    }
    // Connection i of the manager to a port of the controller.
    void Open(int i, UINT port) {
        Do([i, port] { Connect(i, port, 10); });
    }
    // A whole message on connection i (the controller's link drops it).
    void Speak(int i) {
        Do([i] {
            nx_tcp_socket_send(&g_script.connections[i],
                               Packet(std::string("\x30\x03\x02\x01\x00", 5), NX_TCP_PACKET), 10);
        });
    }
    // Octets on connection i.
    void Say(int i, const std::string& bytes) {
        Do([i, bytes] {
            nx_tcp_socket_send(&g_script.connections[i], Packet(bytes, NX_TCP_PACKET), 10);
        });
    }
    void Close(int i) {
        Do([i] {
            nx_tcp_socket_disconnect(&g_script.connections[i], 10);
            nx_tcp_client_socket_unbind(&g_script.connections[i]);
        });
    }
    // Connections the controller's slots took so far.
    ULONG Served() const { return Accepted(); }
};

// A stream its client closes in the middle of a message counts once in snmpInASNParseErrs and
// snmpInPkts, as a datagram cut short does; one closed between messages counts nothing, and one
// refused as not SNMP counts once, when it is refused.
TEST_F(SlotTest, AStreamClosedInTheMiddleOfAMessageCountsAsUndecodable) {
    const std::string message("\x30\x03\x02\x01\x00", 5);
    const struct {
        const char* what;
        std::string stream;
        uint32_t undecodable;
    } cases[] = {
        {"cut short", message.substr(0, 3), 1},
        {"a message, then part of one", message + message.substr(0, 1), 1},
        {"whole messages", message + message, 0},
        {"nothing", "", 0},
        {"not SNMP", std::string("\x02\x01\x00", 3), 1},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        const uint32_t packets = g_DataBase.Get(dbo::snmpInPkts);
        Open(i, 161);
        if (!c.stream.empty()) {
            Say(i, c.stream);
        }
        Close(i);
        Step(20);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs), parseErrors + c.undecodable);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInPkts), packets + c.undecodable);
        ++i;
    }
}

// The need of a listening slot belongs to the port: a slot that comes free while two ports
// wait for one serves both in turn, and the port whose last connection it served is not
// forgotten because another port took the slot first.
TEST_F(SlotTest, APortWhoseLastConnectionEndsWhileAnotherWaitsListensAgain) {
    Open(0, 14001);  // slot of 14001 serves; 14001 listens on a free slot
    Open(1, 14001);  // and again on the last free one
    Close(0);
    Open(2, 161);
    Open(3, 161);  // every slot busy: 161 waits for a slot
    Open(4, 14001);
    Close(1);      // the slot goes to a waiting port
    Open(5, 161);  // 161's listening slot takes it: 161 waits again
    Close(4);      // the last connection of 14001 ends
    const ULONG before = Served();
    Open(6, 14001);
    EXPECT_EQ(g_script.connectStatus[6], NX_SUCCESS);
    EXPECT_EQ(Served(), before + 1) << "14001 is no longer listened on";
    Close(2);
    Close(3);
    Close(5);
    Close(6);
    for (const UINT port : {161u, 14001u, UINT(kTrapTcpPort)}) {
        const ULONG served = Served();
        Open(7, port);
        EXPECT_EQ(Served(), served + 1) << "port " << port;
        Close(7);
    }
}

// Connections of one port cannot take the slots of the others: a port listened on while every
// slot is busy (the remote panel's, after the start) is listened on as soon as a connection
// quiet since its last message yields its slot, before a waiting connection of a busy port. The
// trap port's connection, which only receives, keeps its slot however quiet.
TEST_F(SlotTest, APortListenedOnWhileEverySlotIsBusyGetsTheNextSlot) {
    Open(0, kTrapTcpPort);
    Open(1, 161);
    Speak(1);  // the first to go quiet
    Step(60);
    for (int i = 2; i <= 3; ++i) {
        Open(i, 161);
        Speak(i);
    }
    Open(4, 161);  // waits in the port's queue
    ASSERT_EQ(g_script.connectStatus[4], NX_SUCCESS);
    const ULONG busy = Served();
    static int listened;
    listened = -1;
    Do([] {
        g_slotPanel.SetProtocol(0);
        listened = g_slotPanel.Listen(15002);
        Connect(5, 15002, 5);
    });
    EXPECT_EQ(listened, 1);
    EXPECT_NE(g_script.connectStatus[5], NX_SUCCESS) << "a port listened on without a slot";
    // The quietest connection of 161 yields first; its slot goes to 15002, not to the
    // connection waiting on 161 (which is served once the next quiet one yields).
    Step(40);
    EXPECT_TRUE(g_script.closedByPeer[1]) << "the quietest connection did not yield";
    EXPECT_FALSE(g_script.closedByPeer[2]);
    EXPECT_EQ(Served(), busy) << "the waiting connection of 161 took the yielded slot";
    Open(6, 15002);
    EXPECT_EQ(g_script.connectStatus[6], NX_SUCCESS);
    EXPECT_EQ(Served(), busy + 1);
    Step(CTCP_Server::kYieldTicks);
    EXPECT_FALSE(g_script.closedByPeer[0]) << "the trap connection yielded";
    EXPECT_EQ(Served(), busy + 2) << "the waiting connection of 161 is not served";
}

// A port whose slot serves keeps no second slot listening in case another connection comes:
// with the trap and panel connections held (they never yield), the SNMP ports still serve
// connections side by side, each taken as it comes and none waiting for a yield.
TEST_F(SlotTest, HeldConnectionsLeaveTheOtherPortsTheirSlots) {
    Do([] {
        g_slotPanel.SetProtocol(0);
        g_slotPanel.Listen(15002);
    });
    Open(0, kTrapTcpPort);
    Open(1, 15002);
    const ULONG held = Served();
    Open(2, 161);
    Open(3, 161);
    Open(4, 14001);
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(g_script.connectStatus[i], NX_SUCCESS) << i;
    }
    EXPECT_EQ(Served(), held + 3) << "a connection waits while a slot listens in vain";
    for (int i = 0; i <= 4; ++i) {
        EXPECT_FALSE(g_script.closedByPeer[i]) << i << " yielded";
    }
    Close(2);
    Open(5, 161);
    EXPECT_EQ(Served(), held + 4);
}

// A connection whose bytes are still on their way in (here a PMPP link whose ring stays full)
// is busy, not quiet, however long ago it came: a port that lacks a slot meanwhile does not
// take its slot from it, and every byte reaches the link on a connection that stays open.
CTCP_Server g_slotPmpp;
bool g_linkFull;
size_t g_linkBytes;

int FeedPmpp(uint8_t, uint8_t) {
    if (g_linkFull) {
        return CTCP_Server::kLinkFeedFull;
    }
    ++g_linkBytes;
    return 0;
}

TEST_F(SlotTest, AConnectionWhoseBytesAreOnTheirWayInKeepsItsSlot) {
    g_linkFull = true;
    g_linkBytes = 0;
    Do([] {
        g_slotPmpp.SetProtocol(kEthernetProtocolPmpp);
        g_slotPmpp.SetLinkFeed(&FeedPmpp);
        g_slotPmpp.Listen(3001);
    });
    Open(0, 3001);  // 3001 listens again on the last free slot
    Step(CTCP_Server::kSilentTicks);
    Do([] {
        nx_tcp_socket_send(&g_script.connections[0], Packet(std::string(8, '\x7e'), NX_TCP_PACKET),
                           10);
    });
    Open(1, 161);  // every slot busy: 161 lacks one
    Step(CTCP_Server::kSilentTicks * 2);
    g_linkFull = false;
    Step(20);
    EXPECT_EQ(g_linkBytes, 8u);
    EXPECT_FALSE(g_script.closedByPeer[0]) << "a connection feeding its link gave its slot up";
}

TEST_F(IpEndpointsTest, TheAuxiliaryPortStoresItsText) {
    Run(0, StartController);
    Step(10);
    struct Case {
        std::string datagram;
        const char* stored;
    };
    const Case cases[] = {
        {std::string("\x0D") + "HEADER" + "Xfirst", "first"},
        {std::string("\x0D") + "1234567", "first"},  // exactly 8 bytes: no text
        {std::string("\x0E") + "1234567" + "other", "first"},
        {std::string("\x0D") + "1234567" + "next", "next"},
    };
    static NX_UDP_SOCKET sender;
    Run(1, [](ULONG_PTR) {
        nx_udp_socket_create(&g_ips[kManager], &sender, "sender", 0, 0, 128, 8);
        nx_udp_socket_bind(&sender, NX_ANY_PORT, TX_NO_WAIT);
        tx_thread_suspend(tx_thread_identify());
    });
    Step(10);
    for (const Case& c : cases) {
        nx_udp_socket_send(&sender, Packet(c.datagram, NX_UDP_PACKET), kAddress[kController],
                           kAuxiliaryTextPort);
        Step(20);
        uint32_t length = 0;
        const char* text = g_DataBase.GetText(dbo::externalText, &length);
        EXPECT_EQ(std::string(text, length), c.stored) << c.datagram.substr(1);
    }
}

// The manager's trap receiver on port 162: takes connections one after another.
struct TrapReceiver {
    NX_TCP_SOCKET socket;
    std::string received;
    int connections = 0;
    UINT peerPort = 0;
};
TrapReceiver g_receiver;
TcpClient g_client;
CTCP_Server g_trapServer;
alignas(16) uint8_t g_clientStack[TcpClient::kStackSize];

void ReceiveTraps(ULONG_PTR) {
    nx_tcp_socket_create(&g_ips[kManager], &g_receiver.socket, "traps", 0, 0, 128, 1000, nullptr,
                         nullptr);
    nx_tcp_server_socket_listen(&g_ips[kManager], 162, &g_receiver.socket, 1, nullptr);
    for (;;) {
        if (nx_tcp_server_socket_accept(&g_receiver.socket, TX_WAIT_FOREVER) == NX_SUCCESS) {
            ++g_receiver.connections;
            g_receiver.peerPort = g_receiver.socket.nx_tcp_socket_connect_port;
            NX_PACKET* p = nullptr;
            while (nx_tcp_socket_receive(&g_receiver.socket, &p, TX_WAIT_FOREVER) == NX_SUCCESS) {
                g_receiver.received.append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                                           p->nx_packet_length);
                nx_packet_release(p);
            }
        }
        nx_tcp_socket_disconnect(&g_receiver.socket, 4);
        nx_tcp_server_socket_unaccept(&g_receiver.socket);
        nx_tcp_server_socket_relisten(&g_ips[kManager], 162, &g_receiver.socket);
    }
}

void StartTrapClient(ULONG_PTR) {
    // The controller's own trap port listens too: the client must not take it.
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    g_trapServer.Listen(162);
    uint8_t* stack = g_clientStack;
    tcp_client_initialize(&g_client, &g_ips[kController], &stack, &g_pools[kController]);
    tcp_client_configure(&g_client, 162, kAddress[kManager], 162);
    const std::string first = "trap one;";
    const std::string second = "trap two;";
    tcp_client_send_data(&g_client, reinterpret_cast<const uint8_t*>(first.data()),
                         uint32_t(first.size()));
    tcp_client_send_data(&g_client, reinterpret_cast<const uint8_t*>(second.data()),
                         uint32_t(second.size()));  // refused: the first is still pending
    tx_thread_suspend(tx_thread_identify());
    tcp_client_send_data(&g_client, reinterpret_cast<const uint8_t*>(second.data()),
                         uint32_t(second.size()));
    tx_thread_suspend(tx_thread_identify());
}

TEST_F(IpEndpointsTest, TheTcpClientConnectsPerBurstAndClosesWhenIdle) {
    g_receiver = TrapReceiver{};
    Run(1, ReceiveTraps);
    Step(5);
    Run(0, StartTrapClient, 2);  // above the client's thread: both sends before it runs
    Step(100);
    EXPECT_EQ(g_receiver.received, "trap one;");
    EXPECT_EQ(g_receiver.connections, 1);
    EXPECT_NE(g_receiver.peerPort, 0u);
    EXPECT_NE(g_receiver.peerPort, 162u) << "the client took the trap server's port";
    EXPECT_EQ(g_client.state, uint32_t(TcpClient::kConnected));
    Step(TcpClient::kIdlePoll * (TcpClient::kIdleWaits + 2));
    EXPECT_EQ(g_client.state, uint32_t(TcpClient::kIdle)) << "an idle connection stays open";
    tx_thread_resume(&threads_[0]);
    Step(100);
    EXPECT_EQ(g_receiver.received, "trap one;trap two;");
    EXPECT_EQ(g_receiver.connections, 2) << "the next send opens a new connection";
}

TEST_F(IpEndpointsTest, ARefusedConnectionDropsTheSendAndIsNotTriedAgain) {
    Run(
        0,
        [](ULONG_PTR) {
            uint8_t* stack = g_clientStack;
            tcp_client_initialize(&g_client, &g_ips[kController], &stack, &g_pools[kController]);
            tcp_client_configure(&g_client, 162, kAddress[kManager], 5555);  // nobody listens
            tcp_client_send_data(&g_client, reinterpret_cast<const uint8_t*>("trap;"), 5);
            tx_thread_suspend(tx_thread_identify());
        },
        2);
    Step(20);
    EXPECT_EQ(g_client.state, uint32_t(TcpClient::kIdle)) << "still trying";
    EXPECT_EQ(g_client.pending, 0u) << "the send was not dropped";
}

// A central system fetching traps on the controller's port 162.
struct TrapFetcher {
    NX_TCP_SOCKET socket;
    UINT connectStatus = NX_NOT_CONNECTED;
    bool reads = true;
    std::string received;
};
TrapFetcher g_fetcher;

void FetchTraps(ULONG_PTR) {
    nx_tcp_socket_create(&g_ips[kManager], &g_fetcher.socket, "fetcher", 0, 0, 128, 1000, nullptr,
                         nullptr);
    nx_tcp_client_socket_bind(&g_fetcher.socket, NX_ANY_PORT, TX_NO_WAIT);
    g_fetcher.connectStatus =
        nx_tcp_client_socket_connect(&g_fetcher.socket, kAddress[kController], kTrapTcpPort, 100);
    NX_PACKET* p = nullptr;
    while (g_fetcher.reads &&
           nx_tcp_socket_receive(&g_fetcher.socket, &p, TX_WAIT_FOREVER) == NX_SUCCESS) {
        g_fetcher.received.append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                                  p->nx_packet_length);
        nx_packet_release(p);
    }
    tx_thread_suspend(tx_thread_identify());
}

void StartTrapServer(ULONG_PTR) {
    CTCP_Server::Initialize(&g_ips[kController], g_tcpStacks, &g_pools[kController]);
    g_trapServer.SetProtocol(0);
    g_trapServer.Listen(kTrapTcpPort);
}

TEST_F(IpEndpointsTest, ATrapConnectionCarriesFramesWhileItLasts) {
    g_fetcher = TrapFetcher{};
    g_trapServer.Forget();
    Run(0, StartTrapServer);
    Step(5);
    Run(1, FetchTraps);
    Step(50);
    ASSERT_EQ(g_fetcher.connectStatus, NX_SUCCESS);
    EXPECT_TRUE(g_trapServer.Connected());
    static bool sent[2];
    Run(2, [](ULONG_PTR) {
        sent[0] = g_trapServer.SendFrame(reinterpret_cast<const uint8_t*>("trap;"), 5, 10);
    });
    Step(20);
    EXPECT_TRUE(sent[0]);
    EXPECT_EQ(g_fetcher.received, "trap;");
    // What the central system sends on it is dropped; its close ends the connection.
    nx_tcp_socket_send(&g_fetcher.socket, Packet("ignored", NX_TCP_PACKET), TX_NO_WAIT);
    Step(10);
    EXPECT_TRUE(g_trapServer.Connected());
    nx_tcp_socket_disconnect(&g_fetcher.socket, TX_NO_WAIT);
    Step(50);
    EXPECT_FALSE(g_trapServer.Connected());
    tx_thread_delete(&threads_[2]);
    Run(2, [](ULONG_PTR) {
        sent[1] = g_trapServer.SendFrame(reinterpret_cast<const uint8_t*>("late;"), 5, 10);
    });
    Step(20);
    EXPECT_FALSE(sent[1]) << "a frame without a connection";
}

// Central systems and strangers on the trap port, each a client of the manager's instance. A
// client that reads answers what arrives with an octet, which acknowledges it at once (the
// stack's delayed acknowledgement runs on its own clock, not the stepped one).
struct TrapClient {
    std::string received;
    net_test::WireClient wire{[this](const uint8_t* data, size_t length) {
        received.append(reinterpret_cast<const char*>(data), length);
        wire.send = ".";
    }};
};

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// A trap goes to every connection whose client reads: one that closes, or whose client takes
// nothing, does not take the traps from another that reads; with no client reading the trap is
// refused (it waits), and it goes again once one reads.
TEST_F(IpEndpointsTest, ATrapGoesToEveryConnectionWhoseClientReads) {
    static std::unique_ptr<TrapClient> clients[3];
    static std::function<void()> work;
    static bool sent;
    g_trapServer.Forget();
    Run(0, StartTrapServer);
    Step(5);
    // The sending thread of the test: a trap, or a client that starts, on the next tick.
    Run(1, [](ULONG_PTR) {
        for (;;) {
            if (work) {
                const std::function<void()> w = std::move(work);
                work = nullptr;
                w();
            }
            tx_thread_sleep(1);
        }
    });
    const auto connect = [this](int i, bool reads) {
        clients[i] = std::make_unique<TrapClient>();
        clients[i]->wire.reads = reads;
        work = [i] { clients[i]->wire.Start(kTrapTcpPort); };
        Step(30);
        ASSERT_EQ(clients[i]->wire.connected, NX_SUCCESS);
    };
    // A trap as the communication task sends one, then a pass (2 s): the reading clients that got
    // it, '+' when only others (clients that do not read) took it, '-' when none took it.
    static int count = 0;
    const auto trap = [this] {
        const std::string text = std::to_string(++count) + std::string(1400, '.');
        sent = false;
        work = [text] {
            sent = g_trapServer.SendToReaders(reinterpret_cast<const uint8_t*>(text.data()),
                                              text.size(), 10);
        };
        Step(200);
        std::string got;
        for (int i = 0; i < 3; ++i) {
            if (clients[i] != nullptr && clients[i]->received.ends_with(text)) {
                got += char('0' + i);
            }
        }
        EXPECT_TRUE(sent || got.empty()) << "refused, though " << got << " got it";
        return !got.empty() ? got : sent ? std::string("+") : std::string("-");
    };
    const auto traps = [&trap](int n) {
        std::string route;
        for (int i = 0; i < n; ++i) {
            route += trap() + " ";
        }
        return route;
    };
    connect(0, true);
    EXPECT_EQ(trap(), "0");
    connect(1, true);
    EXPECT_EQ(traps(2), "01 01 ") << "both";
    clients[1]->wire.close = true;
    Step(50);
    EXPECT_EQ(traps(2), "0 0 ") << "the one still served, after the other closed";
    EXPECT_TRUE(g_trapServer.Connected());
    // A stranger that takes nothing does not keep a trap from the reader.
    connect(2, false);
    EXPECT_EQ(traps(60), Repeat("0 ", 60));
    // The reader stops reading too: the stranger's window and its own fill, and once both are
    // behind, traps are refused (they wait). A window probe the client's stack takes in now and
    // then may let one go between refusals (when the stack's timer serves it depends on the host).
    clients[0]->wire.reads = false;
    const std::string route = traps(60);
    EXPECT_EQ(route.find_first_not_of("+- "), std::string::npos) << route;
    const size_t behind = route.find('-');
    ASSERT_NE(behind, std::string::npos) << route;
    EXPECT_LE(std::count(route.begin() + long(behind), route.end(), '+'), 3)
        << "once behind, traps wait but for a probe now and then: " << route;
    // It reads again: what it was sent arrives, and the next trap goes to it.
    clients[0]->wire.reads = true;
    Step(200);
    EXPECT_EQ(trap(), "0");
}

TEST_F(IpEndpointsTest, APeerThatNeverReadsLosesFramesAfterTheWait) {
    g_fetcher = TrapFetcher{};
    g_fetcher.reads = false;
    g_trapServer.Forget();
    Run(0, StartTrapServer);
    Step(5);
    Run(1, FetchTraps);
    Step(50);
    ASSERT_EQ(g_fetcher.connectStatus, NX_SUCCESS);
    // Until both windows are full, then one frame after the other is refused after the wait.
    static int firstRefused;
    static ULONG waited[2];
    firstRefused = -1;
    Run(2, [](ULONG_PTR) {
        static const std::string frame(1000, 'x');
        for (int i = 0; i < 400; ++i) {
            const ULONG start = tx_time_get();
            if (!g_trapServer.SendFrame(reinterpret_cast<const uint8_t*>(frame.data()),
                                        frame.size(), 10)) {
                waited[firstRefused < 0 ? 0 : 1] = tx_time_get() - start;
                if (firstRefused >= 0) {
                    break;
                }
                firstRefused = i;
            }
        }
    });
    Step(100);
    // The peer's window and the send buffer hold 64 KiB each.
    ASSERT_GE(firstRefused, 120) << "refused before the peer's window was full";
    EXPECT_EQ(waited[0], 10u);
    EXPECT_EQ(waited[1], 10u);
    EXPECT_TRUE(g_trapServer.Connected()) << "the connection stays";
}

TEST_F(IpEndpointsTest, TheUdpClientCutsADatagramToTheCallersRoom) {
    static UdpClient client;
    static NX_UDP_SOCKET manager;
    static uint32_t results[2];
    static uint8_t buffer[16];
    Run(0, [](ULONG_PTR) {
        udp_client_initialize(&client, &g_ips[kController], nullptr, &g_pools[kController]);
        udp_client_configure(&client, 162, kAddress[kManager], 5000);
        results[0] = udp_client_receive_data(&client, buffer, sizeof buffer, TX_NO_WAIT);
        tx_thread_sleep(5);  // the manager binds its socket
        udp_client_send_data(&client, reinterpret_cast<const uint8_t*>("ping"), 4);
        results[1] = udp_client_receive_data(&client, buffer, 10, 100);
    });
    Run(1, [](ULONG_PTR) {
        nx_udp_socket_create(&g_ips[kManager], &manager, "manager", 0, 0, 128, 8);
        nx_udp_socket_bind(&manager, 5000, TX_NO_WAIT);
        NX_PACKET* p = nullptr;
        if (nx_udp_socket_receive(&manager, &p, 100) == NX_SUCCESS) {
            ULONG from = 0;
            UINT port = 0;
            nx_udp_source_extract(p, &from, &port);
            nx_packet_release(p);
            nx_udp_socket_send(&manager,
                               Packet("0123456789abcdefghijklmnopqrstuvwxyz", NX_UDP_PACKET), from,
                               port);
        }
    });
    Step(60);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    EXPECT_EQ(client.lastSourceAddress, kAddress[kManager]);
    EXPECT_EQ(client.lastSourcePort, 5000u);
}

}  // namespace
}  // namespace ip_endpoints_test
