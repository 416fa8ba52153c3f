// A socketcand client over a loopback socket: the greeting and handshake, the network's frames
// to the client after its grace pause, the client's frames onto the network, acknowledgement
// only while a raw-mode client is there.
#include "platform/sim/socketcand_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/can_test_node.h"
#include "platform/sim/tests/can_frames.h"
#include "platform/sim/tests/loopback_socket.h"

namespace socketcand_server_test {
namespace {

namespace {

using Clock = std::chrono::steady_clock;
// How long the host may take to deliver what a test waits for (a loaded host is slow).
constexpr auto kPatience = std::chrono::seconds(30);

class Client {
public:
    // sendBuffer: the socket's send buffer (0: the system's, which grows to megabytes).
    explicit Client(uint16_t port, int sendBuffer = 0)
        : fd_(testing_support::ConnectLoopback(port, 0, sendBuffer)) {}
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Connected() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Closes the connection: with a reset (SO_LINGER 0) or a plain close.
    void Leave(bool reset) {
        if (reset) {
            const linger now{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(fd_);
        fd_ = -1;
    }
    void Send(const std::string& text) {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // Text received until it holds `marker` (or kPatience passes on the host).
    std::string ReadUntil(const std::string& marker) {
        const auto deadline = Clock::now() + kPatience;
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
    std::string text_;
};

// The network "sensor" with a scripted node, served on a free port.
class SocketcandServer : public ::testing::Test {
protected:
    void SetUp() override {
        network.Attach(&node);
        server.AddNetwork(&network);
        std::string refusal;
        ASSERT_TRUE(server.Start(0, &refusal)) << refusal;
    }
    void TearDown() override { server.Stop(); }

    sim::CanNetwork network{"sensor"};
    sim::CanTestNode node;
    sim::SocketcandServer server;
};

TEST_F(SocketcandServer, RawModeClientsTradeFramesWithTheNetwork) {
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
    const auto deadline = Clock::now() + kPatience;
    while (node.Heard().empty() && Clock::now() < deadline) {
        network.Tick();
        std::this_thread::yield();  // the server's thread takes the message meanwhile
    }
    ASSERT_EQ(node.Heard().size(), 1u) << "the client's frame on the network";
    EXPECT_EQ(node.Heard()[0].id, 0x42100u);
    EXPECT_EQ(node.Heard()[0].data[1], 0x01);
}

// A client opened in raw mode on the channel "sensor".
void OpenRaw(Client& client) {
    ASSERT_TRUE(client.Connected());
    client.ReadUntil("< hi >");
    client.Send("< open sensor >");
    client.ReadUntil("< ok >");
    client.Send("< rawmode >");
    client.ReadUntil("< ok >");
}

// Sends on a non-blocking socket until no write is taken for a second (held back) or everything
// is; the octets sent.
size_t SendUntilHeld(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ADD_FAILURE() << std::strerror(errno);
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) == 0) {
            break;
        }
    }
    return sent;
}

// Send messages of `count` frames of id 0x123, numbered in their first two octets.
std::string SendMessages(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char message[64];
        std::snprintf(message, sizeof message, "< send 123 8 %X %X 0 0 0 0 0 0 >", (i >> 8) & 0xFF,
                      i & 0xFF);
        text += message;
    }
    return text;
}

// A client writing far faster than the bus: it is held back by TCP (its writes are not taken
// while its frames wait for the bus), nothing is dropped, and the frames reach the network in
// order, no faster than the bus carries them.
TEST_F(SocketcandServer, AFastClientIsHeldBackNotDropped) {
    network.SetBitRate(1000000);  // 10000 bits a tick: 90 frames of 111 bits
    // A small send buffer: what the server takes before it is held back is some 200 KB.
    Client client(server.Port(), 16 << 10);
    OpenRaw(client);
    const int fd = client.Fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    constexpr int kFrames = 30000;  // some 1 MB
    const std::string text = SendMessages(kFrames);
    // The bus does not move: the server reads up to its bound and no further.
    size_t sent = SendUntilHeld(fd, text);
    EXPECT_LT(sent, text.size() / 2) << "the client's writes were taken while the bus stood";

    // The bus moves: the rest is taken as it carries the frames.
    uint64_t heard = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (heard < kFrames && Clock::now() < deadline) {
        if (sent < text.size()) {
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            sent += n > 0 ? size_t(n) : 0;
        }
        network.Tick();
        EXPECT_LE(node.HeardCount() - heard, 91u) << "no more than the bus carries in a tick";
        heard = node.HeardCount();
        if (!network.Busy()) {
            // The server's thread reads on meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(node.HeardCount(), uint64_t(kFrames)) << "frames heard by the time limit";
    EXPECT_EQ(sent, text.size());
    EXPECT_EQ(server.Dropped(), 0u);
    for (size_t i = 0; i < node.Heard().size(); ++i) {
        const sim::CanFrame& frame = node.Heard()[i];
        if ((frame.data[0] << 8 | frame.data[1]) != int(i & 0xFFFF)) {
            ADD_FAILURE() << "frame " << i << " out of order";
            break;
        }
    }
}

// A client that writes messages and does not read their replies: once kAnswerLimit of replies
// wait it is not read any more, so TCP holds it back (its writes stop being taken) and its
// replies stay bounded, while another client is answered. Once it reads, it gets every reply
// and is read again. A message that draws a long reply from every byte is bounded the same way.
TEST_F(SocketcandServer, AClientThatDoesNotReadItsRepliesIsHeldBack) {
    struct Case {
        const char* what;
        std::string message;
        std::string reply;
        size_t unanswered;  // messages still open at the end
    };
    for (const Case& c : {Case{"echo", "< echo >", "< echo >", 0},
                          Case{"broken", "<", "< error message too long or broken >", 1}}) {
        SCOPED_TRACE(c.what);
        Client writer(server.Port(), 16 << 10);
        ASSERT_TRUE(writer.Connected());
        writer.ReadUntil("< hi >");
        const int fd = writer.Fd();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string chunk;
        while (chunk.size() < 4096) {
            chunk += c.message;
        }
        // Far more than the socket buffers and the bound hold: reached only if the server
        // reads on.
        constexpr size_t kCap = 64 << 20;
        size_t sent = 0;
        bool held = false;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!held && sent < kCap && Clock::now() < deadline) {
            // A write the socket took in part goes on where it stopped: the stream stays whole
            // messages, however the host frees room.
            const size_t at = sent % chunk.size();
            const ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            // Held back once no write is taken for a second.
            pollfd p{fd, POLLOUT, 0};
            held = ::poll(&p, 1, 1000) == 0;
        }
        EXPECT_TRUE(held) << sent << " bytes taken";
        EXPECT_LT(sent, kCap);

        Client other(server.Port());
        ASSERT_TRUE(other.Connected());
        other.ReadUntil("< hi >");
        other.Send("< echo >");
        EXPECT_EQ(other.ReadUntil("< echo >"), "< echo >") << "another client is served";

        // Every message taken is answered once the writer reads: none was dropped.
        const size_t messages = sent / c.message.size() - c.unanswered;
        size_t replies = 0;
        std::string text;
        // Read until every reply has come or none comes for a while (a loaded host is slow).
        pollfd p{fd, POLLIN, 0};
        while (replies < messages && ::poll(&p, 1, 30000) == 1) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            text.append(buffer, size_t(n));
            size_t from = 0;
            for (size_t at = text.find(c.reply); at != std::string::npos;
                 at = text.find(c.reply, from)) {
                ++replies;
                from = at + c.reply.size();
            }
            text.erase(0, from);
        }
        EXPECT_EQ(replies, messages);
    }
}

// A client that leaves frees its place among the kMaxClients at once, while the bus has not
// moved: one that sent a few frames and closed (they still go on the bus), one that sent more
// than the server takes and closed, one that flooded until held back and reset. Frames of
// clients that left wait for the bus, kInLimit of them at most.
TEST_F(SocketcandServer, AClientThatLeavesFreesItsPlaceAtOnce) {
    struct Case {
        const char* what;
        int frames;  // 0: until held back
        bool reset;
    };
    const Case cases[] = {
        {"a few frames, then a close", 3, false},
        {"more frames than the server takes, then a close", 2000, false},
        {"a flood until held back, then a reset", 0, true},
    };
    network.SetBitRate(1000000);
    std::vector<std::unique_ptr<Client>> others;
    for (size_t i = 0; i + 1 < sim::SocketcandServer::kMaxClients; ++i) {
        others.push_back(std::make_unique<Client>(server.Port()));
        ASSERT_EQ(others.back()->ReadUntil("< hi >"), "< hi >");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client leaving(server.Port(), 16 << 10);
        OpenRaw(leaving);
        {
            Client refused(server.Port());
            EXPECT_EQ(refused.ReadUntil(" >"), "< error too many clients >") << "all places taken";
        }
        if (c.frames > 0) {
            leaving.Send(SendMessages(c.frames));
        } else {
            const int fd = leaving.Fd();
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            const std::string flood = SendMessages(30000);
            EXPECT_LT(SendUntilHeld(fd, flood), flood.size()) << "held back";
        }
        const uint64_t heard = node.HeardCount();
        leaving.Leave(c.reset);
        Client next(server.Port());
        EXPECT_EQ(next.ReadUntil("< hi >"), "< hi >") << "served, the bus not moved";

        // The bus moves (far more than the frames kept need): the client's place was freed
        // after the server took what it kept of them.
        for (int tick = 0; tick < 1000; ++tick) {
            network.Tick();
        }
        if (c.frames == 3) {
            EXPECT_EQ(node.HeardCount() - heard, 3u) << "the frames of a client that left";
        } else {
            EXPECT_LE(node.HeardCount() - heard, sim::SocketcandServer::kInLimit);
        }
    }
}

// A session outlives its network: a boot's network detached and the next one attached, the same
// client hears the new network and sends on it.
TEST_F(SocketcandServer, SessionsCarryOverToTheNextBootsNetwork) {
    Client client(server.Port());
    OpenRaw(client);

    server.DetachNetworks();  // the boot ends
    sim::CanNetwork next("sensor");
    sim::CanTestNode device;
    next.Attach(&device);
    server.AttachNetwork(0, &next);

    device.Send(testing_support::Frame(0x42105, {0x00, 1, 1}));
    next.Tick();
    EXPECT_EQ(device.Acknowledged(), 1u) << "the client's gateway is on the new network";
    const std::string received = client.ReadUntil(" >");
    EXPECT_NE(received.find("< frame 00042105 "), std::string::npos) << received;
    client.Send("< send 42185 2 40 19 >");
    const auto deadline = Clock::now() + kPatience;
    while (device.Heard().empty() && Clock::now() < deadline) {
        next.Tick();
        std::this_thread::yield();
    }
    ASSERT_EQ(device.Heard().size(), 1u) << "the client's frame on the next boot's network";
    EXPECT_EQ(device.Heard()[0].id, 0x42185u);
    server.DetachNetworks();  // before this boot's network ends
}

}  // namespace

}  // namespace
}  // namespace socketcand_server_test
