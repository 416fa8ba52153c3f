// The telnet client follows its states over TCP client sockets of the first instance of a wire,
// talking to a telnet port on the second.

#include "comm/services/telnet_client.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/stack_core.h"
#include "platform/net/tests/two_instance_wire.h"
#include "runtime/tests/kernel_fixture.h"

namespace telnet_client_test {
namespace {

// The client is built on wire instance 0 and the peer socket on instance 1, so every test's
// traffic crosses the wire between them on this port.
constexpr UINT kPort = 23;

class TelnetClientTest : public testing_support::KernelTest {
protected:
    void SetUp() override {
        // The wire instances are made at boot, and the clock steps once before the thread builds
        // the client on them.
        Boot([](uint8_t*) { net_test::CreateWireInstances(); });
        Advance(1);
        InThread([this] {
            client_ = std::make_unique<CTelnetClient>(&net_test::g_ips[0], &net_test::g_pools[0]);
            // The peer socket is only created here, with a 4096-octet window; it takes connections
            // only after a test calls Listen.
            nx_tcp_socket_create(&net_test::g_ips[1], &peer_, "modem", NX_IP_NORMAL,
                                 NX_FRAGMENT_OKAY, NX_IP_TIME_TO_LIVE, 4096, nullptr, nullptr);
        });
    }
    void TearDown() override {
        // The client is destroyed inside a kernel thread while the kernel still runs; only then
        // are the kernel and the network stack torn down.
        InThread([this] { client_.reset(); });
        KernelTest::TearDown();
        net::EndOfBoot();
    }

    void Listen() {
        InThread([this] {
            // A listen queue of one is enough, since each test has at most one connection waiting.
            ASSERT_EQ(nx_tcp_server_socket_listen(&net_test::g_ips[1], kPort, &peer_, 1, nullptr),
                      NX_SUCCESS);
        });
    }
    // Connects the client, and the peer takes the connection.
    bool Connect() {
        bool connected = false;
        // Connect blocks until the handshake ends, so it runs in a started thread and the clock
        // steps two ticks before the peer accepts; `connected` is read only after that.
        StartInThread([&] { connected = client_->Connect(net_test::kAddress[1], kPort); });
        Advance(2);
        InThread([this] { nx_tcp_server_socket_accept(&peer_, TX_NO_WAIT); });
        return connected;
    }
    // The peer lets the connection go and listens again.
    void PeerDrops() {
        InThread([this] {
            nx_tcp_socket_disconnect(&peer_, TX_NO_WAIT);
            // Unaccept and relisten put the peer back on the same port, so a later Connect finds
            // it listening without a new Listen.
            nx_tcp_server_socket_unaccept(&peer_);
            nx_tcp_server_socket_relisten(&net_test::g_ips[1], kPort, &peer_);
        });
        Advance(2);
    }
    bool Call(bool (CTelnetClient::*op)()) {
        bool result = false;
        // The member is called through the pointer inside a kernel thread, and its bool is handed
        // back to the test thread.
        InThread([&] { result = (client_.get()->*op)(); });
        return result;
    }
    std::string PeerRead() {
        std::string text;
        NX_PACKET* packet = nullptr;
        // Every packet already queued is drained without waiting, and the string is empty when
        // none has arrived.
        while (nx_tcp_socket_receive(&peer_, &packet, TX_NO_WAIT) == NX_SUCCESS) {
            text.append(reinterpret_cast<const char*>(packet->nx_packet_prepend_ptr),
                        packet->nx_packet_length);
            nx_packet_release(packet);
        }
        return text;
    }

    std::unique_ptr<CTelnetClient> client_;
    NX_TCP_SOCKET peer_{};
};

TEST_F(TelnetClientTest, CallsInTheWrongStateDoNothing) {
    bool sent = true;
    InThread([&] { sent = client_->Send("AT\r", 3); });
    EXPECT_FALSE(sent) << "not connected";
    EXPECT_FALSE(Call(&CTelnetClient::Disconnect));
    EXPECT_FALSE(Call(&CTelnetClient::Delete)) << "never created";
    EXPECT_EQ(client_->GetState(), CTelnetClient::kNew);
    EXPECT_TRUE(Call(&CTelnetClient::Create));
    EXPECT_TRUE(Call(&CTelnetClient::Create)) << "already created";
    EXPECT_TRUE(Call(&CTelnetClient::Delete));
    EXPECT_EQ(client_->GetState(), CTelnetClient::kDeleted);
    bool connected = true;
    // Connect from kDeleted makes the client again before trying, so it fails only because no one
    // listens, and it stays kCreated.
    InThread([&] { connected = client_->Connect(net_test::kAddress[1], kPort); });
    EXPECT_FALSE(connected) << "nobody listens";
    EXPECT_EQ(client_->GetState(), CTelnetClient::kCreated) << "created again on the way";
}

TEST_F(TelnetClientTest, TalksAndSurvivesItsPeer) {
    Listen();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(client_->GetState(), CTelnetClient::kConnected);
    bool sent = false;
    InThread([&] { sent = client_->Send("AT+CSQ\r", 7); });
    EXPECT_TRUE(sent);
    // One tick lets the sent segment reach the peer before it reads.
    Advance(1);
    std::string got;
    InThread([&] { got = PeerRead(); });
    EXPECT_EQ(got, "AT+CSQ\r");

    InThread([this] {
        NX_PACKET* packet = nullptr;
        nx_packet_allocate(&net_test::g_pools[1], &packet, NX_TCP_PACKET, TX_NO_WAIT);
        const std::string reply = "+CSQ: 17,99\r\nOK\r\n";
        nx_packet_data_append(packet, reply.data(), ULONG(reply.size()), nullptr, TX_NO_WAIT);
        nx_tcp_socket_send(&peer_, packet, TX_NO_WAIT);
    });
    Advance(1);
    // The 17-octet reply meets an 8-octet buffer, so Receive gives 8 octets, "+CSQ: 17", and sets
    // length to 8.
    char buffer[8] = {};
    ULONG length = 0;
    bool received = false;
    InThread([&] { received = client_->Receive(buffer, sizeof buffer, &length, 10); });
    EXPECT_TRUE(received);
    EXPECT_EQ(std::string(buffer, length), "+CSQ: 17") << "at most the room given";

    // The modem's end goes away first: the disconnect still reaches its state.
    PeerDrops();
    EXPECT_TRUE(Call(&CTelnetClient::Disconnect));
    EXPECT_EQ(client_->GetState(), CTelnetClient::kDisconnected);
    InThread([&] { sent = client_->Send("AT\r", 3); });
    EXPECT_FALSE(sent);
    EXPECT_TRUE(Connect()) << "3 -> 4 again";
    // Delete succeeds from kConnected as well, without a Disconnect first.
    EXPECT_TRUE(Call(&CTelnetClient::Delete)) << "deleted while connected";
    EXPECT_EQ(client_->GetState(), CTelnetClient::kDeleted);
}

}  // namespace
}  // namespace telnet_client_test
