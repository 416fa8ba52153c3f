#include "platform/wire/tcp_bridge.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
// The host header redefines lwIP's TCP_MSS; keep lwIP's value for the code compiled after it.
#pragma push_macro("TCP_MSS")
#include <netinet/tcp.h>
#pragma pop_macro("TCP_MSS")
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace net {
namespace {

int OpenReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

// A client's connection: the host socket and its relay, which ends it.
struct TcpBridge::Connection final : TcpRelay::Ends {
    Connection(TcpBridge* bridge, int fd, TcpRelay::Address address, uint32_t iss,
               const sockaddr_in& client, const sockaddr_in& local, uint64_t serial)
        : bridge(bridge),
          fd(fd),
          relay(address, iss, this),
          client(client),
          local(local),
          serial(serial) {}
    ~Connection() override {
        if (fd >= 0) {
            HostClose(true);
        }
    }

    void ToController(const TcpSegment& segment) override { bridge->ToController(segment); }
    ssize_t HostSend(const uint8_t* data, size_t length) override {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            return n;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    }
    void HostShutdown() override { ::shutdown(fd, SHUT_WR); }
    void HostClose(bool reset) override {
        bridge->closer_.Close(fd, reset);
        fd = -1;
    }

    TcpBridge* bridge;
    int fd;
    TcpRelay relay;
    sockaddr_in client;  // the host connection's ends
    sockaddr_in local;
    uint64_t serial;
    // Its relay opens the connection to the controller only after one round of polls has shown
    // the client still there: a client that resets at once never takes a place in the port's
    // queue (a burst of them would fill it before their resets came).
    bool opened = false;
    bool polled = false;
    bool asking = false;          // a question about its client's reads is on its way
    uint64_t measured = 0;        // what the client had read when last asked
    int64_t measuredMs = 0;       // when
    int64_t pressedSinceMs = -1;  // half the window used since (-1: less is)
};

TcpBridge::TcpBridge(Config config, Emit emit)
    : config_(config),
      emit_(std::move(emit)),
      reserve_(OpenReserve()),
      random_(std::random_device{}()) {
    std::memset(controllerMac_.octets, 0xFF, 6);
    // slirp's own address for its host alias: 52:55 and the address.
    const uint8_t alias[6] = {0x52,
                              0x55,
                              uint8_t(config.alias >> 24),
                              uint8_t(config.alias >> 16),
                              uint8_t(config.alias >> 8),
                              uint8_t(config.alias)};
    std::memcpy(aliasMac_.octets, alias, 6);
}

TcpBridge::~TcpBridge() {
    Close();
    if (reserve_ >= 0) {
        ::close(reserve_);
    }
}

int TcpBridge::Listen(uint16_t port, uint16_t hostPort) {
    if (listeners_.count(port) != 0) {
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    // Connections accepted take these from the listener.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &kHostSegment, sizeof kHostSegment);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kHostSendBuffer, sizeof kHostSendBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(hostPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    listeners_[port] = Listener{fd, a};
    return 0;
}

void TcpBridge::Unlisten(uint16_t port) {
    const auto found = listeners_.find(port);
    if (found != listeners_.end()) {
        ::close(found->second.fd);
        listeners_.erase(found);
    }
}

void TcpBridge::Close() {
    for (const auto& [port, listener] : listeners_) {
        ::close(listener.fd);
    }
    listeners_.clear();
    connections_.clear();  // each resets its client
}

void TcpBridge::ToController(const TcpSegment& segment) {
    emit_(MakeTcpFrame(controllerMac_, aliasMac_, segment));
}

// A segment no relay has: the connection it belongs to has ended here, and the controller's end
// is reset where it expects (its acknowledgement's number).
void TcpBridge::Answer(const TcpSegment& stray) {
    if (stray.Has(TcpSegment::kRst)) {
        return;
    }
    TcpSegment reset;
    reset.source = stray.destination;
    reset.destination = stray.source;
    reset.sourcePort = stray.destinationPort;
    reset.destinationPort = stray.sourcePort;
    if (stray.Has(TcpSegment::kAck)) {
        reset.seq = stray.ack;
        reset.flags = TcpSegment::kRst;
    } else {
        reset.ack = stray.seq + stray.Span();
        reset.flags = TcpSegment::kRst | TcpSegment::kAck;
    }
    ToController(reset);
}

bool TcpBridge::FromController(const uint8_t* frame, size_t length, int64_t nowMs) {
    TcpSegment s;
    MacAddress from;
    if (!ReadTcpFrame(frame, length, &s, &from) || s.source != config_.controller ||
        s.destination != config_.alias) {
        return false;
    }
    const auto found = connections_.find({s.sourcePort, s.destinationPort});
    if (found == connections_.end()) {
        // The controller's own connection (its SYN, and what follows on it) is slirp's.
        if (listeners_.count(s.sourcePort) == 0 || s.Has(TcpSegment::kSyn)) {
            return false;
        }
        controllerMac_ = from;
        Answer(s);
        return true;
    }
    controllerMac_ = from;
    found->second->relay.FromController(s, nowMs);
    if (found->second->relay.Done()) {
        connections_.erase(found);
    } else {
        Pressed(*found->second, nowMs);
    }
    return true;
}

void TcpBridge::OutOfDescriptors(const Listener& listener, int64_t nowMs) {
    restUntilMs_ = nowMs + kFullRestMs;
    closedAtRest_ = closer_.Closed();
    if (reserve_ < 0) {
        return;  // another thread took it when it was given up last
    }
    ::close(reserve_);
    for (size_t n = 0; n < size_t(kBacklog); ++n) {
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            break;
        }
        HostCloser::CloseWithReset(fd);  // at once: the reserve is taken back next
        ++refused_;
    }
    reserve_ = OpenReserve();
}

void TcpBridge::Accept(const Listener& listener, uint16_t port, int64_t nowMs) {
    if (reserve_ < 0) {
        reserve_ = OpenReserve();
    }
    for (size_t n = 0; n < kAcceptsPerRound; ++n) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                OutOfDescriptors(listener, nowMs);
            }
            return;
        }
        // What the client sent already goes with the connection's first segments. A client that
        // reset before it was accepted has gone: the controller never sees it (it would take a
        // place in its port's queue until the reset came after it).
        buffer_.resize(TcpRelay::kToController);
        const ssize_t got = ::recv(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            continue;
        }
        const uint16_t clientPort = ntohs(peer.sin_port);
        const Key key{port, clientPort};
        // A relay of the same ports that has not ended yet (its client went, and the port came
        // round again) gives way: its controller's end is reset.
        if (const auto old = connections_.find(key); old != connections_.end()) {
            old->second->relay.HostFailed(nowMs);
            connections_.erase(old);
        }
        TcpRelay::Address address{config_.controller, port, config_.alias, clientPort};
        auto connection = std::make_unique<Connection>(this, fd, address, uint32_t(random_()), peer,
                                                       listener.address, ++serials_);
        connection->measuredMs = nowMs;  // a client that reads at once is never asked
        if (got > 0) {
            connection->relay.FromHost(buffer_.data(), size_t(got), nowMs);
        } else if (got == 0) {
            connection->relay.HostEnded(nowMs);
        }
        connections_[key] = std::move(connection);
    }
}

int64_t TcpBridge::MeasureDue(const Connection& connection) {
    if (connection.relay.Delivered() <= connection.measured || connection.relay.Done() ||
        connection.asking) {
        return INT64_MAX;
    }
    if (connection.pressedSinceMs < 0) {
        return connection.measuredMs + kMeasureMs;
    }
    const int64_t pressed = connection.measuredMs - connection.pressedSinceMs;
    const int64_t every = pressed < kPressedQuickMs   ? kPressedMeasureMs
                          : pressed < kPressedEagerMs ? kPressedSlowerMs
                                                      : kMeasureMs;
    return connection.measuredMs + every;
}

void TcpBridge::Pressed(Connection& connection, int64_t nowMs) {
    if (connection.relay.Unread() < TcpRelay::kWindow / 2) {
        connection.pressedSinceMs = -1;
    } else if (connection.pressedSinceMs < 0) {
        connection.pressedSinceMs = nowMs;
        connection.measuredMs = nowMs - kPressedMeasureMs;  // asked at once
    }
}

void TcpBridge::Measure(Connection& connection, int64_t nowMs) {
    connection.measuredMs = nowMs;
    connection.asking = true;
    questions_.push_back(Question{connection.serial, connection.relay.Delivered(),
                                  UnsentOctets(connection.fd), connection.client, connection.local,
                                  ClientQueue{}});
}

void TcpBridge::Ask(std::vector<Question>& questions) {
    for (Question& question : questions) {
        question.queue = ClientUnread(question.client, question.local);
    }
}

void TcpBridge::Answered(const std::vector<Question>& questions, int64_t nowMs) {
    for (const Question& question : questions) {
        const auto found = std::find_if(connections_.begin(), connections_.end(), [&](auto& c) {
            return c.second->serial == question.connection;
        });
        if (found == connections_.end()) {
            continue;
        }
        Connection& connection = *found->second;
        connection.asking = false;
        // A question the kernel left unanswered tells nothing: the next round asks again.
        const std::optional<uint64_t> read =
            ClientReadOf(question.handed, question.unsent, question.queue);
        if (read && *read > connection.measured && !connection.relay.Done()) {
            connection.measured = *read;
            connection.relay.ClientRead(*read, nowMs);
        }
        Pressed(connection, nowMs);
        if (connection.relay.Done()) {
            connections_.erase(found);
        }
    }
}

int64_t TcpBridge::Fill(std::vector<pollfd>& fds, bool paused, int64_t nowMs) {
    // The connections before the listeners: a client that has gone is ended at the controller
    // before a new connection of its port reaches it (which would find its port's queue still
    // full of them).
    polled_.clear();
    int64_t due = INT64_MAX;
    for (const auto& [key, connection] : connections_) {
        const TcpRelay& relay = connection->relay;
        due = std::min({due, relay.Deadline(), MeasureDue(*connection)});
        if (!connection->opened) {
            connection->polled = true;
            due = 0;  // opened at the next round, at once
        }
        if (!relay.HostPolls()) {
            continue;
        }
        short events = 0;
        events |= !paused && relay.HostRoom() != 0 ? POLLIN : 0;
        events |= relay.WantsHostWrite() ? POLLOUT : 0;
        // Errors and hang-ups come without asking: a client's reset is seen at once.
        fds.push_back(pollfd{connection->fd, events, 0});
        polled_.emplace_back(false, key);
    }
    bool resting = nowMs < restUntilMs_;
    if (resting && closer_.Closed() != closedAtRest_) {
        restUntilMs_ = 0;  // a descriptor was given back
        resting = false;
    }
    if (resting) {
        due = std::min(due, restUntilMs_);
    }
    for (const auto& [port, listener] : listeners_) {
        fds.push_back(pollfd{listener.fd, short(paused || resting ? 0 : POLLIN), 0});
        polled_.emplace_back(true, Key{port, 0});
    }
    return due;
}

void TcpBridge::ServeConnection(Connection& connection, short events, int64_t nowMs) {
    TcpRelay& relay = connection.relay;
    if (!connection.opened) {
        if (events & POLLERR) {
            connection.HostClose(true);  // gone before the controller saw it
            relay.Forget();
        }
        return;
    }
    if (events & POLLOUT) {
        relay.HostWritable(nowMs);
    }
    if (relay.Done()) {
        return;
    }
    if (events & POLLERR) {
        relay.HostFailed(nowMs);
        return;
    }
    if (!(events & (POLLIN | POLLHUP)) || relay.HostRoom() == 0) {
        return;
    }
    buffer_.resize(std::min(relay.HostRoom(), size_t(65536)));
    const ssize_t n = ::recv(connection.fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (n > 0) {
        relay.FromHost(buffer_.data(), size_t(n), nowMs);
    } else if (n == 0) {
        relay.HostEnded(nowMs);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        relay.HostFailed(nowMs);
    }
}

void TcpBridge::Serve(const std::vector<pollfd>& fds, size_t from, int64_t nowMs) {
    for (size_t i = 0; i < polled_.size() && from + i < fds.size(); ++i) {
        const short revents = fds[from + i].revents;
        if (revents == 0) {
            continue;
        }
        const auto& [listener, key] = polled_[i];
        if (listener) {
            const auto found = listeners_.find(key.first);
            if (found != listeners_.end() && found->second.fd == fds[from + i].fd) {
                Accept(found->second, key.first, nowMs);
            }
            continue;
        }
        const auto found = connections_.find(key);
        if (found == connections_.end() || found->second->fd != fds[from + i].fd) {
            continue;  // ended (or replaced) since the poll was filled
        }
        ServeConnection(*found->second, revents, nowMs);
        if (found->second->relay.Done()) {
            connections_.erase(found);
        }
    }
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& connection = *it->second;
        if (!connection.opened && connection.polled) {
            connection.opened = true;
            connection.relay.Open(nowMs);
        }
        if (MeasureDue(connection) <= nowMs) {
            Measure(connection, nowMs);
        }
        if (connection.relay.Deadline() <= nowMs) {
            connection.relay.Tick(nowMs);
        }
        it = connection.relay.Done() ? connections_.erase(it) : std::next(it);
    }
}

}  // namespace net
