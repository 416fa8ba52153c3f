// DHCP on an instance whose wire ends in a scripted server (stepped clock): the link that never
// comes up, the server that never answers, a binding written into the monitor's environment and
// the address objects, renewals forced and on the lease's timer, and a refused renewal.

#include "comm/services/dhcp_glue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/monitor/mon.h"
#include "platform/monitor/tests/temp_board.h"
#include "platform/net/stack_core.h"
#include "platform/net/tests/dhcp_script.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace dhcp_glue_test {
namespace {

using dhcp_test::Bytes;

// Address the scripted server answers from; the ARP hook only replies for this address, and the
// tests expect it to become the instance's gateway.
constexpr uint32_t kServer = 0x0A000202;
// The address each test expects the instance to hold once it is bound.
constexpr uint32_t kOffered = 0x0A00020F;
constexpr uint8_t kServerMac[6] = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};

// Behaviour of the scripted server; SetUp resets it to these defaults before every test, because
// it is a global shared by all tests.
struct ScriptedServer {
    // When false, requests are still recorded in seen, but no reply is sent.
    bool answers = true;
    // When true, a request that carries a client address gets a refusal instead of an
    // acknowledgement.
    bool refuseRenewals = false;
    // Lease time put in every reply, in seconds.
    uint32_t lease = 86400;
    // Every well-formed DHCP request the driver passed on, in arrival order, including those left
    // unanswered.
    std::vector<dhcp_test::Request> seen;
};

ScriptedServer g_server;
NX_IP g_ip;
NX_PACKET_POOL g_pool;
// Backing memory for the packet pool created at boot.
alignas(16) uint8_t g_poolMemory[64 * 1024];
alignas(16) uint8_t g_ipStack[8192];

// Hands a frame to the IP instance as if it had arrived on the wire. ARP frames go to the ARP
// queue and everything else to the IP queue, both deferred to the IP thread. No link-layer header
// is added, so the bytes start at the ARP or IP header.
void Deliver(const Bytes& bytes, bool arp) {
    NX_PACKET* packet = nullptr;
    // If the pool is exhausted, the frame is dropped silently, just as a lost frame would be.
    if (nx_packet_allocate(&g_pool, &packet, NX_RECEIVE_PACKET, TX_NO_WAIT) != NX_SUCCESS) {
        return;
    }
    nx_packet_data_append(packet, bytes.data(), ULONG(bytes.size()), nullptr, TX_NO_WAIT);
    if (arp) {
        _nx_arp_packet_deferred_receive(&g_ip, packet);
    } else {
        _nx_ip_driver_deferred_receive(&g_ip, packet);
    }
}

// The server's answer to the instance's ARP request for it.
void AnswerArp(const uint8_t* request) {
    // 28 bytes is the size of an ARP packet for Ethernet and IPv4.
    Bytes reply(28, 0);
    std::memcpy(reply.data(), request, 6);  // hardware and protocol types and sizes
    // Opcode 2, an ARP reply, stored big-endian in bytes 6 and 7.
    reply[6] = 0;
    reply[7] = 2;
    // The sender fields, bytes 8 to 17, hold the server's hardware address and IP address.
    std::memcpy(&reply[8], kServerMac, 6);
    dhcp_test::Put32(reply, 14, kServer);
    std::memcpy(&reply[18], request + 8, 10);  // the asker's addresses
    Deliver(reply, true);
}

// Parses a DHCP message that the instance sent to the server port, and records it. Unless
// silenced, the server answers a discover (type 1) with an offer (type 2). It answers any other
// request with an acknowledgement (5), or with a refusal (6) when the request is a renewal and
// refusals are on. The reply echoes the transaction id and the client hardware address.
void AnswerDhcp(const uint8_t* payload, size_t length) {
    dhcp_test::Request request;
    // Anything that does not parse is ignored and is not recorded in seen.
    if (!dhcp_test::ReadRequest(payload, length, &request)) {
        return;
    }
    g_server.seen.push_back(request);
    if (!g_server.answers) {
        return;
    }
    dhcp_test::Offer o;
    o.xid = request.xid;
    std::memcpy(o.mac, request.mac, 6);
    o.lease = g_server.lease;
    if (request.type == 1) {
        o.type = 2;
    } else {
        // A renewal is recognised by a nonzero client address. A client that starts over after a
        // refusal sends 0 and is acknowledged, even while refuseRenewals is set.
        const bool renewal = request.clientAddress != 0;
        o.type = renewal && g_server.refuseRenewals ? 6 : 5;
    }
    Deliver(dhcp_test::IpPacket(dhcp_test::ReplyMessage(o), kServer, 0xFFFFFFFF), false);
}

// Network driver of the instance. It brings the link up on enable, and it treats every outgoing
// packet as if it had reached the scripted server. Each sent packet is inspected, answered
// synchronously through Deliver, and then released. Commands not listed are reported as unhandled.
void Driver(NX_IP_DRIVER* request) {
    NX_IP* ip = request->nx_ip_driver_ptr;
    request->nx_ip_driver_status = NX_SUCCESS;
    switch (request->nx_ip_driver_command) {
        case NX_LINK_INITIALIZE:
            // mapping_needed tells the IP layer to resolve addresses with ARP, which is why ARP
            // requests reach this driver.
            ip->nx_ip_driver_mtu = 1518;
            ip->nx_ip_driver_mapping_needed = 1;
            // The instance's own hardware address, split into the high 16 bits and the low 32
            // bits.
            ip->nx_ip_arp_physical_address_msw = 0x0200;
            ip->nx_ip_arp_physical_address_lsw = 0x00000001;
            break;
        case NX_LINK_ENABLE:
            ip->nx_ip_driver_link_up = 1;
            break;
        case NX_LINK_PACKET_SEND:
        case NX_LINK_PACKET_BROADCAST:
        case NX_LINK_ARP_SEND:
        case NX_LINK_ARP_RESPONSE_SEND: {
            NX_PACKET* sent = request->nx_ip_driver_packet;
            const uint8_t* p = sent->nx_packet_prepend_ptr;
            const ULONG n = sent->nx_packet_length;
            if (request->nx_ip_driver_command == NX_LINK_ARP_SEND) {
                // Bytes 24 to 27 of an ARP packet are the target IP. Only requests aimed at the
                // server are answered.
                if (n >= 28 && dhcp_test::Get32(p + 24) == kServer) {
                    AnswerArp(p);
                }
            } else if (n >= 28 && p[9] == 17 && p[22] == 0 && p[23] == 67) {
                AnswerDhcp(p + 28, n - 28);
            }
            // The driver owns every packet handed to it, so each one is released here, whether or
            // not it was answered.
            nx_packet_transmit_release(sent);
            break;
        }
        default:
            request->nx_ip_driver_status = NX_UNHANDLED_COMMAND;
            break;
    }
}

class DhcpGlueTest : public testing_support::KernelTest {
protected:
    void SetUp() override {
        // Clears whatever the previous test left in the scripted server.
        g_server = ScriptedServer{};
        monitor_ = board_.Boot();
        ASSERT_NE(monitor_, nullptr);
        // The lambda runs during kernel boot. It creates the pool and an IP instance whose address
        // is 0, so the address can only come from DHCP, with a /24 mask and this file's driver,
        // then enables ARP and UDP.
        Boot([](uint8_t*) {
            ASSERT_EQ(
                nx_packet_pool_create(&g_pool, "NetX", 1568, g_poolMemory, sizeof g_poolMemory),
                NX_SUCCESS);
            ASSERT_EQ(nx_ip_create(&g_ip, "NetX IP Instance 0", 0, 0xFFFFFF00, &g_pool, &Driver,
                                   g_ipStack, sizeof g_ipStack, 1),
                      NX_SUCCESS);
            nx_arp_enable(&g_ip, g_poolMemory, 1024);
            nx_udp_enable(&g_ip);
        });
        // Runs one tick, so that the instance created at boot has started before the test body
        // runs.
        Advance(1);
    }
    void TearDown() override {
        // A client exists only when StartDhcp kept it. The client is deleted on a kernel thread
        // before the kernel itself is torn down.
        if (record_.nx_dhcp_impl != nullptr) {
            InThread([this] { nx_dhcp_delete(&record_); });
        }
        KernelTest::TearDown();
        net::EndOfBoot();
        monitor_.reset();
    }
    // Starts DHCP on the runner thread; its result once it has returned.
    void Start() {
        // StartInThread does not wait. result_ stays -1 until StartDhcp returns, and the tests
        // read it after each Advance to see whether the start has finished.
        StartInThread([this] { result_ = StartDhcp(&g_ip, &record_); });
    }
    std::string Env(const char* name) {
        const char* value = mon_getenv(name);
        return value != nullptr ? value : "<none>";
    }
    // Counts every occurrence of text in the captured output. Each search restarts one character
    // past the last hit, so overlapping occurrences are counted too.
    size_t Count(const std::string& text) {
        size_t n = 0;
        for (size_t at = Captured().find(text); at != std::string::npos;
             at = Captured().find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    static std::string& Captured() { return testing_support::Captured(); }

    monitor_test::TempBoard board_;
    std::unique_ptr<monitor::Monitor> monitor_;
    // The DHCP record that StartDhcp fills in. nx_dhcp_impl stays null when no client was kept.
    NX_DHCP record_{};
    // -1 means StartDhcp has not returned yet.
    int result_ = -1;
};

TEST_F(DhcpGlueTest, LinkThatNeverComesUp) {
    // The boot's link enable set this flag to 1, so it is cleared after boot.
    g_ip.nx_ip_driver_link_up = 0;  // the cable is out
    Start();
    // Stops 20 ticks short of the total time spent checking the link. The following 40 ticks cross
    // that total, so the result must change only in between.
    Advance(kDhcpLinkChecks * kDhcpLinkWait - 20);
    EXPECT_EQ(result_, -1) << "still checking the link";
    Advance(40);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(record_.nx_dhcp_impl, nullptr) << "no client was created";
    EXPECT_TRUE(g_server.seen.empty());
}

TEST_F(DhcpGlueTest, ServerThatNeverAnswers) {
    g_server.answers = false;
    // Read before the start, to show that a failed start leaves IPADD as it was.
    const std::string before = Env("IPADD");
    Start();
    // The two advances straddle kDhcpAddressWait: 100 ticks before it, and 200 ticks after it.
    Advance(kDhcpAddressWait - 100);
    EXPECT_EQ(result_, -1) << "still waiting";
    Advance(300);
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(record_.nx_dhcp_impl, nullptr) << "stopped and deleted";
    EXPECT_NE(Captured().find("nx_ip_status_check failed:0x"), std::string::npos);
    // Only discovers are seen, because no offer ever arrives. The bounds allow for the client's
    // back-off between retries.
    EXPECT_GE(g_server.seen.size(), 15u) << "discovery repeated with back-off";
    EXPECT_LE(g_server.seen.size(), 25u);
    for (const auto& r : g_server.seen) {
        EXPECT_EQ(r.type, 1);
    }
    EXPECT_EQ(g_ip.nx_ip_address, 0u);
    EXPECT_EQ(Env("IPADD"), before);
}

TEST_F(DhcpGlueTest, BindingReachesTheEnvironmentAndIsRenewed) {
    // A 120 s lease puts the renewal time at 60 s, so the test can reach it.
    g_server.lease = 120;
    Start();
    // Ten ticks are enough for the whole exchange of discover, offer, request and acknowledgement.
    Advance(10);
    ASSERT_EQ(result_, 1);
    EXPECT_EQ(g_ip.nx_ip_address, kOffered);
    EXPECT_EQ(g_ip.nx_ip_network_mask, 0xFFFFFF00u);
    EXPECT_EQ(g_ip.nx_ip_gateway_address, kServer);
    EXPECT_EQ(Env("IPADD"), "10.0.2.15");
    EXPECT_EQ(Env("NETMASK"), "255.255.255.0");
    EXPECT_EQ(Env("GIPADD"), "10.0.2.2");
    // The global database gets the address through the task that parses the environment, not
    // directly from the DHCP client.
    EXPECT_EQ(g_DataBase.Get(dbo::ipAdEntAddr), kOffered) << "the task's parser took them";
    EXPECT_NE(Captured().find("dhcp_state_changed, new state:5\nIP Address a00020f:10.0.2.15\n"
                              "Subnet ffffff00:255.255.255.0\nGateway a000202:10.0.2.2\n"),
              std::string::npos);
    EXPECT_NE(Captured().find("dhcp initialized ok\n"), std::string::npos);
    // Exactly two requests, a discover and then a request. The second asks for the offered
    // address.
    ASSERT_EQ(g_server.seen.size(), 2u);
    EXPECT_EQ(g_server.seen[1].type, 3);
    EXPECT_EQ(g_server.seen[1].requested, kOffered);

    // The lease's renewal time (half of 120 s) renews without being asked.
    Advance(6100);
    ASSERT_GE(g_server.seen.size(), 3u);
    EXPECT_EQ(g_server.seen[2].clientAddress, kOffered) << "a renewal from the bound address";
    // One state-5 line for the first binding and one for the timed renewal.
    EXPECT_EQ(Count("new state:5\n"), 2u);

    UINT status = 1;
    // The force-renew call runs on a kernel thread, and its status is read after the thread
    // returns.
    InThread([&] { status = nx_dhcp_force_renew(&record_); });
    EXPECT_EQ(status, NX_SUCCESS);
    Advance(10);
    EXPECT_EQ(Count("new state:5\n"), 3u);
    EXPECT_EQ(g_ip.nx_ip_address, kOffered);
}

TEST_F(DhcpGlueTest, RefusedRenewalStartsOver) {
    Start();
    Advance(10);
    ASSERT_EQ(result_, 1);
    // The server refuses only renewals. The client's new discovery after the refusal is still
    // answered.
    g_server.refuseRenewals = true;
    UINT status = 1;
    InThread([&] { status = nx_dhcp_force_renew(&record_); });
    EXPECT_EQ(status, NX_SUCCESS);
    Advance(10);
    EXPECT_EQ(g_ip.nx_ip_address, kOffered) << "bound again after a new discovery";
    EXPECT_EQ(Count("new state:5\n"), 2u);
    // The last request recorded has a client address of 0, so it counts as a new client and is
    // acknowledged.
    EXPECT_EQ(g_server.seen.back().type, 3);
    EXPECT_EQ(g_server.seen.back().clientAddress, 0u) << "requested as a new client";
    InThread([&] {
        // Stopping and then forcing a renewal in the same thread call shows that a stopped client
        // refuses with NX_DHCP_NOT_BOUND.
        nx_dhcp_stop(&record_);
        status = nx_dhcp_force_renew(&record_);
    });
    Advance(1);
    EXPECT_EQ(status, NX_DHCP_NOT_BOUND) << "stopped before the renewal was asked for";
}

}  // namespace
}  // namespace dhcp_glue_test
