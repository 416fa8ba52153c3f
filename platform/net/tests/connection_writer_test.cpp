#include "platform/net/connection_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

TEST(ConnectionWriter, APeerThatTakesNothingHoldsItsQueueUpToTheBound) {
    auto& writer = net::ConnectionWriter::Get();
    Pair pair(4096);
    std::string sent;
    const std::string chunk = Chunk(7, 16 * 1024);
    for (;;) {
        const ssize_t n = writer.Send(pair.fd[0], chunk.data(), chunk.size());
        if (n < 0) {
            EXPECT_EQ(errno, EAGAIN);
            break;
        }
        sent += chunk;
        ASSERT_LT(sent.size(), 8 * net::ConnectionWriter::kMaxQueued) << "never full";
    }
    EXPECT_GE(sent.size() + chunk.size(), net::ConnectionWriter::kMaxQueued);
    // Once the peer reads, the queue drains and takes more.
    EXPECT_EQ(pair.Read(sent.size()), sent);
    ASSERT_EQ(writer.Send(pair.fd[0], chunk.data(), chunk.size()), ssize_t(chunk.size()));
    EXPECT_EQ(pair.Read(chunk.size()), chunk);
    // A plain close (slirp's clean-up) of a connection with writes queued comes after them:
    // the descriptor stays open until they are written.
    std::string more;
    while (writer.Send(pair.fd[0], chunk.data(), chunk.size()) > 0) {
        more += chunk;
    }
    ASSERT_TRUE(writer.Holds(pair.fd[0]));
    EXPECT_EQ(::close(pair.fd[0]), 0);
    EXPECT_TRUE(Open(pair.fd[0]));
    EXPECT_EQ(pair.Read(), more);  // then the end of the stream
    writer.Flush();
    EXPECT_FALSE(Open(pair.fd[0]));
    EXPECT_FALSE(writer.Holds(pair.fd[0]));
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
        errno = 0;
        EXPECT_EQ(writer.Send(pair.fd[0], "y", 1), -1);
        EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
        writer.Close(pair.fd[0]);
        writer.Flush();
        EXPECT_FALSE(Open(pair.fd[0]));
    }
}

}  // namespace
}  // namespace connection_writer_test
