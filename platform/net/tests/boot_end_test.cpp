// What a boot leaves in lwIP when it ends must never reach back into what the end freed:
// - an instance that goes (the end of its boot, or nx_ip_delete) while a datagram it sent to
//   itself still waits in its interface's loopback queue for lwIP's thread: that thread is held
//   while the instance goes, and the poll it then runs must find nothing of the instance freed;
// - a boot ended, as a watchdog ends it, at any tick of connections coming, waiting in the port's
//   queue, read or reset from the queue, reset by their clients, and closed behind answers still
//   on their way: lwIP's timers then run over what is left while the next boot serves the port.
// The sanitizers' builds see a read of freed memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/net/ip_instance.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tcp_closing.h"
#include "platform/net/tests/two_instance_wire.h"

extern "C" {
#include "lwip/netif.h"
#include "lwip/opt.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcpip.h"
}

// Under AddressSanitizer freed memory is filled: lwIP, built without the sanitizer, then meets a
// freed interface as garbage instead of as the record it was.
extern "C" const char* __asan_default_options() {
    return "max_free_fill_size=4096";
}

namespace boot_end_test {
namespace {

using net_test::g_ips;
using net_test::kAddress;

// lwIP's thread held in a callback of its own, without the core lock, until let go: what is
// posted to it meanwhile waits.
class HeldStack {
public:
    HeldStack() {
        net::StartStack();
        EXPECT_EQ(tcpip_callback(&Hold, this), ERR_OK);
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    ~HeldStack() { Release(); }
    void Release() {
        std::lock_guard<std::mutex> guard(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    static void Hold(void* arg) {
        auto* self = static_cast<HeldStack*>(arg);
        UNLOCK_TCPIP_CORE();
        {
            std::unique_lock<std::mutex> lock(self->m_);
            self->held_ = true;
            self->cv_.notify_all();
            self->cv_.wait(lock, [self] { return self->released_; });
        }
        LOCK_TCPIP_CORE();
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool released_ = false;
};

bool Listed(const struct netif* wanted) {
    net::CoreLock core;
    for (const struct netif* nif = netif_list; nif != nullptr; nif = nif->next) {
        if (nif == wanted) {
            return true;
        }
    }
    return false;
}

NX_UDP_SOCKET g_udp;
UINT g_sent = 0;
UINT g_deleted = 0;

void SendToItself(ULONG_PTR) {
    nx_udp_socket_create(&g_ips[0], &g_udp, "self", 0, NX_FRAGMENT_OKAY, 128, 4);
    nx_udp_socket_bind(&g_udp, 7000, TX_NO_WAIT);
    NX_PACKET* p = nullptr;
    nx_packet_allocate(g_ips[0].nx_ip_default_packet_pool, &p, NX_UDP_PACKET, TX_NO_WAIT);
    nx_packet_data_append(p, "to itself", 9, nullptr, TX_NO_WAIT);
    g_sent = nx_udp_socket_send(&g_udp, p, kAddress[0], 7000);
}

void DeleteInstance(ULONG_PTR) {
    nx_udp_socket_unbind(&g_udp);
    nx_udp_socket_delete(&g_udp);
    g_deleted = nx_ip_delete(&g_ips[0]);
}

class BootEndTest : public net_test::WireTest {};

TEST_F(BootEndTest, AnInstanceGoesWithADatagramToItselfStillQueued) {
    const struct {
        const char* name;
        bool deleteInstance;
    } cases[] = {
        {"the end of the boot", false},
        {"the instance deleted", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_sent = g_deleted = NX_NOT_SUCCESSFUL;
        if (k_ == nullptr) {
            k_ = std::make_unique<kernel::Kernel>();
            k_->Start([](void*) { net_test::CreateWireInstances(); });
            k_->Advance(1);
        }
        const struct netif* nif = net::NetifOf(&g_ips[0]);
        ASSERT_NE(nif, nullptr);
        HeldStack held;
        Run(0, &SendToItself);
        Step(2);
        ASSERT_EQ(g_sent, NX_SUCCESS);
        {
            net::CoreLock core;
            ASSERT_NE(nif->loop_first, nullptr);  // the poll waits for lwIP's thread
        }
        if (c.deleteInstance) {
            Run(1, &DeleteInstance);
            Step(2);
            ASSERT_EQ(g_deleted, NX_SUCCESS);
            ASSERT_FALSE(Listed(nif));
            held.Release();
            net::WaitForStackThread();
        } else {
            k_.reset();
            // The end of the boot waits for lwIP's thread: it is let go once the interface is out.
            std::thread end([] { net::EndOfBoot(); });
            while (Listed(nif)) {
                std::this_thread::yield();
            }
            held.Release();
            end.join();
        }
    }
}

// A boot of connections in every stage, ended at a tick of the table.
constexpr UINT kPort = 3000;
NX_TCP_SOCKET g_server;
NX_TCP_SOCKET g_clients[4];
std::string g_taken;

NX_PACKET* Packet(NX_IP* ip, size_t length, char fill) {
    NX_PACKET* p = nullptr;
    if (nx_packet_allocate(ip->nx_ip_default_packet_pool, &p, NX_TCP_PACKET, TX_NO_WAIT) !=
        NX_SUCCESS) {
        return nullptr;
    }
    char bytes[1400];
    std::memset(bytes, fill, sizeof bytes);
    nx_packet_data_append(p, bytes, ULONG(std::min(length, sizeof bytes)), nullptr, TX_NO_WAIT);
    return p;
}

void SendTo(NX_TCP_SOCKET* socket, size_t length, char fill) {
    if (NX_PACKET* p = Packet(socket->nx_tcp_socket_ip_ptr, length, fill)) {
        if (nx_tcp_socket_send(socket, p, TX_NO_WAIT) != NX_SUCCESS) {
            nx_packet_release(p);
        }
    }
}

// Takes each connection, reads what came, answers and closes at once (the answer still on its
// way), and takes the next.
void Server(ULONG_PTR) {
    nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 4096, nullptr, nullptr);
    nx_tcp_server_socket_listen(&g_ips[0], kPort, &g_server, 3, nullptr);
    for (;;) {
        if (nx_tcp_server_socket_accept(&g_server, 20) == NX_SUCCESS) {
            tx_thread_sleep(1);  // meanwhile others wait in the queue
            NX_PACKET* request = nullptr;
            while (nx_tcp_socket_receive(&g_server, &request, TX_NO_WAIT) == NX_SUCCESS) {
                nx_packet_release(request);
            }
            SendTo(&g_server, 1400, 'a');
            SendTo(&g_server, 1400, 'b');
            nx_tcp_socket_disconnect(&g_server, TX_NO_WAIT);
        }
        nx_tcp_server_socket_unaccept(&g_server);
        nx_tcp_server_socket_relisten(&g_ips[0], kPort, &g_server);
    }
}

// Looks at the port's queue every tick and resets the newest of three waiting there.
void QueueWatcher(ULONG_PTR) {
    for (;;) {
        NX_TCP_WAITING waiting[4];
        UINT count = 0;
        if (nx_tcp_server_socket_waiting(&g_ips[0], kPort, &count, waiting, 4) == NX_SUCCESS &&
            count > 2) {
            nx_tcp_server_socket_waiting_reset(&g_ips[0], kPort, waiting[count - 1].id);
        }
        nx_tcp_server_socket_waiting_look(&g_ips[0], kPort, 1);
        tx_thread_sleep(1);
    }
}

// Connections one after the other without waiting for each: one sends a request and reads
// nothing, one stays silent, one resets at once, one closes at once; all again every sixth tick.
void Clients(ULONG_PTR) {
    for (NX_TCP_SOCKET& client : g_clients) {
        nx_tcp_socket_create(&g_ips[1], &client, "client", 0, 0, 128, 4096, nullptr, nullptr);
        nx_tcp_client_socket_bind(&client, NX_ANY_PORT, TX_NO_WAIT);
        nx_tcp_client_socket_connect(&client, kAddress[0], kPort, TX_NO_WAIT);
    }
    for (int round = 0;; ++round) {
        tx_thread_sleep(1);
        for (int i = 0; i < 4; ++i) {
            NX_TCP_SOCKET& client = g_clients[i];
            if (i == 0) {
                SendTo(&client, 40, '0');
            } else if (i == 2) {
                nx_tcp_socket_reset(&client);
            } else if (i == 3) {
                nx_tcp_socket_disconnect(&client, TX_NO_WAIT);
            }
            if (round % 6 == 5) {  // and again
                nx_tcp_socket_reset(&client);
                nx_tcp_client_socket_connect(&client, kAddress[0], kPort, TX_NO_WAIT);
            }
        }
    }
}

// The next boot: one connection on the same port, served.
void ServeOnce(ULONG_PTR) {
    nx_tcp_socket_create(&g_ips[0], &g_server, "server", 0, 0, 128, 4096, nullptr, nullptr);
    nx_tcp_server_socket_listen(&g_ips[0], kPort, &g_server, 3, nullptr);
    if (nx_tcp_server_socket_accept(&g_server, 50) != NX_SUCCESS) {
        return;
    }
    NX_PACKET* p = nullptr;
    if (nx_tcp_socket_receive(&g_server, &p, 50) == NX_SUCCESS) {
        g_taken.assign(reinterpret_cast<char*>(p->nx_packet_prepend_ptr), p->nx_packet_length);
        nx_packet_release(p);
    }
}

void AskOnce(ULONG_PTR) {
    nx_tcp_socket_create(&g_ips[1], &g_clients[0], "client", 0, 0, 128, 4096, nullptr, nullptr);
    nx_tcp_client_socket_bind(&g_clients[0], NX_ANY_PORT, TX_NO_WAIT);
    if (nx_tcp_client_socket_connect(&g_clients[0], kAddress[0], kPort, 50) == NX_SUCCESS) {
        SendTo(&g_clients[0], 4, 'n');
    }
}

// lwIP's timers, as its thread runs them, over what the ended boot left.
void RunStackTimers(int times) {
    for (int i = 0; i < times; ++i) {
        net::CoreLock core;
        tcp_tmr();
    }
}

TEST_F(BootEndTest, ABootEndedAtAnyTickOfConnectionsInFlightLeavesNothingForTheNext) {
    k_.reset();
    net::EndOfBoot();
    net_test::g_wireDelay = 1;  // segments on their way when the boot ends
    size_t endedClosing = 0;    // ends met with connections closing behind their answers
    size_t endedWithQueue = 0;  // and with connections waiting in the port's queue
    for (ULONG endTick = 1; endTick <= 16; ++endTick) {
        SCOPED_TRACE("the boot ended at tick " + std::to_string(endTick));
        k_ = std::make_unique<kernel::Kernel>();
        k_->Start([](void*) { net_test::CreateWireInstances(); });
        Run(0, &Server, 5);
        Run(1, &Clients, 6);
        Run(2, &QueueWatcher, 7);
        Step(endTick);
        UINT waiting = 0;
        nx_tcp_server_socket_waiting(&g_ips[0], kPort, &waiting);
        endedWithQueue += waiting != 0;
        {
            net::CoreLock core;
            endedClosing += net::ClosingConnections() != 0;
        }
        k_.reset();
        net::EndOfBoot();
        RunStackTimers(4);

        g_taken.clear();
        k_ = std::make_unique<kernel::Kernel>();
        k_->Start([](void*) { net_test::CreateWireInstances(); });
        Run(0, &ServeOnce);
        Run(1, &AskOnce);
        for (int i = 0; i < 20 && g_taken.empty(); ++i) {
            Step(1);
            RunStackTimers(1);
        }
        EXPECT_EQ(g_taken, "nnnn");
        k_.reset();
        net::EndOfBoot();
        RunStackTimers(8);
    }
    net_test::g_wireDelay = 0;
    EXPECT_GT(endedClosing, 0u);
    EXPECT_GT(endedWithQueue, 0u);
}

}  // namespace
}  // namespace boot_end_test
