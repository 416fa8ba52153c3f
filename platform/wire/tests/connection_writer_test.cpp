#include "platform/wire/connection_writer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace connection_writer_test {
namespace {

// A connected pair: the writer's end non-blocking (as slirp's connections are), the reader's
// blocking; small buffers where asked, so that the reader's end fills.
struct Pair {
    explicit Pair(int buffer = 0) {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
        ::fcntl(fd[0], F_SETFL, ::fcntl(fd[0], F_GETFL) | O_NONBLOCK);
        if (buffer != 0) {
            ::setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            ::setsockopt(fd[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
    }
    ~Pair() {
        if (fd[1] >= 0) {
            ::close(fd[1]);
        }
    }
    // Reads until the end of the stream, or `want` octets when given.
    std::string Read(size_t want = SIZE_MAX) {
        std::string got;
        char chunk[65536];
        while (got.size() < want) {
            const ssize_t n = ::read(fd[1], chunk, std::min(sizeof chunk, want - got.size()));
            if (n <= 0) {
                break;
            }
            got.append(chunk, size_t(n));
        }
        return got;
    }
    int fd[2] = {-1, -1};
};

// A loopback TCP connection (a reset is a TCP thing): the writer's end non-blocking, the
// reader's blocking, with small buffers so that the reader's end fills.
struct TcpPair {
    TcpPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
        ::listen(listener, 1);
        fd[1] = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(::connect(fd[1], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        fd[0] = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ::setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(fd[0], F_SETFL, ::fcntl(fd[0], F_GETFL) | O_NONBLOCK);
    }
    ~TcpPair() {
        if (fd[1] >= 0) {
            ::close(fd[1]);
        }
    }
    int fd[2] = {-1, -1};
};

bool Open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

std::string Chunk(size_t i, size_t size) {
    return std::string(size, char('a' + i % 26)) + std::to_string(i);
}

// What the kernel takes at once goes on the sender's thread; the rest waits for the writer, in
// order, and so do a shutdown and a close.
TEST(ConnectionWriter, WritesInOrderThenShutsDownAndClosesWhatWasQueued) {
    auto& writer = net::ConnectionWriter::Get();
    Pair pair;
    std::string sent;
    // Less than a queue's bound, whatever the kernel takes meanwhile.
    for (size_t i = 0; i < net::ConnectionWriter::kMaxQueued / 2000; ++i) {
        const std::string chunk = Chunk(i, 1000);
        ASSERT_EQ(writer.Send(pair.fd[0], chunk.data(), chunk.size()), ssize_t(chunk.size()));
        sent += chunk;
    }
    writer.Shutdown(pair.fd[0], SHUT_WR);
    writer.Close(pair.fd[0]);
    EXPECT_EQ(pair.Read(), sent);  // then the end of the stream
    writer.Flush();
    EXPECT_FALSE(Open(pair.fd[0]));
}

// Sends chunk after chunk until the writer takes no more; what it took. The last send may take
// part of its chunk only, as the kernel's would.
std::string SendUntilFull(int fd, const std::string& chunk) {
    auto& writer = net::ConnectionWriter::Get();
    std::string sent;
    for (;;) {
        const ssize_t n = writer.Send(fd, chunk.data(), chunk.size());
        if (n < 0) {
            EXPECT_EQ(errno, EAGAIN);
            return sent;
        }
        sent += chunk.substr(0, size_t(n));
        if (sent.size() > 8 * net::ConnectionWriter::kMaxQueued) {
            ADD_FAILURE() << "never full";
            return sent;
        }
    }
}

TEST(ConnectionWriter, APeerThatTakesNothingHoldsItsQueueUpToTheBound) {
    auto& writer = net::ConnectionWriter::Get();
    Pair pair(4096);
    const std::string chunk = Chunk(7, 16 * 1024);
    const std::string sent = SendUntilFull(pair.fd[0], chunk);
    EXPECT_GE(sent.size(), net::ConnectionWriter::kMaxQueued);
    EXPECT_NE(sent.size() % chunk.size(), 0u) << "the last send was not cut to the room left";
    EXPECT_FALSE(writer.HasRoom(pair.fd[0]));
    // Once the peer reads, the queue drains and takes more.
    EXPECT_EQ(pair.Read(sent.size()), sent);
    ASSERT_EQ(writer.Send(pair.fd[0], chunk.data(), chunk.size()), ssize_t(chunk.size()));
    EXPECT_EQ(pair.Read(chunk.size()), chunk);
    // A plain close (slirp's clean-up) of a connection with writes queued comes after them:
    // the descriptor stays open until they are written.
    const std::string more = SendUntilFull(pair.fd[0], chunk);
    ASSERT_TRUE(writer.Holds(pair.fd[0]));
    EXPECT_EQ(::close(pair.fd[0]), 0);
    EXPECT_TRUE(Open(pair.fd[0]));
    EXPECT_EQ(pair.Read(), more);  // then the end of the stream
    writer.Flush();
    EXPECT_FALSE(Open(pair.fd[0]));
    EXPECT_FALSE(writer.Holds(pair.fd[0]));
}

// A send on fd meets its peer's going away; then the close goes through.
void ExpectToldThePeerWentAwayThenClosed(int fd) {
    auto& writer = net::ConnectionWriter::Get();
    // Room may come before the reset does (the kernel took a little more while the peer still
    // had room): a send then goes into the queue, and a later one meets the error.
    int error = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (error != EPIPE && error != ECONNRESET && std::chrono::steady_clock::now() < deadline) {
        errno = 0;
        error = writer.Send(fd, "y", 1) < 0 ? errno : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET)
        << "the sender never met the error: " << error;
    writer.Close(fd);
    writer.Flush();
    EXPECT_FALSE(Open(fd));
}

// Counts the writer's room notices while it lives.
class RoomNotices {
public:
    RoomNotices() {
        net::ConnectionWriter::Get().SetRoomNotify([this] {
            std::lock_guard<std::mutex> guard(lock_);
            ++count_;
            told_.notify_all();
        });
    }
    ~RoomNotices() { net::ConnectionWriter::Get().SetRoomNotify(nullptr); }
    int Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }
    // True once a notice has come (5 s at most).
    bool Wait() {
        std::unique_lock<std::mutex> guard(lock_);
        return told_.wait_for(guard, std::chrono::seconds(5), [&] { return count_ != 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable told_;
    int count_ = 0;
};

// A queue that refused a send tells, once its peer has taken some of it, that it has room again:
// its sender may write though the kernel's socket, which the writer keeps full, shows none.
TEST(ConnectionWriter, AFullQueueTellsWhenItHasRoomAgain) {
    auto& writer = net::ConnectionWriter::Get();
    RoomNotices notices;
    Pair pair(4096);
    const std::string sent = SendUntilFull(pair.fd[0], Chunk(3, 16 * 1024));
    EXPECT_FALSE(writer.HasRoom(pair.fd[0]));
    EXPECT_EQ(notices.Count(), 0);
    EXPECT_EQ(pair.Read(2 * net::ConnectionWriter::kRoom),
              sent.substr(0, 2 * net::ConnectionWriter::kRoom));
    EXPECT_TRUE(notices.Wait());
    EXPECT_TRUE(writer.HasRoom(pair.fd[0]));
    writer.Close(pair.fd[0]);
    EXPECT_EQ(pair.Read(), sent.substr(2 * net::ConnectionWriter::kRoom));
    writer.Flush();
}

// A sender its full queue refused learns that the peer went away: it is told there is room, and
// its next send meets the error (it would otherwise wait for room that never comes, and never
// close the connection).
TEST(ConnectionWriter, ARefusedSenderIsToldWhenThePeerGoesAway) {
    RoomNotices notices;
    TcpPair pair;
    SendUntilFull(pair.fd[0], Chunk(4, 16 * 1024));
    // The peer leaves with octets unread: a reset.
    const linger abort{1, 0};
    ::setsockopt(pair.fd[1], SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(pair.fd[1]);
    pair.fd[1] = -1;
    EXPECT_TRUE(notices.Wait()) << "the refused sender was never told";
    ExpectToldThePeerWentAwayThenClosed(pair.fd[0]);
}

// A reset drops what is queued and closes at once, the peer told by a reset, whether or not
// anything was queued (while another connection's queue holds octets).
TEST(ConnectionWriter, AResetDropsWhatIsQueued) {
    auto& writer = net::ConnectionWriter::Get();
    Pair other(4096);
    SendUntilFull(other.fd[0], Chunk(9, 16 * 1024));
    ASSERT_TRUE(writer.Holds(other.fd[0]));
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "octets queued" : "nothing queued");
        TcpPair pair;
        std::string sent;
        if (queued) {
            sent = SendUntilFull(pair.fd[0], Chunk(5, 16 * 1024));
            ASSERT_TRUE(writer.Holds(pair.fd[0]));
        }
        writer.Reset(pair.fd[0]);
        // (A flush would wait for the other connection's queue too.)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Open(pair.fd[0]) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(Open(pair.fd[0]));
        EXPECT_FALSE(writer.Holds(pair.fd[0]));
        // The peer reads what its own kernel took before, then meets the reset.
        std::string got;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(pair.fd[1], buffer, sizeof buffer)) > 0) {
            got.append(buffer, size_t(n));
        }
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, ECONNRESET);
        EXPECT_LE(got.size(), sent.size()) << "more than was sent";
        EXPECT_EQ(got, sent.substr(0, got.size()));
        if (queued) {
            EXPECT_LT(got.size(), sent.size()) << "what was queued went after the reset";
        }
    }
    writer.Reset(other.fd[0]);
    writer.Flush();
}

// A peer that went away is told at once when nothing waits for the connection (the kernel
// refuses the octets), else to the send after the writer finds out.
TEST(ConnectionWriter, APeerThatWentAwayIsToldToTheSender) {
    auto& writer = net::ConnectionWriter::Get();
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "octets queued" : "nothing queued");
        Pair pair(4096);
        if (queued) {
            // The peer takes nothing: the kernel's buffer fills and the rest waits.
            const std::string chunk(16 * 1024, 'q');
            while (!writer.Holds(pair.fd[0])) {
                ASSERT_EQ(writer.Send(pair.fd[0], chunk.data(), chunk.size()),
                          ssize_t(chunk.size()));
            }
        }
        ::close(pair.fd[1]);
        pair.fd[1] = -1;
        writer.Flush();
        ExpectToldThePeerWentAwayThenClosed(pair.fd[0]);
    }
}

}  // namespace
}  // namespace connection_writer_test
