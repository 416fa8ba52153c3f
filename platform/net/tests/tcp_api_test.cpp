// The stack's TCP sockets keep their NetX semantics over lwIP: listen/accept/relisten (with a
// waiting connection reported as pending, and with another socket while the first is
// connected), the disconnect, listen, receive and window callbacks, a send refused at once
// while the peer's window is full, receive and accept waits that time out or are aborted, a
// connection its peer closed first ended without leaving the peer waiting, a waiting connection
// that leaves without a word dropped from the queue, the waiting connection that brought the
// first come taken first unless the server names another, a peer back on the port of a connection
// the server closed served at once, a bare ACK at a shut window taken without an answer, a
// connection ended at a shut window reset so that its peer takes the reset, all between two
// instances joined by a wire of their own on the stepped clock. The server hears of its queue and
// resets a waiting connection, and lwIP's own timer runs the sweep of closing connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/net/connection_pace.h"
#include "platform/net/ip_instance.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tcp_closing.h"
#include "platform/net/tests/two_instance_wire.h"

extern "C" {
#include "lwip/opt.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
}

namespace tcp_api_test {
namespace {

namespace {

using net_test::g_ips;
using net_test::g_pools;
using net_test::kAddress;

alignas(16) uint8_t g_stacks[3][8192];

struct Log {
    std::vector<std::string> events;
};
Log g_log;

void OnDisconnect(NX_TCP_SOCKET*) {
    g_log.events.push_back("disconnect");
}
void OnListen(NX_TCP_SOCKET*, UINT port) {
    g_log.events.push_back("listen " + std::to_string(port));
}

NX_TCP_SOCKET g_server;
NX_TCP_SOCKET g_clients[2];

class TcpApiTest : public ::testing::Test {
protected:
    TcpApiTest() {
        g_log.events.clear();
        k_->Start([](void*) { net_test::CreateWireInstances(); });
        k_->Advance(1);
    }
    ~TcpApiTest() override {
        k_.reset();  // ends every thread, then the stack forgets the boot's sockets
        net::EndOfBoot();
    }

    // Runs fn on a new firmware thread (slot 0-2) at priority 5.
    void Run(int slot, void (*fn)(ULONG_PTR), ULONG_PTR input = 0) {
        TX_THREAD* thread = &threads_[slot];
        ASSERT_EQ(tx_thread_create(thread, const_cast<CHAR*>("test"), fn, input, g_stacks[slot],
                                   sizeof g_stacks[slot], 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START),
                  TX_SUCCESS);
    }
    void Step(int ticks = 5) {
        for (int i = 0; i < ticks; ++i)
            k_->Advance(1);
    }
    // The end of a case of a table: its threads go, then the server's port and both sockets.
    void EndCase(UINT port) {
        for (TX_THREAD& thread : threads_) {
            tx_thread_terminate(&thread);
            tx_thread_delete(&thread);
        }
        Run(
            2,
            [](ULONG_PTR port) {
                nx_tcp_server_socket_unaccept(&g_server);
                nx_tcp_server_socket_unlisten(&g_ips[0], UINT(port));
                nx_tcp_socket_delete(&g_server);
                nx_tcp_socket_disconnect(&g_clients[0], 4);
                nx_tcp_client_socket_unbind(&g_clients[0]);
                nx_tcp_socket_delete(&g_clients[0]);
            },
            port);
        Step(5);
        tx_thread_terminate(&threads_[2]);
        tx_thread_delete(&threads_[2]);
    }

    std::unique_ptr<kernel::Kernel> k_ = std::make_unique<kernel::Kernel>();
    TX_THREAD threads_[3]{};
};

UINT g_status[8];
std::string g_received;

// Connections in TIME-WAIT (under the core lock).
int TimeWaits() {
    int n = 0;
    for (struct tcp_pcb* pcb = tcp_tw_pcbs; pcb != nullptr; pcb = pcb->next) {
        ++n;
    }
    return n;
}

NX_PACKET* Packet(NX_IP* ip, const std::string& text) {
    NX_PACKET* p = nullptr;
    nx_packet_allocate(ip->nx_ip_default_packet_pool, &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
    nx_packet_data_append(p, text.data(), ULONG(text.size()), nullptr, TX_NO_WAIT);
    return p;
}

TEST_F(TcpApiTest, AcceptReceiveDisconnectRelistenWithAPendingConnection) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    g_received.clear();
    // Server: listen, accept, take the data, see the peer go, relisten.
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr,
                             &OnDisconnect);
        g_status[0] = nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 1, &OnListen);
        g_status[1] = nx_tcp_server_socket_accept(&g_server, 200);
        NX_PACKET* p = nullptr;
        while (nx_tcp_socket_receive(&g_server, &p, 100) == NX_SUCCESS) {
            g_received.append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                              p->nx_packet_length);
            nx_packet_release(p);
        }
        nx_tcp_socket_disconnect(&g_server, 4);
        nx_tcp_server_socket_unaccept(&g_server);
        g_status[2] = nx_tcp_server_socket_relisten(&g_ips[0], 161, &g_server);
        g_status[3] = nx_tcp_server_socket_accept(&g_server, 200);
    });
    // Two clients: the second connects while the first is served and waits in the queue.
    Run(1, [](ULONG_PTR) {
        for (int i = 0; i < 2; ++i) {
            nx_tcp_socket_create(&g_ips[1], &g_clients[i], "client", 0, 0, 128, 1000, nullptr,
                                 nullptr);
            nx_tcp_client_socket_bind(&g_clients[i], NX_ANY_PORT, TX_NO_WAIT);
        }
        g_status[4] = nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], 161, 100);
        nx_tcp_socket_send(&g_clients[0], Packet(&g_ips[1], "hello "), 100);
        nx_tcp_socket_send(&g_clients[0], Packet(&g_ips[1], "world"), 100);
        g_status[5] = nx_tcp_client_socket_connect(&g_clients[1], kAddress[0], 161, 100);
        tx_thread_sleep(10);
        nx_tcp_socket_disconnect(&g_clients[0], 4);
    });
    Step(40);
    EXPECT_EQ(g_status[0], NX_SUCCESS);
    EXPECT_EQ(g_status[1], NX_SUCCESS);
    EXPECT_EQ(g_status[4], NX_SUCCESS);
    EXPECT_EQ(g_status[5], NX_SUCCESS);  // accepted by the stack, waiting for a socket
    EXPECT_EQ(g_received, "hello world");
    EXPECT_EQ(g_status[2], NX_CONNECTION_PENDING);
    EXPECT_EQ(g_status[3], NX_SUCCESS);
    ASSERT_GE(g_log.events.size(), 3u);
    EXPECT_EQ(g_log.events[0], "listen 161");
    EXPECT_NE(std::find(g_log.events.begin(), g_log.events.end(), "disconnect"),
              g_log.events.end());
}

TEST_F(TcpApiTest, WaitsTimeOutOrAreAborted) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 23, &g_server, 1, nullptr);
        g_status[0] = nx_tcp_server_socket_accept(&g_server, 20);  // nobody comes
        g_status[1] = nx_tcp_server_socket_accept(&g_server, TX_WAIT_FOREVER);
        // A second socket of this test's own on the same port.
        static NX_TCP_SOCKET second;
        second = NX_TCP_SOCKET{};
        nx_tcp_socket_create(&g_ips[0], &second, "second", 0, 0, 128, 1000, nullptr, nullptr);
        g_status[2] = nx_tcp_server_socket_listen(&g_ips[0], 23, &second, 1, nullptr);
        NX_PACKET* p = nullptr;
        g_status[3] = nx_tcp_socket_receive(&g_server, &p, 5);  // listening, not connected
    });
    Step(25);
    EXPECT_EQ(g_status[0], NX_NOT_CONNECTED);
    EXPECT_EQ(g_status[1], 0xFFu);
    tx_thread_wait_abort(&threads_[0]);
    Step(10);
    EXPECT_EQ(g_status[1], NX_WAIT_ABORTED);
    EXPECT_EQ(g_status[2], NX_DUPLICATE_LISTEN);
    EXPECT_EQ(g_status[3], NX_NOT_CONNECTED);
}

NX_TCP_SOCKET g_servers[2];
int g_notified[2];

void OnReceive(NX_TCP_SOCKET* socket) {
    ++g_notified[socket - g_servers];
}

TEST_F(TcpApiTest, RelistenWithAnotherSocketWhileTheFirstIsConnected) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    g_notified[0] = g_notified[1] = 0;
    Run(0, [](ULONG_PTR) {
        for (NX_TCP_SOCKET& s : g_servers) {
            nx_tcp_socket_create(&g_ips[0], &s, "server", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_socket_receive_notify(&s, &OnReceive);
        }
        nx_tcp_server_socket_listen(&g_ips[0], 23, &g_servers[0], 2, nullptr);
        g_status[0] = nx_tcp_server_socket_accept(&g_servers[0], 100);
        g_status[1] = nx_tcp_server_socket_relisten(&g_ips[0], 23, &g_servers[1]);
        g_status[2] = nx_tcp_server_socket_accept(&g_servers[1], 100);
        tx_thread_sleep(10);
        // The port goes while both are connected: each socket is closed and deleted cleanly.
        g_status[3] = nx_tcp_server_socket_unlisten(&g_ips[0], 23);
        for (int i = 0; i < 2; ++i) {
            nx_tcp_socket_disconnect(&g_servers[i], TX_NO_WAIT);
            nx_tcp_server_socket_unaccept(&g_servers[i]);
            g_status[4 + i] = nx_tcp_socket_delete(&g_servers[i]);
        }
    });
    Run(1, [](ULONG_PTR) {
        for (int i = 0; i < 2; ++i) {
            nx_tcp_socket_create(&g_ips[1], &g_clients[i], "client", 0, 0, 128, 1000, nullptr,
                                 nullptr);
            nx_tcp_client_socket_bind(&g_clients[i], NX_ANY_PORT, TX_NO_WAIT);
            g_status[6 + i] = nx_tcp_client_socket_connect(&g_clients[i], kAddress[0], 23, 100);
        }
        tx_thread_sleep(2);  // both accepted
        for (NX_TCP_SOCKET& client : g_clients) {
            nx_tcp_socket_send(&client, Packet(&g_ips[1], "x"), 100);
        }
    });
    Step(30);
    EXPECT_EQ(g_status[0], NX_SUCCESS);
    EXPECT_TRUE(g_status[1] == NX_SUCCESS || g_status[1] == NX_CONNECTION_PENDING) << g_status[1];
    EXPECT_EQ(g_status[2], NX_SUCCESS);
    EXPECT_EQ(g_status[3], NX_SUCCESS);
    EXPECT_EQ(g_status[4], NX_SUCCESS);
    EXPECT_EQ(g_status[5], NX_SUCCESS);
    EXPECT_EQ(g_status[6], NX_SUCCESS);
    EXPECT_EQ(g_status[7], NX_SUCCESS);
    EXPECT_GE(g_notified[0], 1) << "data on the first connection";
    EXPECT_GE(g_notified[1], 1) << "data on the second";
}

// A server that ends a connection its peer closed first, once the peer has all it sent, closes it
// in order, and its peer's end, which closed first, waits out its time as TCP has it (the server's
// end is gone at once).
TEST_F(TcpApiTest, AConnectionThePeerClosedFirstEndsInOrder) {
    {
        std::fill(std::begin(g_status), std::end(g_status), 0xFF);
        g_received.clear();
        int before = 0;
        {
            net::CoreLock core;
            before = TimeWaits();
        }
        Run(0, [](ULONG_PTR) {
            nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 1, nullptr);
            g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
            NX_PACKET* p = nullptr;
            if (nx_tcp_socket_receive(&g_server, &p, 100) == NX_SUCCESS) {
                nx_packet_release(p);
                g_status[1] = nx_tcp_socket_send(&g_server, Packet(&g_ips[0], "answer"), 100);
            }
            g_status[2] = nx_tcp_socket_receive(&g_server, &p, 100);  // the peer's close
            g_status[3] = nx_tcp_socket_disconnect(&g_server, 4);
        });
        Run(1, [](ULONG_PTR) {
            nx_tcp_socket_create(&g_ips[1], &g_clients[0], "client", 0, 0, 128, 1000, nullptr,
                                 nullptr);
            nx_tcp_client_socket_bind(&g_clients[0], NX_ANY_PORT, TX_NO_WAIT);
            g_status[4] = nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], 161, 100);
            nx_tcp_socket_send(&g_clients[0], Packet(&g_ips[1], "request"), 100);
            NX_PACKET* p = nullptr;
            if (nx_tcp_socket_receive(&g_clients[0], &p, 100) == NX_SUCCESS) {
                g_received.assign(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                                  p->nx_packet_length);
                nx_packet_release(p);
            }
            tx_thread_sleep(2);
            nx_tcp_socket_disconnect(&g_clients[0], 4);
        });
        Step(40);
        EXPECT_EQ(g_status[0], NX_SUCCESS);
        EXPECT_EQ(g_status[1], NX_SUCCESS);
        EXPECT_EQ(g_status[2], NX_NOT_CONNECTED);
        EXPECT_EQ(g_status[3], NX_SUCCESS);
        EXPECT_EQ(g_status[4], NX_SUCCESS);
        EXPECT_EQ(g_received, "answer");
        EndCase(161);
        net::CoreLock core;
        EXPECT_EQ(TimeWaits(), before + 1);
        // The next test starts with nothing waiting.
        while (tcp_tw_pcbs != nullptr) {
            tcp_abort(tcp_tw_pcbs);
        }
    }
}

// A peer that answers the server's close with a close of its own (as slirp does for the host's
// clients) leaves the server's end in TIME-WAIT. Its host may hand the same port to the next
// client at once: that connection is served, not left waiting until the TIME-WAIT ends.
struct RawPeer {
    struct tcp_pcb* pcb = nullptr;
    bool connected = false;
    bool closedByServer = false;
};
RawPeer g_peers[2];

err_t PeerReceived(void* arg, struct tcp_pcb* pcb, struct pbuf* p, err_t) {
    auto* peer = static_cast<RawPeer*>(arg);
    if (p == nullptr) {
        peer->closedByServer = true;
        return ERR_OK;
    }
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return ERR_OK;
}

err_t PeerConnected(void* arg, struct tcp_pcb*, err_t) {
    static_cast<RawPeer*>(arg)->connected = true;
    return ERR_OK;
}

// Under the core lock: a connection from port 4000 of the second instance to port 161.
void PeerConnect(RawPeer* peer) {
    peer->pcb = tcp_new();
    ip_set_option(peer->pcb, SOF_REUSEADDR);
    tcp_arg(peer->pcb, peer);
    tcp_recv(peer->pcb, PeerReceived);
    tcp_bind_netif(peer->pcb, net::NetifOf(&g_ips[1]));
    ip_addr_t server;
    ip_addr_set_ip4_u32(&server, lwip_htonl(kAddress[0]));
    ASSERT_EQ(tcp_bind(peer->pcb, IP4_ADDR_ANY, 4000), ERR_OK);
    ASSERT_EQ(tcp_connect(peer->pcb, &server, 161, PeerConnected), ERR_OK);
}

std::string g_second;
int g_timeWaitsBetween = -1;

// The server's ends in TIME-WAIT of connections from the peers' port (under the core lock);
// another case's ends may still wait beside them.
int PeerTimeWaits() {
    int n = 0;
    for (struct tcp_pcb* pcb = tcp_tw_pcbs; pcb != nullptr; pcb = pcb->next) {
        n += pcb->local_port == 161 && pcb->remote_port == 4000 ? 1 : 0;
    }
    return n;
}

TEST_F(TcpApiTest, APeerBackOnThePortOfAConnectionTheServerClosedIsServed) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    g_peers[0] = RawPeer{};
    g_peers[1] = RawPeer{};
    g_second.clear();
    g_timeWaitsBetween = -1;
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 1, nullptr);
        g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
        nx_tcp_socket_disconnect(&g_server, 4);  // the server ends the connection
        nx_tcp_server_socket_unaccept(&g_server);
        nx_tcp_server_socket_relisten(&g_ips[0], 161, &g_server);
        g_status[1] = nx_tcp_server_socket_accept(&g_server, 300);
        NX_PACKET* p = nullptr;
        if (nx_tcp_socket_receive(&g_server, &p, 100) == NX_SUCCESS) {
            g_second.assign(reinterpret_cast<char*>(p->nx_packet_prepend_ptr), p->nx_packet_length);
            nx_packet_release(p);
        }
    });
    Run(1, [](ULONG_PTR) {
        {
            net::CoreLock core;
            PeerConnect(&g_peers[0]);
        }
        tx_thread_sleep(20);
        {
            net::CoreLock core;
            if (g_peers[0].closedByServer) {
                tcp_close(g_peers[0].pcb);  // closes in turn, as slirp does
            }
        }
        tx_thread_sleep(10);
        {
            net::CoreLock core;
            g_timeWaitsBetween = PeerTimeWaits();
            PeerConnect(&g_peers[1]);
        }
        tx_thread_sleep(20);
        net::CoreLock core;
        if (g_peers[1].connected) {
            tcp_write(g_peers[1].pcb, "again", 5, TCP_WRITE_FLAG_COPY);
            tcp_output(g_peers[1].pcb);
        }
    });
    Step(100);
    EXPECT_EQ(g_status[0], NX_SUCCESS);
    EXPECT_TRUE(g_peers[0].closedByServer);
    EXPECT_EQ(g_timeWaitsBetween, 1) << "the server's end of the first connection";
    EXPECT_TRUE(g_peers[1].connected);
    EXPECT_EQ(g_status[1], NX_SUCCESS);
    EXPECT_EQ(g_second, "again");
    net::CoreLock core;
    EXPECT_EQ(PeerTimeWaits(), 0);
    if (g_peers[1].pcb != nullptr) {
        tcp_arg(g_peers[1].pcb, nullptr);
        tcp_recv(g_peers[1].pcb, nullptr);
        tcp_abort(g_peers[1].pcb);
    }
}

}  // namespace

// Connections wait in the queue while the one socket serves another; two of them leave before
// they are taken. One that said nothing before its close leaves the queue, so the next relisten
// takes a peer that is still there (kept, it would be served as a connection that never speaks,
// holding its server with nobody at the other end); one that sent first keeps its bytes and
// its close.
NX_TCP_SOCKET g_queued[4];
std::string g_taken[2];

TEST_F(TcpApiTest, AConnectionThatLeavesTheQueueWithoutAWordIsNotTakenLater) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    g_taken[0].clear();
    g_taken[1].clear();
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 3, nullptr);
        g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
        tx_thread_sleep(30);  // the others queue meanwhile
        for (int i = 0; i < 2; ++i) {
            nx_tcp_socket_disconnect(&g_server, 4);
            nx_tcp_server_socket_unaccept(&g_server);
            g_status[1 + i] = nx_tcp_server_socket_relisten(&g_ips[0], 161, &g_server);
            NX_PACKET* p = nullptr;
            g_status[3 + i] = nx_tcp_socket_receive(&g_server, &p, 10);
            if (p != nullptr) {
                g_taken[i].assign(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                                  p->nx_packet_length);
                nx_packet_release(p);
            }
            g_status[5 + i] = nx_tcp_socket_receive(&g_server, &p, 10);
        }
    });
    Run(1, [](ULONG_PTR) {
        for (NX_TCP_SOCKET& s : g_queued) {
            nx_tcp_socket_create(&g_ips[1], &s, "client", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_client_socket_bind(&s, NX_ANY_PORT, TX_NO_WAIT);
            nx_tcp_client_socket_connect(&s, kAddress[0], 161, 100);
        }
        // 0 is served; 1 leaves without a word; 2 sends, then leaves; 3 sends and stays.
        nx_tcp_socket_disconnect(&g_queued[1], 4);
        nx_tcp_socket_send(&g_queued[2], Packet(&g_ips[1], "late"), 100);
        nx_tcp_socket_disconnect(&g_queued[2], 4);
        nx_tcp_socket_send(&g_queued[3], Packet(&g_ips[1], "live"), 100);
    });
    Step(80);
    EXPECT_EQ(g_status[0], NX_SUCCESS);
    EXPECT_EQ(g_status[1], NX_CONNECTION_PENDING);
    EXPECT_EQ(g_taken[0], "late") << "the relisten took the connection that left without a word";
    EXPECT_EQ(g_status[5], NX_NOT_CONNECTED) << "the close behind the bytes is not seen";
    EXPECT_EQ(g_status[2], NX_CONNECTION_PENDING);
    EXPECT_EQ(g_taken[1], "live");
    EXPECT_EQ(g_status[6], NX_NO_PACKET);
}

void SleepUntil(ULONG tick) {
    const ULONG now = tx_time_get();
    if (tick > now) {
        tx_thread_sleep(tick - now);
    }
}

// Connections wait while the one socket serves another, first come first: each relisten takes
// the first come, unless the server named another. The queue's facts say what each brought.
NX_TCP_SOCKET g_waiting[5];
const char* const kBrought[4] = {"a batch of requests", "", "one", "two"};
std::string g_takenInTurn[4];
NX_TCP_WAITING g_facts[5];
UINT g_queueCount = 0;

TEST_F(TcpApiTest, TheQueueIsFirstComeUnlessTheServerNamesAnother) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 4, nullptr);
        nx_tcp_server_socket_accept(&g_server, 100);
        tx_thread_sleep(30);  // the others queue and send meanwhile
        g_status[4] = nx_tcp_server_socket_waiting(&g_ips[0], 161, &g_queueCount, g_facts, 5);
        for (int i = 0; i < 4; ++i) {
            if (i == 1) {
                // The third to come ("one") next.
                nx_tcp_server_socket_waiting_next(&g_ips[0], 161, g_facts[2].id);
            }
            nx_tcp_socket_disconnect(&g_server, 4);
            nx_tcp_server_socket_unaccept(&g_server);
            g_status[i] = nx_tcp_server_socket_relisten(&g_ips[0], 161, &g_server);
            g_takenInTurn[i].clear();
            NX_PACKET* p = nullptr;
            if (nx_tcp_socket_receive(&g_server, &p, 5) == NX_SUCCESS) {
                g_takenInTurn[i].assign(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                                        p->nx_packet_length);
                nx_packet_release(p);
            }
        }
    });
    Run(1, [](ULONG_PTR) {
        for (NX_TCP_SOCKET& s : g_waiting) {
            nx_tcp_socket_create(&g_ips[1], &s, "client", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_client_socket_bind(&s, NX_ANY_PORT, TX_NO_WAIT);
            nx_tcp_client_socket_connect(&s, kAddress[0], 161, 100);
        }
        for (int i = 0; i < 4; ++i) {
            if (*kBrought[i] != '\0') {
                nx_tcp_socket_send(&g_waiting[1 + i], Packet(&g_ips[1], kBrought[i]), 100);
            }
        }
    });
    Step(80);
    EXPECT_EQ(g_status[4], NX_SUCCESS);
    ASSERT_EQ(g_queueCount, 4u);
    for (UINT i = 0; i < g_queueCount; ++i) {
        SCOPED_TRACE(kBrought[i]);
        EXPECT_EQ(g_facts[i].octets, strlen(kBrought[i]));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_facts[i].head),
                              std::min<size_t>(8, g_facts[i].octets)),
                  std::string(kBrought[i]).substr(0, 8));
        EXPECT_GE(g_facts[i].waited, 25u);
        EXPECT_EQ(g_facts[i].brought != 0, g_facts[i].octets != 0);
        EXPECT_LE(g_facts[i].brought, g_facts[i].waited);
        EXPECT_EQ(g_facts[i].closed, 0u);
        EXPECT_NE(g_facts[i].id, 0u);
    }
    const std::string expected[4] = {"a batch of requests", "one", "", "two"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_status[i], NX_CONNECTION_PENDING) << i;
        EXPECT_EQ(g_takenInTurn[i], expected[i]) << "taken " << i + 1 << "th";
    }
}

// The port's server hears of its queue (with no socket): a connection that comes, its first
// octets, and a look it asked for when due. It resets a waiting connection by its id: the client
// meets a reset; the others wait on.
NX_TCP_SOCKET g_aged[3];
ULONG g_agedEnded[3];  // when each client's connection ended (0: it did not)
std::vector<ULONG> g_heard;

void OnAgedEnd(NX_TCP_SOCKET* socket) {
    g_agedEnded[socket - g_aged] = tx_time_get();
}

void OnQueue(NX_TCP_SOCKET* socket, UINT) {
    if (socket == nullptr) {
        g_heard.push_back(tx_time_get());
    }
}

TEST_F(TcpApiTest, TheServerLooksAtItsQueueAndResetsAWaitingConnection) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    std::fill(std::begin(g_agedEnded), std::end(g_agedEnded), 0);
    g_heard.clear();
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 4, &OnQueue);
        nx_tcp_server_socket_accept(&g_server, 100);
        SleepUntil(200);
        g_status[0] = nx_tcp_server_socket_waiting_look(&g_ips[0], 161, 50);
        g_status[1] = nx_tcp_server_socket_waiting_look(&g_ips[0], 161, TX_WAIT_FOREVER);
        g_status[2] = nx_tcp_server_socket_waiting_look(&g_ips[0], 161, 100);
        SleepUntil(400);
        UINT count = 0;
        NX_TCP_WAITING facts[3];
        nx_tcp_server_socket_waiting(&g_ips[0], 161, &count, facts, 3);
        g_status[3] = nx_tcp_server_socket_waiting_reset(&g_ips[0], 161, facts[1].id);
        g_status[4] = nx_tcp_server_socket_waiting_reset(&g_ips[0], 161, facts[1].id);
        nx_tcp_server_socket_waiting(&g_ips[0], 161, &g_queueCount, nullptr, 0);
    });
    Run(1, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[1], &g_clients[0], "served", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_client_socket_bind(&g_clients[0], NX_ANY_PORT, TX_NO_WAIT);
        nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], 161, 100);
        for (int i = 0; i < 3; ++i) {
            SleepUntil(10 + 40 * ULONG(i));
            nx_tcp_socket_create(&g_ips[1], &g_aged[i], "client", 0, 0, 128, 1000, nullptr,
                                 &OnAgedEnd);
            nx_tcp_client_socket_bind(&g_aged[i], NX_ANY_PORT, TX_NO_WAIT);
            nx_tcp_client_socket_connect(&g_aged[i], kAddress[0], 161, 100);
        }
        SleepUntil(100);
        nx_tcp_socket_send(&g_aged[1], Packet(&g_ips[1], "a request"), 100);
    });
    Step(600);
    EXPECT_EQ(g_status[0], NX_SUCCESS);
    EXPECT_EQ(g_status[2], NX_SUCCESS);
    EXPECT_EQ(g_status[3], NX_SUCCESS);
    EXPECT_EQ(g_status[4], NX_ENTRY_NOT_FOUND) << "reset twice";
    EXPECT_EQ(g_queueCount, 2u);
    // Three came, one brought octets, and the last look asked for came once, in time.
    ASSERT_EQ(g_heard.size(), 5u);
    EXPECT_GE(g_heard[3], 100u);
    EXPECT_LE(g_heard[3], 105u) << "the first octets heard late";
    EXPECT_GE(g_heard[4], 300u);
    EXPECT_LE(g_heard[4], 305u) << "the look came late";
    EXPECT_GE(g_agedEnded[1], 400u);
    EXPECT_LE(g_agedEnded[1], 405u) << "the reset reached the client late";
    EXPECT_EQ(g_aged[1].nx_tcp_socket_state, NX_TCP_CLOSED) << "not a reset";
    EXPECT_EQ(g_agedEnded[0], 0u);
    EXPECT_EQ(g_agedEnded[2], 0u);
    EndCase(161);
}

// lwIP's own TCP timer reaches the sweep of closing connections (it rides on its slow timer,
// which it calls every second time).
TEST(TcpTimer, LwipsTimerRunsTheSweepOfClosingConnections) {
    net::CoreLock core;
    const uint64_t before = net::ClosingSweeps();
    tcp_tmr();
    tcp_tmr();
    EXPECT_EQ(net::ClosingSweeps(), before + 1);
}

// On the stepped clock lwIP's own thread leaves its TCP timer alone: only the steps run it.
TEST(TcpTimer, OnTheSteppedClockOnlyTheStepsRunLwipsTcpTimer) {
    net::StepTcpTimer(true);
    const uint64_t before = net::ClosingSweeps();
    ASSERT_EQ(tcpip_callback(
                  [](void*) {
                      tcp_tmr();
                      tcp_tmr();
                  },
                  nullptr),
              ERR_OK);
    net::WaitForStackThread();
    EXPECT_EQ(net::ClosingSweeps(), before) << "lwIP's thread ran the timer";
    net::RunTcpTimer();
    net::RunTcpTimer();
    EXPECT_EQ(net::ClosingSweeps(), before + 1);
    net::StepTcpTimer(false);
}

// A connection the stack took for the listening socket and whose peer reset it before the server
// accepted it leaves the socket listening, as if it had never come: a look without waiting finds
// nothing yet, a connection that waited in the port's queue meanwhile is taken at once, and one
// that comes later is taken by an accept that waits for it.
NX_TCP_SOCKET g_peersOfReset[5];
std::string g_takenAfterReset[2];

// Ends a client's connection to the server's port 161 with a reset.
void ResetClient(NX_TCP_SOCKET* client) {
    nx_tcp_socket_reset(client);
}

TEST_F(TcpApiTest, AConnectionResetBeforeTheAcceptLeavesTheSocketListening) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    for (std::string& taken : g_takenAfterReset) {
        taken.clear();
    }
    Run(0, [](ULONG_PTR) {
        const auto take = [](std::string* into) {
            NX_PACKET* p = nullptr;
            if (nx_tcp_socket_receive(&g_server, &p, 10) == NX_SUCCESS) {
                into->assign(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                             p->nx_packet_length);
                nx_packet_release(p);
            }
        };
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 2, nullptr);
        SleepUntil(20);
        g_status[0] = nx_tcp_server_socket_accept(&g_server, TX_NO_WAIT);
        g_status[1] = g_server.nx_tcp_socket_state;
        SleepUntil(40);
        g_status[2] = nx_tcp_server_socket_accept(&g_server, TX_NO_WAIT);
        take(&g_takenAfterReset[0]);
        nx_tcp_socket_disconnect(&g_server, 4);
        nx_tcp_server_socket_unaccept(&g_server);
        g_status[3] = nx_tcp_server_socket_relisten(&g_ips[0], 161, &g_server);
        SleepUntil(60);
        g_status[4] = nx_tcp_server_socket_accept(&g_server, 100);
        take(&g_takenAfterReset[1]);
    });
    Run(1, [](ULONG_PTR) {
        for (NX_TCP_SOCKET& s : g_peersOfReset) {
            nx_tcp_socket_create(&g_ips[1], &s, "client", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_client_socket_bind(&s, NX_ANY_PORT, TX_NO_WAIT);
        }
        const auto connect = [](int i, const char* text) {
            nx_tcp_client_socket_connect(&g_peersOfReset[i], kAddress[0], 161, 100);
            if (text != nullptr) {
                nx_tcp_socket_send(&g_peersOfReset[i], Packet(&g_ips[1], text), 100);
            }
        };
        // Before the first look: one comes, sends and resets.
        connect(0, "abc\r\n");
        tx_thread_sleep(1);
        ResetClient(&g_peersOfReset[0]);
        // Before the second: one is taken for the socket, one waits behind it; the first resets.
        SleepUntil(25);
        connect(1, nullptr);
        connect(2, "queued");
        tx_thread_sleep(1);
        ResetClient(&g_peersOfReset[1]);
        // Before the accept that waits: one resets; the next comes while it waits.
        SleepUntil(45);
        connect(3, nullptr);
        tx_thread_sleep(1);
        ResetClient(&g_peersOfReset[3]);
        SleepUntil(70);
        connect(4, "next");
    });
    Step(100);
    EXPECT_EQ(g_status[0], NX_NOT_CONNECTED) << "nothing to take yet";
    EXPECT_EQ(g_status[1], NX_TCP_LISTEN_STATE);
    EXPECT_EQ(g_status[2], NX_SUCCESS);
    EXPECT_EQ(g_takenAfterReset[0], "queued") << "the connection that waited in the queue";
    EXPECT_EQ(g_status[3], NX_SUCCESS);
    EXPECT_EQ(g_status[4], NX_SUCCESS);
    EXPECT_EQ(g_takenAfterReset[1], "next");
}

// A connection whose receive window is shut (its server reads nothing) takes a bare ACK in
// sequence without an answer, as TCP does; a segment past the shut window is still answered
// with an ACK. (Answering the first, with a peer that answers the second, the two ends would
// ACK each other without end.)
struct ShutConnection {
    u16_t localPort = 0;
    u16_t remotePort = 0;
    u32_t rcvNxt = 0;
    u32_t sndNxt = 0;
    tcpwnd_size_t rcvWnd = 1;
    bool quiet = false;  // nothing unsent or unacknowledged on either end
};

// Under the core lock: the server's connection on port 161 and whether both ends are quiet.
ShutConnection FindShutConnection() {
    ShutConnection c;
    bool clientQuiet = false;
    for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
        if (pcb->state != ESTABLISHED) {
            continue;
        }
        const bool quiet = pcb->unsent == nullptr && pcb->unacked == nullptr &&
                           !(pcb->flags & (TF_ACK_DELAY | TF_ACK_NOW));
        if (pcb->local_port == 161) {
            c.localPort = pcb->local_port;
            c.remotePort = pcb->remote_port;
            c.rcvNxt = pcb->rcv_nxt;
            c.sndNxt = pcb->snd_nxt;
            c.rcvWnd = pcb->rcv_wnd;
            c.quiet = quiet;
        } else if (pcb->remote_port == 161) {
            clientQuiet = quiet;
        }
    }
    c.quiet = c.quiet && clientQuiet;
    return c;
}

uint16_t Sum16(const uint8_t* data, size_t length, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    }
    if (length % 2 != 0) {
        sum += uint32_t(data[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(~sum);
}

// A bare ACK from the client to the server's connection, with the given sequence number.
std::vector<uint8_t> BareAck(const ShutConnection& c, u32_t sequence) {
    std::vector<uint8_t> packet(40, 0);
    uint8_t* ip = packet.data();
    uint8_t* tcp = ip + 20;
    auto put16 = [](uint8_t* at, uint32_t v) {
        at[0] = uint8_t(v >> 8);
        at[1] = uint8_t(v);
    };
    auto put32 = [&](uint8_t* at, uint32_t v) {
        put16(at, v >> 16);
        put16(at + 2, v);
    };
    ip[0] = 0x45;
    put16(ip + 2, 40);
    ip[8] = 64;
    ip[9] = 6;
    put32(ip + 12, kAddress[1]);
    put32(ip + 16, kAddress[0]);
    put16(ip + 10, Sum16(ip, 20));
    put16(tcp, c.remotePort);
    put16(tcp + 2, c.localPort);
    put32(tcp + 4, sequence);
    put32(tcp + 8, c.sndNxt);
    tcp[12] = 0x50;
    tcp[13] = 0x10;  // ACK
    put16(tcp + 14, 0x4000);
    uint8_t pseudo[12];
    std::memcpy(pseudo, ip + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 6;
    put16(pseudo + 10, 20);
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof pseudo; i += 2) {
        sum += uint32_t(pseudo[i] << 8 | pseudo[i + 1]);
    }
    put16(tcp + 16, Sum16(tcp, 20, sum));
    return packet;
}

std::vector<uint8_t> g_injected;

void Inject(ULONG_PTR) {
    NX_PACKET* p = nullptr;
    if (nx_packet_allocate(&g_pools[0], &p, NX_RECEIVE_PACKET, TX_NO_WAIT) == NX_SUCCESS) {
        nx_packet_data_append(p, g_injected.data(), ULONG(g_injected.size()), nullptr, TX_NO_WAIT);
        _nx_ip_driver_deferred_receive(&g_ips[0], p);
    }
}

TEST_F(TcpApiTest, AWindowShutByAProbeTakesABareAckWithoutAnAnswer) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 161, &g_server, 1, nullptr);
        g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
        // ...and never reads.
    });
    // The client fills the server's window to the octet: nothing is left to send, so neither
    // end probes the other.
    Run(1, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[1], &g_clients[0], "client", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_client_socket_bind(&g_clients[0], NX_ANY_PORT, TX_NO_WAIT);
        g_status[1] = nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], 161, 100);
        // Windows are announced in units of two octets: the last one goes by a window probe.
        for (size_t left = TCP_WND; left > 0;) {
            const size_t n = left == 1 ? 1 : std::min<size_t>(left - 1, 1400);
            if (nx_tcp_socket_send(&g_clients[0], Packet(&g_ips[1], std::string(n, 'x')), 100) !=
                NX_SUCCESS) {
                break;
            }
            left -= n;
        }
    });
    // lwIP's timers run here, on the stepped clock: delayed ACKs and the window probe.
    ShutConnection c;
    for (int i = 0; i < 100 && !(c.rcvWnd == 0 && c.quiet); ++i) {
        Step(10);
        net::CoreLock core;
        tcp_fasttmr();
        tcp_slowtmr();
        c = FindShutConnection();
    }
    ASSERT_EQ(g_status[0], NX_SUCCESS);
    ASSERT_EQ(g_status[1], NX_SUCCESS);
    ASSERT_EQ(c.rcvWnd, 0u) << "the server's window never shut";
    ASSERT_TRUE(c.quiet);

    const struct {
        const char* what;
        u32_t sequence;
        unsigned answers;
    } cases[] = {
        {"a bare ACK in sequence", c.rcvNxt, 0},
        {"a bare ACK past the shut window", c.rcvNxt + 1, 1},
    };
    for (const auto& t : cases) {
        const unsigned before = net_test::g_framesSent[0];
        g_injected = BareAck(c, t.sequence);
        Run(2, Inject);
        Step(5);
        EXPECT_EQ(net_test::g_framesSent[0] - before, t.answers) << t.what;
        tx_thread_terminate(&threads_[2]);
        tx_thread_delete(&threads_[2]);
    }
    net::CoreLock core;
    EXPECT_EQ(FindShutConnection().rcvWnd, 0u) << "the window was left open";
}

int g_windowNotified;

void OnWindow(NX_TCP_SOCKET*) {
    ++g_windowNotified;
}

// Sends a block without waiting; the status.
UINT SendBlock(NX_TCP_SOCKET* socket) {
    NX_PACKET* p = Packet(socket->nx_tcp_socket_ip_ptr, std::string(1000, 'b'));
    const UINT status = nx_tcp_socket_send(socket, p, TX_NO_WAIT);
    if (status != NX_SUCCESS) {
        nx_packet_release(p);
    }
    return status;
}

// The test's client socket connected to the server's port; the connect's status.
UINT ConnectClient(UINT port, NX_TCP_CALLBACK onDisconnect = nullptr) {
    nx_tcp_socket_create(&g_ips[1], &g_clients[0], "client", 0, 0, 128, 1000, nullptr,
                         onDisconnect);
    nx_tcp_client_socket_bind(&g_clients[0], NX_ANY_PORT, TX_NO_WAIT);
    return nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], port, 100);
}

// Sends blocks without waiting until five ticks in a row take none (the peer's window and the
// send buffer are full), or `most` have gone; the blocks sent.
uint64_t FillWindow(NX_TCP_SOCKET* socket, uint64_t most = UINT64_MAX) {
    uint64_t sent = 0;
    for (int refused = 0; refused < 5 && sent < most;) {
        if (SendBlock(socket) == NX_SUCCESS) {
            ++sent;
            refused = 0;
        } else {
            ++refused;
            tx_thread_sleep(1);
        }
    }
    return sent;
}

// A sender that never waits: once the peer's window and the send buffer are full a send is
// refused at once, and the window notify tells when the peer has taken data, so there is room
// again.
TEST_F(TcpApiTest, TheWindowNotifyTellsWhenThePeerHasTakenData) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    g_windowNotified = 0;
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        g_status[0] = nx_tcp_socket_window_update_notify_set(&g_server, &OnWindow);
        nx_tcp_server_socket_listen(&g_ips[0], 23, &g_server, 1, nullptr);
        nx_tcp_server_socket_accept(&g_server, 100);
        FillWindow(&g_server);
        g_status[1] = SendBlock(&g_server);
        tx_thread_sleep(120);  // the peer reads meanwhile
        g_status[2] = SendBlock(&g_server);
    });
    Run(1, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[1], &g_clients[0], "client", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_client_socket_bind(&g_clients[0], NX_ANY_PORT, TX_NO_WAIT);
        nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], 23, 100);
        tx_thread_sleep(80);  // takes nothing meanwhile
        NX_PACKET* p = nullptr;
        while (nx_tcp_socket_receive(&g_clients[0], &p, 5) == NX_SUCCESS) {
            nx_packet_release(p);
        }
    });
    Step(50);
    EXPECT_EQ(g_status[0], NX_SUCCESS);
    EXPECT_EQ(g_status[1], NX_WINDOW_OVERFLOW) << "a full window refuses a send at once";
    const int stalled = g_windowNotified;
    Step(20);
    EXPECT_EQ(g_windowNotified, stalled) << "no notify while the peer takes nothing";
    Step(100);
    EXPECT_GT(g_windowNotified, stalled) << "the peer took data";
    EXPECT_EQ(g_status[2], NX_SUCCESS) << "room again";
}

// What the peer acknowledged and still holds unread, as its window says, waits for its client:
// the pace counts the wait from the acknowledgement, and the window's opening as the client reads.
TEST_F(TcpApiTest, ThePaceSeesWhatThePeerHoldsUnreadByItsWindow) {
    std::fill(std::begin(g_status), std::end(g_status), 0xFF);
    Run(0, [](ULONG_PTR) {
        nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
        nx_tcp_server_socket_listen(&g_ips[0], 23, &g_server, 1, nullptr);
        nx_tcp_server_socket_accept(&g_server, 100);
        for (int i = 0; i < 8; ++i) {
            g_status[i] = SendBlock(&g_server);
        }
    });
    Run(1, [](ULONG_PTR) {
        ConnectClient(23);
        tx_thread_sleep(200);  // takes nothing meanwhile
        NX_PACKET* p = nullptr;
        while (nx_tcp_socket_receive(&g_clients[0], &p, 5) == NX_SUCCESS) {
            nx_packet_release(p);
        }
    });
    const auto pace = [] {
        net::ConnectionPace got;
        EXPECT_EQ(nx_tcp_socket_pace_get(&g_server, &got), NX_SUCCESS);
        return got;
    };
    Step(100);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(g_status[i], NX_SUCCESS);
    }
    net::ConnectionPace held = pace();
    EXPECT_EQ(held.Outstanding(), 0u) << "every octet acknowledged";
    EXPECT_GE(held.PeerHolds(), 8000u);  // (lwIP's scaled window counts in pairs of octets)
    EXPECT_LE(held.PeerHolds(), 8001u);
    EXPECT_TRUE(held.Waits());
    EXPECT_GE(held.SinceProgress(tx_time_get()), 80u) << "waiting since its acknowledgement";
    Step(150);
    // Its client read everything; lwIP's peer opens its window only by whole steps, and the
    // opening is progress.
    held = pace();
    EXPECT_LE(held.PeerHolds(), 8000u - 4096u);
    EXPECT_LE(held.SinceProgress(tx_time_get()), 60u) << "no progress as the client read";
}

namespace {

// Under the core lock: the connection whose local port is `port`, or null.
struct tcp_pcb* Established(u16_t port) {
    for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
        if (pcb->local_port == port && pcb->state == ESTABLISHED) {
            return pcb;
        }
    }
    return nullptr;
}

// A server that ends a connection at a shut window resets it (its client has taken nothing for
// the stall time, or requests it sent went unread, as when a connection gives its slot up before
// the stall time), and the client is told, whether it dropped the last probe of its shut window
// or kept it: a probe takes the server's next sequence number past the last one the client
// acknowledged. A client that dropped it then does as slirp at a shut window: it takes nothing
// past the last octet it took, a probe or a reset there included (which would leave its end
// open for ever).
bool PastAShutWindow(int from, const uint8_t* packet, ULONG length) {
    if (from != 0 || length < 40 || packet[9] != 6) {
        return false;
    }
    const size_t ipHeader = size_t(packet[0] & 0x0F) * 4;
    const uint8_t* tcp = packet + ipHeader;
    const uint32_t sequence =
        uint32_t(tcp[4]) << 24 | uint32_t(tcp[5]) << 16 | uint32_t(tcp[6]) << 8 | uint32_t(tcp[7]);
    const size_t octets = size_t(packet[2] << 8 | packet[3]) - ipHeader - size_t(tcp[12] >> 4) * 4;
    net::CoreLock core;
    const struct tcp_pcb* client = Established(u16_t(g_clients[0].nx_tcp_socket_port));
    if (client == nullptr) {
        return false;
    }
    return (tcp[13] & 0x04) != 0 ? sequence != client->rcv_nxt
                                 : octets != 0 && sequence + uint32_t(octets) != client->rcv_nxt;
}

struct ShutWindowEnd {
    const char* name;
    bool dropped;      // the client dropped the last probe
    bool unread;       // the client sent a request the server never read
    ULONG quietTicks;  // the client takes nothing this long before the server ends it
};
const ShutWindowEnd* g_shutWindowEnd = nullptr;

TEST_F(TcpApiTest, AConnectionEndedAtAShutWindowReachesThePeerAsAReset) {
    struct NoneLost {
        ~NoneLost() { net_test::g_dropFrame = nullptr; }
    } noneLost;
    const ShutWindowEnd cases[] = {
        {"stalled, the client dropped the probe", true, false, net::kCloseStallTicks},
        {"stalled, the client kept the probe", false, false, net::kCloseStallTicks},
        {"requests unread, the client dropped the probe", true, true, 0},
        {"requests unread, the client kept the probe", false, true, 0},
    };
    for (const ShutWindowEnd& c : cases) {
        SCOPED_TRACE(c.name);
        g_shutWindowEnd = &c;
        std::fill(std::begin(g_status), std::end(g_status), 0xFF);
        g_log.events.clear();
        Run(0, [](ULONG_PTR) {
            nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_server_socket_listen(&g_ips[0], 162, &g_server, 1, nullptr);
            g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
            FillWindow(&g_server);
        });
        Run(1, [](ULONG_PTR) {
            g_status[1] = ConnectClient(162, &OnDisconnect);
            if (g_shutWindowEnd->unread) {
                nx_tcp_socket_send(&g_clients[0], Packet(&g_ips[1], "request"), 100);
            }
            // ...and never reads.
        });
        // lwIP's timers run here, on the stepped clock: the probes of the shut window. The
        // first fills the window's last octet; a later one finds it shut.
        bool ready = false;
        for (int i = 0; i < 400 && !ready; ++i) {
            Step(10);
            net::CoreLock core;
            tcp_fasttmr();
            tcp_slowtmr();
            const struct tcp_pcb* server = Established(162);
            const struct tcp_pcb* client =
                g_status[1] == NX_SUCCESS ? Established(g_clients[0].nx_tcp_socket_port) : nullptr;
            ready = server != nullptr && client != nullptr && server->snd_wnd == 0 &&
                    server->snd_nxt != server->lastack &&
                    client->rcv_nxt == (c.dropped ? server->lastack : server->snd_nxt) &&
                    (server->rcv_wnd != TCP_WND_MAX(server)) == c.unread;
            if (ready && c.dropped) {
                net_test::g_dropFrame = &PastAShutWindow;
            }
        }
        ASSERT_EQ(g_status[0], NX_SUCCESS);
        ASSERT_EQ(g_status[1], NX_SUCCESS);
        ASSERT_TRUE(ready) << "no such probe";
        Step(c.quietTicks);
        Run(2, [](ULONG_PTR) { g_status[2] = nx_tcp_socket_disconnect(&g_server, 4); });
        Step(20);
        net_test::g_dropFrame = nullptr;
        EXPECT_EQ(g_status[2], NX_SUCCESS);
        EXPECT_EQ(g_clients[0].nx_tcp_socket_state, NX_TCP_CLOSED) << "the client was not told";
        EXPECT_EQ(std::count(g_log.events.begin(), g_log.events.end(), "disconnect"), 1);
        EndCase(162);
    }
}

// How a connection the server closes ends, by its client's pace: the server fills the client's
// window and closes at once. A client that has been reading gets the whole tail and then the
// close, though the window was shut when the server closed; one that has taken nothing for the
// stall time is reset at the close; one that stops reading after the close is reset once it has
// taken nothing for the stall time.
struct CloseCase {
    const char* name;
    ULONG quietBeforeClose;  // ticks the client reads nothing before the server closes
    bool readsAfterClose;    // it reads everything (a block every few ticks)
    bool reset;              // its connection ends with a reset
};
const CloseCase* g_closeCase = nullptr;
uint64_t g_sentBlocks = 0;
size_t g_clientRead = 0;

TEST_F(TcpApiTest, AClosedConnectionEndsInOrderForAReaderAndWithAResetForAStalledClient) {
    const CloseCase cases[] = {
        {"a reader, window shut at the close: the tail, then the close", 0, true, false},
        {"a client that took nothing for the stall time: reset at the close", net::kCloseStallTicks,
         false, true},
        {"a client that stops after the close: reset after the stall time", 0, false, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_closeCase = &c;
        std::fill(std::begin(g_status), std::end(g_status), 0xFF);
        g_sentBlocks = 0;
        g_clientRead = 0;
        Run(0, [](ULONG_PTR) {
            nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_server_socket_listen(&g_ips[0], 163, &g_server, 1, nullptr);
            g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
            g_sentBlocks = FillWindow(&g_server);
            tx_thread_sleep(g_closeCase->quietBeforeClose);
            g_status[2] = nx_tcp_socket_disconnect(&g_server, 4);
            nx_tcp_server_socket_unaccept(&g_server);
        });
        Run(1, [](ULONG_PTR) {
            g_status[1] = ConnectClient(163);
            // It reads nothing until the server has closed (the window shuts)...
            while (g_status[2] == 0xFF) {
                tx_thread_sleep(1);
            }
            // ...then a block every few ticks, or a block and no more.
            NX_PACKET* p = nullptr;
            UINT status = NX_SUCCESS;
            while ((status = nx_tcp_socket_receive(&g_clients[0], &p, 100)) == NX_SUCCESS) {
                g_clientRead += p->nx_packet_length;
                nx_packet_release(p);
                if (!g_closeCase->readsAfterClose) {
                    tx_thread_sleep(TX_WAIT_FOREVER);
                }
                tx_thread_sleep(3);
            }
            g_status[3] = status;
        });
        // lwIP's timers are driven here, on the stepped clock, and with them the sweep of closing
        // connections.
        const ULONG limit = 2 * net::kCloseStallTicks + 2000;
        for (ULONG t = 0;
             t < limit && g_status[3] == 0xFF &&
             !(g_clients[0].nx_tcp_socket_state == NX_TCP_CLOSED && g_status[2] != 0xFF);
             t += 10) {
            Step(10);
            {
                net::CoreLock core;
                tcp_fasttmr();
                tcp_slowtmr();
            }
        }
        ASSERT_EQ(g_status[0], NX_SUCCESS);
        ASSERT_EQ(g_status[1], NX_SUCCESS);
        EXPECT_EQ(g_status[2], NX_SUCCESS);
        if (c.reset) {
            EXPECT_EQ(g_clients[0].nx_tcp_socket_state, NX_TCP_CLOSED) << "no reset";
            EXPECT_LT(g_clientRead, g_sentBlocks * 1000);
        } else {
            EXPECT_EQ(g_status[3], NX_NOT_CONNECTED) << "the close did not come";
            EXPECT_EQ(g_clientRead, g_sentBlocks * 1000) << "the tail was lost";
            EXPECT_EQ(g_clients[0].nx_tcp_socket_state, NX_TCP_CLOSE_WAIT)
                << "not an orderly close";
        }
        EndCase(163);
    }
}

// How a connection ends after its client's close. The client sends a request and closes its
// side; the server reads it, answers and ends the connection at once. A client that takes its
// answers gets every one and only then the end, whether its stack had them all when the server
// ended or the window was shut, and however late within the stall time it begins; one whose
// stack holds every answer meets the end behind them, read or not; one whose window stays shut
// (it takes nothing, or stops) is reset once it has taken nothing for the stall time, never
// before, and never meets an orderly end after answers were dropped.
struct HalfCloseCase {
    const char* name;
    uint64_t blocks;    // answers of 1000 octets (kAll: until the window shuts)
    ULONG readAfter;    // ticks after the server's end before the client reads (kNever: never)
    uint64_t readUpTo;  // the client stops after this many octets
    enum End { kEverythingThenEnd, kEndBehindAll, kResetAfterStall } end;
};
constexpr ULONG kNever = TX_WAIT_FOREVER;
constexpr uint64_t kAll = UINT64_MAX;
constexpr UINT kHalfClosePort = 164;
const HalfCloseCase* g_halfClose = nullptr;
uint64_t g_answered = 0;
ULONG g_answeredAt = 0;  // when the answers began to wait for the client
ULONG g_lastTake = 0;

// The client closes its sending side (the socket API has no call for it).
void ShutClientSending(const NX_TCP_SOCKET& client) {
    net::CoreLock core;
    for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
        if (pcb->local_port == client.nx_tcp_socket_port && pcb->remote_port == kHalfClosePort) {
            tcp_shutdown(pcb, 0, 1);
            return;
        }
    }
}

TEST_F(TcpApiTest, AClientThatClosedItsSideGetsEveryAnswerOrAResetAfterTheStallTime) {
    using End = HalfCloseCase::End;
    const HalfCloseCase cases[] = {
        {"answers in flight, the client reading", 8, 0, kAll, End::kEverythingThenEnd},
        {"the window shut, the client reading", kAll, 0, kAll, End::kEverythingThenEnd},
        {"the client reading late, within the stall time", kAll, net::kCloseStallTicks - 300, kAll,
         End::kEverythingThenEnd},
        {"its stack holding every answer, the client taking none", 8, kNever, 0,
         End::kEndBehindAll},
        {"the window shut, the client taking nothing", kAll, kNever, 0, End::kResetAfterStall},
        {"the window shut, the client stopping after a part", kAll, 0, 3000, End::kResetAfterStall},
    };
    for (const HalfCloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_halfClose = &c;
        std::fill(std::begin(g_status), std::end(g_status), 0xFF);
        g_answered = 0;
        g_clientRead = 0;
        g_answeredAt = 0;
        g_lastTake = 0;
        Run(0, [](ULONG_PTR) {
            nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 1000, nullptr, nullptr);
            nx_tcp_server_socket_listen(&g_ips[0], kHalfClosePort, &g_server, 1, nullptr);
            g_status[0] = nx_tcp_server_socket_accept(&g_server, 100);
            NX_PACKET* p = nullptr;
            UINT status = NX_SUCCESS;
            while ((status = nx_tcp_socket_receive(&g_server, &p, 100)) == NX_SUCCESS) {
                nx_packet_release(p);
            }
            g_status[1] = status;  // the client's close
            g_answeredAt = tx_time_get();
            g_answered = 1000 * FillWindow(&g_server, g_halfClose->blocks);
            g_status[2] = nx_tcp_socket_disconnect(&g_server, 4);
            nx_tcp_server_socket_unaccept(&g_server);
        });
        Run(1, [](ULONG_PTR) {
            g_status[3] = ConnectClient(kHalfClosePort);
            nx_tcp_socket_send(&g_clients[0], Packet(&g_ips[1], "request"), 100);
            ShutClientSending(g_clients[0]);
            while (g_status[2] == 0xFF) {
                tx_thread_sleep(1);
            }
            if (g_halfClose->readAfter != 0) {
                tx_thread_sleep(g_halfClose->readAfter);
            }
            NX_PACKET* p = nullptr;
            UINT status = NX_SUCCESS;
            while ((status = nx_tcp_socket_receive(&g_clients[0], &p, 100)) == NX_SUCCESS ||
                   status == NX_NO_PACKET) {
                if (status != NX_SUCCESS) {
                    continue;
                }
                g_clientRead += p->nx_packet_length;
                nx_packet_release(p);
                g_lastTake = tx_time_get();
                if (g_clientRead >= g_halfClose->readUpTo) {
                    tx_thread_sleep(TX_WAIT_FOREVER);
                }
                tx_thread_sleep(3);
            }
            g_status[4] = status;
        });
        // lwIP's timers, and with them the watch of closing connections, on the stepped clock,
        // until the end the case expects has come (an orderly end where a reset was due never
        // does).
        const auto ended = [&c] {
            const UINT state = g_clients[0].nx_tcp_socket_state;
            switch (c.end) {
                case End::kEverythingThenEnd:
                    return g_status[4] != 0xFF;
                case End::kEndBehindAll:
                    return g_status[2] != 0xFF && state == NX_TCP_CLOSE_WAIT;
                case End::kResetAfterStall:
                    return g_status[2] != 0xFF && state == NX_TCP_CLOSED;
            }
            return true;
        };
        // (At their own periods: lwIP ends a connection whose peer has said nothing for its
        // LAST-ACK time, counted in slow timer ticks.)
        // The reset is due the stall time after the client's last read, or after the answers
        // began to wait: octets the server's probes put into the last of a shut window later are
        // no read.
        const ULONG limit = 2 * net::kCloseStallTicks + 2000;
        for (ULONG t = 0; t < limit && !ended(); t += 25) {
            Step(25);
            net::CoreLock core;
            tcp_fasttmr();
            if (t % 50 == 0) {
                tcp_slowtmr();
            }
        }
        const ULONG endedAt = ULONG(kernel::TickCount());
        ASSERT_TRUE(ended()) << "the end did not come";
        ASSERT_EQ(g_status[0], NX_SUCCESS);
        ASSERT_EQ(g_status[3], NX_SUCCESS);
        EXPECT_EQ(g_status[1], NX_NOT_CONNECTED) << "the server did not see the client's close";
        EXPECT_EQ(g_status[2], NX_SUCCESS);
        switch (c.end) {
            case End::kEverythingThenEnd:
                EXPECT_EQ(g_clientRead, g_answered) << "answers were dropped";
                EXPECT_EQ(g_status[4], NX_NOT_CONNECTED);
                break;
            case End::kEndBehindAll:
                break;
            case End::kResetAfterStall: {
                EXPECT_LT(g_clientRead, g_answered);
                EXPECT_GE(endedAt - std::max(g_answeredAt, g_lastTake), net::kCloseStallTicks)
                    << "reset before the stall time";
                EXPECT_LE(endedAt - std::max(g_answeredAt, g_lastTake), net::kCloseStallTicks + 150)
                    << "reset long after the stall time";
                break;
            }
        }
        EndCase(kHalfClosePort);
    }
}

// An instance whose creation the kernel refuses (no kernel here; a boot being torn down
// inside) is not left listed for the end of the boot, which drops what is listed.
TEST(IpCreate, ARefusedCreationLeavesNothingForTheEndOfTheBoot) {
    NX_PACKET_POOL pool{};
    NX_IP ip{};
    static char stack[4096];
    auto driver = [](NX_IP_DRIVER*) {};
    EXPECT_EQ(nx_ip_create(&ip, const_cast<CHAR*>("refused"), 0x0A000001, 0xFFFFFF00, &pool, driver,
                           stack, sizeof stack, 1),
              NX_NOT_SUCCESSFUL);
    net::EndOfBoot();  // reads every instance listed (a freed one under the sanitizers' eyes)
}

}  // namespace

}  // namespace
}  // namespace tcp_api_test
