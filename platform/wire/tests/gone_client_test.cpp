// A client of a port the host forwards that leaves with input the controller has not read (it
// resets, or closes with answers it never read, which its host sends as a reset) ends the
// controller's connection at once, and what it sent is dropped: the controller's socket reads
// nothing more, and a connection waiting in the port's queue leaves it. A client that only stops
// sending is still answered. The controller is one instance on the stepped clock, its Ethernet
// on slirp's wire; the clients are host sockets on the forward from 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/wire/net_config.h"
#include "platform/wire/slirp_wire.h"

extern "C" {
#include "lwip/opt.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace gone_client_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kAddress = 0x0A00020F;  // the wire's default guest
constexpr ULONG kGateway = 0x0A000202;  // the host alias
constexpr UINT kPort = 2323;
constexpr ULONG kOwnMacMsw = 0x5254;
constexpr ULONG kOwnMacLsw = 0x00123456;
constexpr size_t kFlood = 256 * 1024;  // beyond the controller's window and slirp's buffer
constexpr ULONG kTaken = 1000;         // what the served connection reads of it
constexpr auto kLimit = std::chrono::seconds(30);

NX_IP g_ip;
NX_PACKET_POOL g_pool;
alignas(16) uint8_t g_poolMemory[256 * 1024];
alignas(16) uint8_t g_ipStack[8192];
alignas(16) uint8_t g_serverStack[8192];
TX_THREAD g_serverThread;
TX_EVENT_FLAGS_GROUP g_events;
constexpr ULONG kGone = 0x1;  // the served connection's disconnect callback ran
constexpr ULONG kGo = 0x2;    // the test lets the server go on
NX_TCP_SOCKET g_server;

// What the server thread saw.
struct Seen {
    UINT accepted = 0xFF;
    ULONG taken = 0;
    std::string request;
    UINT afterGone = 0xFF;  // a receive once the connection was gone
    UINT stateAfterGone = 0;
    UINT relisten = 0xFF;  // once the first connection was ended
    bool done = false;
};
Seen g_seen;
bool g_halfClose = false;  // the server answers what it read up to the client's close
size_t g_bulk = 0;         // ... with this many octets, then ends the connection in order

// The frames slirp sends the controller, and a wake-up for the test when one comes.
class Arrivals {
public:
    void Arrived() {
        std::lock_guard<std::mutex> guard(lock_);
        ++count_;
        changed_.notify_all();
    }
    // Waits a little for a frame after the `seen`-th.
    uint64_t WaitAfter(uint64_t seen) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::milliseconds(5), [&] { return count_ != seen; });
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
};
Arrivals g_arrivals;
net::SlirpWire* g_wire = nullptr;

// The Ethernet driver: frames to slirp's wire with their header, slirp's into the instance.
void Driver(NX_IP_DRIVER* request) {
    NX_IP* ip = request->nx_ip_driver_ptr;
    request->nx_ip_driver_status = NX_SUCCESS;
    switch (request->nx_ip_driver_command) {
        case NX_LINK_INITIALIZE:
            ip->nx_ip_driver_mtu = 1514;
            ip->nx_ip_driver_mapping_needed = 1;
            ip->nx_ip_arp_physical_address_msw = kOwnMacMsw;
            ip->nx_ip_arp_physical_address_lsw = kOwnMacLsw;
            break;
        case NX_LINK_ENABLE:
            ip->nx_ip_driver_link_up = 1;
            break;
        case NX_LINK_PACKET_SEND:
        case NX_LINK_PACKET_BROADCAST:
        case NX_LINK_ARP_SEND:
        case NX_LINK_ARP_RESPONSE_SEND: {
            const UINT c = request->nx_ip_driver_command;
            const bool broadcast = c == NX_LINK_PACKET_BROADCAST || c == NX_LINK_ARP_SEND;
            const ULONG msw = broadcast ? 0xFFFF : request->nx_ip_driver_physical_address_msw;
            const ULONG lsw = broadcast ? 0xFFFFFFFF : request->nx_ip_driver_physical_address_lsw;
            const bool arp = c == NX_LINK_ARP_SEND || c == NX_LINK_ARP_RESPONSE_SEND;
            std::vector<uint8_t> frame = {uint8_t(msw >> 8),
                                          uint8_t(msw),
                                          uint8_t(lsw >> 24),
                                          uint8_t(lsw >> 16),
                                          uint8_t(lsw >> 8),
                                          uint8_t(lsw),
                                          uint8_t(kOwnMacMsw >> 8),
                                          uint8_t(kOwnMacMsw),
                                          uint8_t(kOwnMacLsw >> 24),
                                          uint8_t(kOwnMacLsw >> 16),
                                          uint8_t(kOwnMacLsw >> 8),
                                          uint8_t(kOwnMacLsw),
                                          0x08,
                                          uint8_t(arp ? 0x06 : 0x00)};
            NX_PACKET* packet = request->nx_ip_driver_packet;
            frame.insert(frame.end(), packet->nx_packet_prepend_ptr,
                         packet->nx_packet_prepend_ptr + packet->nx_packet_length);
            nx_packet_transmit_release(packet);
            g_wire->Send(frame.data(), frame.size());
            break;
        }
        default:
            request->nx_ip_driver_status = NX_UNHANDLED_COMMAND;
            break;
    }
}

// From the wire's thread: the frame goes into the instance in interrupt context.
void FromWire(const uint8_t* data, size_t length) {
    if (length <= 14) {
        return;
    }
    std::vector<uint8_t> frame(data, data + length);
    kernel::Post([frame = std::move(frame)] {
        NX_PACKET* packet = nullptr;
        if (nx_packet_allocate(&g_pool, &packet, NX_RECEIVE_PACKET, TX_NO_WAIT) != NX_SUCCESS) {
            return;
        }
        nx_packet_data_append(packet, const_cast<uint8_t*>(frame.data()) + 14,
                              ULONG(frame.size() - 14), nullptr, TX_NO_WAIT);
        if (frame[12] == 0x08 && frame[13] == 0x06) {
            _nx_arp_packet_deferred_receive(&g_ip, packet);
        } else {
            _nx_ip_driver_deferred_receive(&g_ip, packet);
        }
    });
    g_arrivals.Arrived();
}

void OnDisconnect(NX_TCP_SOCKET*) {
    tx_event_flags_set(&g_events, kGone, TX_OR);
}

// Takes one connection on the port and reads kTaken octets of it (or, for a half-close, all it
// sends and answers that); then waits for its end and for the test's go, and takes the port's
// next connection if one waits.
void Server(ULONG_PTR) {
    nx_tcp_socket_create(&g_ip, &g_server, "server", 0, 0, 128, 65535, nullptr, &OnDisconnect);
    nx_tcp_server_socket_listen(&g_ip, kPort, &g_server, 1, nullptr);
    g_seen.accepted = nx_tcp_server_socket_accept(&g_server, TX_WAIT_FOREVER);
    NX_PACKET* p = nullptr;
    if (!g_halfClose) {
        // Answers the client does not read: its close is a reset.
        nx_packet_allocate(&g_pool, &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
        nx_packet_data_append(p, const_cast<char*>("hello\r\n"), 7, &g_pool, TX_WAIT_FOREVER);
        if (nx_tcp_socket_send(&g_server, p, TX_NO_WAIT) != NX_SUCCESS) {
            nx_packet_release(p);
        }
    }
    while ((g_halfClose || g_seen.taken < kTaken) &&
           nx_tcp_socket_receive(&g_server, &p, TX_WAIT_FOREVER) == NX_SUCCESS) {
        g_seen.taken += p->nx_packet_length;
        g_seen.request.append(reinterpret_cast<char*>(p->nx_packet_prepend_ptr),
                              p->nx_packet_length);
        nx_packet_release(p);
    }
    if (g_halfClose) {
        std::string answer = "answer to " + g_seen.request;
        answer.resize(std::max(answer.size(), g_bulk), '.');
        for (size_t at = 0; at < answer.size(); at += 1400) {
            nx_packet_allocate(&g_pool, &p, NX_TCP_PACKET, TX_WAIT_FOREVER);
            const size_t n = std::min<size_t>(1400, answer.size() - at);
            nx_packet_data_append(p, const_cast<char*>(answer.data() + at), ULONG(n), &g_pool,
                                  TX_WAIT_FOREVER);
            if (nx_tcp_socket_send(&g_server, p, TX_WAIT_FOREVER) != NX_SUCCESS) {
                nx_packet_release(p);
                break;
            }
        }
    }
    ULONG events = 0;
    tx_event_flags_get(&g_events, kGo, TX_OR_CLEAR, &events, TX_WAIT_FOREVER);
    g_seen.afterGone = nx_tcp_socket_receive(&g_server, &p, TX_NO_WAIT);
    if (g_seen.afterGone == NX_SUCCESS) {
        nx_packet_release(p);
    }
    g_seen.stateAfterGone = g_server.nx_tcp_socket_state;
    nx_tcp_socket_disconnect(&g_server, TX_NO_WAIT);
    nx_tcp_server_socket_unaccept(&g_server);
    g_seen.relisten = nx_tcp_server_socket_relisten(&g_ip, kPort, &g_server);
    g_seen.done = true;
}

// A free port on the host's loopback.
uint16_t FreeHostPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A client on the forward, non-blocking once connected.
class Client {
public:
    explicit Client(uint16_t hostPort) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(hostPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Connected() const { return connected_; }
    uint16_t Port() const { return port_; }
    // Sends what the host takes now of `left` more octets; the octets still to send.
    size_t Flood(size_t left) {
        static const std::vector<uint8_t> block(16384, 'x');
        while (left > 0) {
            const ssize_t n = ::send(fd_, block.data(), std::min(left, block.size()),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            left -= size_t(n);
        }
        return left;
    }
    void Send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    void ShutWrite() { ::shutdown(fd_, SHUT_WR); }
    // Leaves: with a reset (SO_LINGER 0), or a plain close.
    void Leave(bool reset) {
        if (reset) {
            const linger now{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(fd_);
        fd_ = -1;
    }
    // What has come so far (at most `most` octets); `ended` once the controller closed.
    std::string Read(bool* ended, size_t most = SIZE_MAX) {
        std::string got;
        char buffer[4096];
        while (got.size() < most) {
            const ssize_t n =
                ::recv(fd_, buffer, std::min(sizeof buffer, most - got.size()), MSG_DONTWAIT);
            if (n <= 0) {
                *ended = n == 0;
                return got;
            }
            got.append(buffer, size_t(n));
        }
        return got;
    }

private:
    int fd_;
    bool connected_ = false;
    uint16_t port_ = 0;
};

class GoneClient : public ::testing::Test {
protected:
    GoneClient() {
        g_seen = Seen{};
        g_halfClose = false;
        g_bulk = 0;
        previousOffset_ = net::PortOffset();
        hostPort_ = FreeHostPort();
        net::SetPortOffset(int(hostPort_) - int(kPort));
        g_wire = &wire_;
        EXPECT_TRUE(wire_.Start(net::WireConfig{}, &FromWire));
    }
    ~GoneClient() override {
        wire_.Stop();
        k_.reset();
        net::EndOfBoot();
        g_wire = nullptr;
        net::SetPortOffset(previousOffset_);
    }

    void Boot() {
        k_->Start([](void*) {
            nx_packet_pool_create(&g_pool, "pool", 1568, g_poolMemory, sizeof g_poolMemory);
            nx_ip_create(&g_ip, "ip", kAddress, 0xFFFFFF00, &g_pool, &Driver, g_ipStack,
                         sizeof g_ipStack, 1);
            nx_ip_gateway_address_set(&g_ip, kGateway);
            nx_tcp_enable(&g_ip);
            tx_event_flags_create(&g_events, const_cast<CHAR*>("server"));
            tx_thread_create(&g_serverThread, const_cast<CHAR*>("server"), &Server, 0,
                             g_serverStack, sizeof g_serverStack, 5, 5, TX_NO_TIME_SLICE,
                             TX_AUTO_START);
        });
        k_->Advance(1);
    }

    // Steps the kernel until `done` holds (the host's side runs on its own meanwhile); false
    // once kLimit has passed.
    template <typename Done>
    bool StepUntil(Done done) {
        const auto deadline = Clock::now() + kLimit;
        uint64_t seen = 0;
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            k_->Advance(1);
            seen = g_arrivals.WaitAfter(seen);
        }
        return true;
    }

    // The controller's end of the client's connection (under the core lock), or null.
    static struct tcp_pcb* ControllerEnd(uint16_t clientPort) {
        for (struct tcp_pcb* pcb = tcp_active_pcbs; pcb != nullptr; pcb = pcb->next) {
            if (pcb->local_port == kPort && pcb->remote_port == clientPort) {
                return pcb;
            }
        }
        return nullptr;
    }
    // The controller's window toward the client has no room for a segment: what it sent waits
    // unread.
    static bool Held(uint16_t clientPort) {
        net::CoreLock core;
        const struct tcp_pcb* pcb = ControllerEnd(clientPort);
        return pcb != nullptr && pcb->state == ESTABLISHED && pcb->rcv_ann_wnd < TCP_MSS;
    }
    static bool Ended(uint16_t clientPort) {
        net::CoreLock core;
        return ControllerEnd(clientPort) == nullptr;
    }
    // Sends a request, shuts the client's sending down and steps until the answer arrives.
    bool RequestAnswered(Client& client, std::string& got, bool& ended) {
        client.Send("request");
        client.ShutWrite();
        return StepUntil([&] {
            got += client.Read(&ended);
            return got.find("answer to request") != std::string::npos;
        });
    }
    // Floods from the client until the controller holds its input back.
    bool FloodUntilHeld(Client& client) {
        size_t left = kFlood;
        return StepUntil([&] {
            left = client.Flood(left);
            return left == 0 && Held(client.Port());
        });
    }

    std::unique_ptr<kernel::Kernel> k_ = std::make_unique<kernel::Kernel>();
    net::SlirpWire wire_;
    uint16_t hostPort_ = 0;
    int previousOffset_ = 0;
};

// A served connection whose client leaves with most of what it sent unread: the controller's
// socket is told at once and reads nothing more.
class GoneServedClient : public GoneClient, public ::testing::WithParamInterface<bool> {};

TEST_P(GoneServedClient, EndsItsConnectionAndItsInputIsDropped) {
    const bool reset = GetParam();
    Boot();
    Client client(hostPort_);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FloodUntilHeld(client)) << "the controller holds the client's input back";
    EXPECT_GE(g_seen.taken, kTaken) << "the server read the first octets";
    EXPECT_GT(g_ip.nx_ip_counters.tcp_bytes_received, 60000u)
        << "unread input waits at the controller";
    const uint16_t port = client.Port();
    client.Leave(reset);
    ASSERT_TRUE(StepUntil([&] {
        ULONG events = 0;
        return tx_event_flags_get(&g_events, kGone, TX_OR, &events, TX_NO_WAIT) == TX_SUCCESS &&
               Ended(port);
    })) << "the controller's connection ends once the client has gone";
    tx_event_flags_set(&g_events, kGo, TX_OR);
    ASSERT_TRUE(StepUntil([] { return g_seen.done; }));
    EXPECT_EQ(g_seen.accepted, NX_SUCCESS);
    EXPECT_EQ(g_seen.afterGone, NX_NOT_CONNECTED) << "nothing of the input is read after";
    EXPECT_EQ(g_seen.stateAfterGone, NX_TCP_CLOSED);
    EXPECT_LT(g_seen.taken, kTaken + 1500) << "the server read only its first octets";
    EXPECT_EQ(g_seen.relisten, NX_SUCCESS) << "no connection waits";
}

// A reset, and a plain close with the server's greeting unread (its host resets for it).
INSTANTIATE_TEST_SUITE_P(ResetOrClose, GoneServedClient, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Reset" : "CloseWithAnswersUnread");
                         });

// A client that waits in the port's queue, floods and resets leaves the queue at once: the
// port's next socket is not handed its connection.
TEST_F(GoneClient, AWaitingClientThatResetsLeavesThePortsQueue) {
    Boot();
    Client first(hostPort_);
    ASSERT_TRUE(first.Connected());
    first.Flood(kTaken);
    ASSERT_TRUE(StepUntil([] { return g_seen.taken >= kTaken; })) << "the first is served";
    Client waiting(hostPort_);
    ASSERT_TRUE(waiting.Connected());
    ASSERT_TRUE(FloodUntilHeld(waiting)) << "the waiting connection's window is shut";
    const uint16_t port = waiting.Port();
    waiting.Leave(true);
    ASSERT_TRUE(StepUntil([&] { return Ended(port); }))
        << "the waiting connection ends once its client has reset it";
    tx_event_flags_set(&g_events, kGo, TX_OR);
    ASSERT_TRUE(StepUntil([] { return g_seen.done; }));
    EXPECT_EQ(g_seen.relisten, NX_SUCCESS) << "the reset connection no longer waits";
}

// A client that shuts its sending down after a request (as a manager may) is not taken for
// gone: the request is read to its end and the answer reaches the client.
TEST_F(GoneClient, AClientThatOnlyStopsSendingIsAnswered) {
    g_halfClose = true;
    Boot();
    Client client(hostPort_);
    ASSERT_TRUE(client.Connected());
    std::string got;
    bool ended = false;
    ASSERT_TRUE(RequestAnswered(client, got, ended)) << "the answer arrives; so far: " << got;
    EXPECT_EQ(g_seen.request, "request");
    tx_event_flags_set(&g_events, kGo, TX_OR);
    ASSERT_TRUE(StepUntil([&] {
        got += client.Read(&ended);
        return g_seen.done && ended;
    })) << "the connection ends in order";
    EXPECT_EQ(got, "answer to request");
}

// Clients that connect, send and reset at once never reach the controller: the one that comes
// after them is the connection the server takes, though the port queues one at most.
TEST_F(GoneClient, ClientsThatResetAtOnceNeverReachTheController) {
    g_halfClose = true;
    Boot();
    for (int i = 0; i < 5; ++i) {
        Client gone(hostPort_);
        ASSERT_TRUE(gone.Connected());
        gone.Send("gone");
        gone.Leave(true);
    }
    Client client(hostPort_);
    ASSERT_TRUE(client.Connected());
    std::string got;
    bool ended = false;
    ASSERT_TRUE(RequestAnswered(client, got, ended)) << "the answer arrives; so far: " << got;
    EXPECT_EQ(g_seen.request, "request");
}

// The server ends a connection in order behind a long answer that its client reads slowly: the
// client gets every octet of it, then the end of the stream, whatever the host held for it when
// the server closed.
TEST_F(GoneClient, AnOrderlyCloseReachesASlowReaderBehindEveryOctet) {
    g_halfClose = true;
    g_bulk = 200000;
    Boot();
    Client client(hostPort_);
    ASSERT_TRUE(client.Connected());
    client.Send("request");
    client.ShutWrite();
    std::string got;
    bool ended = false;
    ASSERT_TRUE(StepUntil([&] {
        if (g_seen.request == "request") {
            tx_event_flags_set(&g_events, kGo, TX_OR);  // the server ends it once sent
        }
        got += client.Read(&ended, 2000);
        return ended;
    })) << "no end after "
        << got.size() << " octets";
    EXPECT_EQ(got.size(), g_bulk);
    EXPECT_EQ(got.substr(0, 17), "answer to request");
}

}  // namespace
}  // namespace gone_client_test
