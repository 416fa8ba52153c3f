// Each IP instance has its own ports: the same UDP port and TCP listen port on two instances
// both work and each serves only its own interface's traffic, a second bind on one instance is
// refused, over Ethernet-like and point-to-point links; only the Ethernet-like instance's ports
// are offered to the host's forwarding.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"

namespace port_per_instance_test {
namespace {

using net_test::g_ips;
using net_test::kAddress;

// Records each bound port as "udp N" or "tcp N" in order. Releases are ignored, so seen lists only
// what was offered for forwarding.
struct Recorder : net::PortObserver {
    std::vector<std::string> seen;
    void PortBound(bool udp, uint16_t port) override {
        seen.push_back((udp ? "udp " : "tcp ") + std::to_string(port));
    }
    void PortReleased(bool, uint16_t) override {}
};

alignas(16) uint8_t g_stack[8192];
// Slots 0 and 1 hold port 161 on each instance, slot 2 the second bind on instance 0, and slot 3
// the client's port 162.
NX_UDP_SOCKET g_udp[4];
NX_TCP_SOCKET g_listen[2];
NX_TCP_SOCKET g_client;
// Slots 0-1 are the UDP binds, 2-3 the listens, 4 the duplicate bind, 5 the connect, and 6-7 the
// two accepts. The fixture fills them with 0xFF so a step that never ran shows up.
UINT g_status[8];
// Whether each instance's port-161 UDP socket got the datagram.
bool g_received[2];

// Runs on its own thread because receive, connect and accept all wait on the stepped clock.
void Exercise(ULONG_PTR) {
    for (int i = 0; i < 2; ++i) {
        nx_udp_socket_create(&g_ips[i], &g_udp[i], "udp", 0, NX_FRAGMENT_OKAY, 128, 4);
        g_status[i] = nx_udp_socket_bind(&g_udp[i], 161, TX_NO_WAIT);
        nx_tcp_socket_create(&g_ips[i], &g_listen[i], "listen", 0, NX_FRAGMENT_OKAY, 128, 4096,
                             nullptr, nullptr);
        g_status[2 + i] = nx_tcp_server_socket_listen(&g_ips[i], 161, &g_listen[i], 1, nullptr);
    }
    nx_udp_socket_create(&g_ips[0], &g_udp[2], "udp", 0, NX_FRAGMENT_OKAY, 128, 4);
    // A second bind of the same port on the same instance must give NX_PORT_UNAVAILABLE.
    g_status[4] = nx_udp_socket_bind(&g_udp[2], 161, TX_NO_WAIT);

    // Instance 0 sends to instance 1's port 161 and connects to it.
    NX_PACKET* packet = nullptr;
    nx_packet_allocate(&net_test::g_pools[0], &packet, NX_UDP_PACKET, TX_WAIT_FOREVER);
    nx_packet_data_append(packet, "x", 1, nullptr, TX_NO_WAIT);
    // Sent to instance 1's address, so only g_udp[1] should see it.
    nx_udp_socket_send(&g_udp[0], packet, kAddress[1], 161);
    // A client's local port, bound only to send from: no forward.
    nx_udp_socket_create(&g_ips[0], &g_udp[3], "client", 0, NX_FRAGMENT_OKAY, 128, 4);
    nx_udp_socket_bind(&g_udp[3], 162, TX_NO_WAIT);
    nx_packet_allocate(&net_test::g_pools[0], &packet, NX_UDP_PACKET, TX_WAIT_FOREVER);
    nx_packet_data_append(packet, "t", 1, nullptr, TX_NO_WAIT);
    // Nobody is bound to 162 on instance 1; the test expects no "udp 162" forward.
    nx_udp_socket_send(&g_udp[3], packet, kAddress[1], 162);
    for (int i = 0; i < 2; ++i) {
        NX_PACKET* got = nullptr;
        // Each receive waits up to 20 ticks. Any packet taken is released so the pool is not
        // drained.
        g_received[i] = nx_udp_socket_receive(&g_udp[i], &got, 20) == NX_SUCCESS;
        if (got != nullptr) {
            nx_packet_release(got);
        }
    }
    nx_tcp_socket_create(&g_ips[0], &g_client, "client", 0, NX_FRAGMENT_OKAY, 128, 4096, nullptr,
                         nullptr);
    nx_tcp_client_socket_bind(&g_client, NX_ANY_PORT, TX_NO_WAIT);
    g_status[5] = nx_tcp_client_socket_connect(&g_client, kAddress[1], 161, 50);
    g_status[6] = nx_tcp_server_socket_accept(&g_listen[1], 20);
    // Instance 0's accept waits only 5 ticks; it must not take a connection meant for instance 1.
    g_status[7] = nx_tcp_server_socket_accept(&g_listen[0], 5);
}

class PortPerInstanceTest : public ::testing::TestWithParam<bool> {
protected:
    PortPerInstanceTest() {
        // This is set before CreateWireInstances runs, so both instances are built on the chosen
        // link.
        net_test::g_pointToPoint = GetParam();
        // The observer is set before the instances exist, so every bind reaches recorder_.
        net::SetPortObserver(&recorder_);
        std::fill(std::begin(g_status), std::end(g_status), 0xFF);
        g_received[0] = g_received[1] = false;
        k_->Start([](void*) { net_test::CreateWireInstances(); });
        // One tick runs the start-up that creates the instances.
        k_->Advance(1);
    }
    ~PortPerInstanceTest() override {
        // The kernel ends first, then the boot's sockets are dropped. The observer is cleared
        // before recorder_ is destroyed with the fixture.
        k_.reset();
        net::EndOfBoot();
        net::SetPortObserver(nullptr);
        net_test::g_pointToPoint = false;
    }

    Recorder recorder_;
    std::unique_ptr<kernel::Kernel> k_ = std::make_unique<kernel::Kernel>();
    TX_THREAD thread_{};
};

TEST_P(PortPerInstanceTest, TheSamePortOnTwoInstancesServesEachItsOwnTraffic) {
    ASSERT_EQ(tx_thread_create(&thread_, "test", Exercise, 0, g_stack, sizeof g_stack, 5, 5,
                               TX_NO_TIME_SLICE, TX_AUTO_START),
              TX_SUCCESS);
    // Ticks are stepped one at a time so Exercise's timed waits can run out.
    for (int i = 0; i < 100; ++i) {
        k_->Advance(1);
    }
    EXPECT_EQ(g_status[0], NX_SUCCESS) << "udp 161 on instance 0";
    EXPECT_EQ(g_status[1], NX_SUCCESS) << "udp 161 on instance 1";
    EXPECT_EQ(g_status[2], NX_SUCCESS) << "tcp 161 on instance 0";
    EXPECT_EQ(g_status[3], NX_SUCCESS) << "tcp 161 on instance 1";
    EXPECT_EQ(g_status[4], NX_PORT_UNAVAILABLE) << "udp 161 again on instance 0";
    EXPECT_FALSE(g_received[0]);
    EXPECT_TRUE(g_received[1]);
    EXPECT_EQ(g_status[5], NX_SUCCESS) << "connect";
    EXPECT_EQ(g_status[6], NX_SUCCESS) << "accepted by instance 1";
    EXPECT_NE(g_status[7], NX_SUCCESS) << "not by instance 0";
    // On the point-to-point link nothing is offered. On the Ethernet-like link both TCP listens
    // come first, since a UDP port is reported only once a thread waits on it.
    if (GetParam()) {
        EXPECT_TRUE(recorder_.seen.empty());
    } else {
        // A UDP port is forwarded once a thread waits on it.
        EXPECT_EQ(recorder_.seen,
                  (std::vector<std::string>{"tcp 161", "tcp 161", "udp 161", "udp 161"}));
    }
}

// Names the two instantiations Ethernet and PointToPoint.
INSTANTIATE_TEST_SUITE_P(Links, PortPerInstanceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PointToPoint" : "Ethernet"; });

}  // namespace
}  // namespace port_per_instance_test
