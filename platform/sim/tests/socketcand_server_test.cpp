// A socketcand client over a loopback socket: the greeting and handshake, the network's frames
// to the client after its grace pause, the client's frames onto the network, acknowledgement
// only while a raw-mode client is there.
#include "platform/sim/socketcand_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/sim/can_test_node.h"

namespace {

using Clock = std::chrono::steady_clock;

class Client {
public:
    explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::string& text) {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // Text received until it holds `marker` (or 5 s pass on the host).
    std::string ReadUntil(const std::string& marker) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (text_.find(marker) == std::string::npos && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                char buffer[512];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                text_.append(buffer, size_t(n));
            }
        }
        std::string all;
        all.swap(text_);
        return all;
    }

private:
    int fd_;
    bool connected_ = false;
    std::string text_;
};

TEST(SocketcandServer, RawModeClientsTradeFramesWithTheNetwork) {
    sim::CanNetwork network("sensor");
    sim::CanTestNode node;
    network.Attach(&node);
    sim::SocketcandServer server;
    server.AddNetwork(&network);
    std::string error;
    ASSERT_TRUE(server.Start(0, &error)) << error;

    sim::CanFrame frame;
    frame.id = 0x42180;
    frame.dlc = 2;
    frame.data[0] = 0x40;
    frame.data[1] = 0x07;
    node.Send(frame);
    network.Tick();
    EXPECT_EQ(node.Unacknowledged(), 1u) << "no client: nobody acknowledges";

    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadUntil("< hi >"), "< hi >");
    client.Send("< open sensor >");
    EXPECT_EQ(client.ReadUntil("< ok >"), "< ok >");
    client.Send("< rawmode >");
    EXPECT_EQ(client.ReadUntil("< ok >"), "< ok >") << "the ok comes alone";

    node.Send(frame);
    network.Tick();
    EXPECT_EQ(node.Acknowledged(), 1u);
    const std::string received = client.ReadUntil(" >");
    EXPECT_NE(received.find("< frame 00042180 0.020000 4007 >"), std::string::npos) << received;

    client.Send("< send 42100 2 0 1 >");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (node.Heard().empty() && Clock::now() < deadline) {
        network.Tick();
        std::this_thread::yield();  // the server's thread takes the message meanwhile
    }
    ASSERT_EQ(node.Heard().size(), 1u);
    EXPECT_EQ(node.Heard()[0].id, 0x42100u);
    EXPECT_EQ(node.Heard()[0].data[1], 0x01);
    server.Stop();
}

}  // namespace
