#pragma once
// The controller's TCP ports on the host: each port the controller listens on is listened on at
// 127.0.0.1 (port + the offset), and each client connection there is carried to the controller
// by a relay of its own (tcp_relay.h), as a client at the host alias, from the client's own port.
// The relay carries out the connection's end as the controller's stack decides it; the bridge
// only moves octets and segments between the host's sockets and the wire.
//
// A segment of the controller from one of these ports belongs to a relay by its ports; one that
// none has is answered with a reset (a relay that ended has nothing left), except a SYN: the
// controller's own connections go to slirp. Every call but Ask is made under the wire's lock.
//
//   TcpBridge bridge({controller, alias, controllerMac, aliasMac}, emit);
//   bridge.Listen(161, 10161);
//   if (bridge.FromController(frame, n, now)) ...   // the controller's frames, before slirp
//   from = fds.size(); deadline = bridge.Fill(fds, paused, now);  poll;
//   bridge.Serve(fds, from, now);
//   questions = bridge.TakeQuestions();  TcpBridge::Ask(questions);  bridge.Answered(questions,
//   now);
//
// What a client has read is asked of the kernel's socket diagnostics, which may take its time
// (a loaded host): Ask is the one call made without the wire's lock, so that the controller's
// sends meanwhile are not held up.
//
// Out of descriptors (EMFILE), a listener's newcomers are still told: the bridge keeps one
// descriptor in reserve, gives it up to accept each newcomer waiting and reset it, and takes it
// back. The listeners then rest until the bridge closes a socket of its own, or kFullRestMs.

#include <netinet/in.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/wire/client_progress.h"
#include "platform/wire/host_closer.h"
#include "platform/wire/tcp_relay.h"
#include "platform/wire/tcp_segment.h"

namespace net {

class TcpBridge {
public:
    struct Config {
        uint32_t controller = 0x0A00020F;  // host order
        uint32_t alias = 0x0A000202;       // the host alias: the clients' address
    };
    // A frame to the controller.
    using Emit = std::function<void(std::vector<uint8_t> frame)>;
    // Of the host connections: the listeners' backlog, and what a connection's socket holds
    // that its client has not taken (small, as the relay's own window: the controller, not the
    // host, holds what the client has not taken). The segment size keeps a slow reader's
    // window opening read by read.
    static constexpr int kBacklog = 64;
    static constexpr int kHostSendBuffer = 4096;
    static constexpr int kHostSegment = 1460;
    // A listener's connections are accepted one a round: a second accept would mostly find
    // none (a failed call per connection), and the next round's poll shows the next at once.
    static constexpr size_t kAcceptsPerRound = 1;
    // A client with octets unread is asked after (client_progress.h) this often. Once half its
    // window is used, more often: every millisecond at first (a client that reads as fast as
    // answers come never finds its window shut), then every 25 ms until a second has passed.
    static constexpr int64_t kMeasureMs = 100;
    static constexpr int64_t kPressedMeasureMs = 1;
    static constexpr int64_t kPressedQuickMs = 100;
    static constexpr int64_t kPressedSlowerMs = 25;
    static constexpr int64_t kPressedEagerMs = 1000;
    static constexpr int64_t kFullRestMs = 100;

    TcpBridge(Config config, Emit emit);
    ~TcpBridge();
    TcpBridge(const TcpBridge&) = delete;
    TcpBridge& operator=(const TcpBridge&) = delete;

    // Listens on 127.0.0.1:hostPort for the controller's port: 0, or the error (errno).
    int Listen(uint16_t port, uint16_t hostPort);
    // The port's listener closes; its connections go on to their ends.
    void Unlisten(uint16_t port);
    // Every socket closes; clients are reset.
    void Close();

    // A frame of the controller: true when it was the bridge's.
    bool FromController(const uint8_t* frame, size_t length, int64_t nowMs);

    // Before a poll: the bridge's sockets and the events each waits for (no input while
    // paused: the controller's receive queue is full). Returns the time (ms) its relays' timers
    // are due, INT64_MAX when none is.
    int64_t Fill(std::vector<pollfd>& fds, bool paused, int64_t nowMs);
    // After the poll: fds from `from` on are the bridge's (from this round's Fill). Then the
    // relays' timers that are due, and the questions due about clients' reads.
    void Serve(const std::vector<pollfd>& fds, size_t from, int64_t nowMs);

    // A question about what a client has read: its host socket's part is answered when it is
    // taken, the client's own by Ask.
    struct Question {
        uint64_t connection;  // the connection's serial
        uint64_t handed;
        std::optional<uint64_t> unsent;
        sockaddr_in client;
        sockaddr_in local;
        ClientQueue queue;
    };
    std::vector<Question> TakeQuestions() { return std::move(questions_); }
    // Without the wire's lock (touches nothing of the bridge's).
    static void Ask(std::vector<Question>& questions);
    // The answers, to the connections still there.
    void Answered(const std::vector<Question>& questions, int64_t nowMs);

    size_t Connections() const { return connections_.size(); }
    // Host connections closed in order whose clients have not taken everything yet.
    size_t Lingering() const { return closer_.Lingering(); }
    // Host connections handed to the closer and not yet closed nor lingering.
    size_t Closing() const { return closer_.Pending(); }
    size_t Listeners() const { return listeners_.size(); }
    // Newcomers accepted only to be reset, for want of a descriptor.
    uint64_t Refused() const { return refused_; }

private:
    struct Connection;
    struct Listener {
        int fd;
        sockaddr_in address;  // 127.0.0.1 and the host port: its connections' own end
    };

    using Key = std::pair<uint16_t, uint16_t>;  // the controller's port, the client's

    void Accept(const Listener& listener, uint16_t port, int64_t nowMs);
    // No descriptor for a newcomer of the listener's: each one waiting is told, and the
    // listeners rest.
    void OutOfDescriptors(const Listener& listener, int64_t nowMs);
    // When the connection's client is next asked what it has read (INT64_MAX: not while it has
    // read everything handed to it), and the asking.
    static int64_t MeasureDue(const Connection& connection);
    void Measure(Connection& connection, int64_t nowMs);
    // Notes when half the connection's window is used (its client is then asked more often).
    static void Pressed(Connection& connection, int64_t nowMs);
    void ServeConnection(Connection& connection, short events, int64_t nowMs);
    void Answer(const TcpSegment& stray);
    void ToController(const TcpSegment& segment);

    Config config_;
    Emit emit_;
    // Its connections' host sockets end there. A listener that rests for want of descriptors
    // tries again once the closer has closed one since the rest began.
    HostCloser closer_;
    uint64_t closedAtRest_ = 0;
    MacAddress controllerMac_;  // learned from its frames; broadcast until then
    MacAddress aliasMac_;
    std::map<uint16_t, Listener> listeners_;  // by the controller's port
    std::map<Key, std::unique_ptr<Connection>> connections_;
    // The sockets of the last Fill, in order: a listener's port, or a connection's key.
    std::vector<std::pair<bool, Key>> polled_;
    int reserve_ = -1;         // a descriptor kept for telling newcomers when none is left
    int64_t restUntilMs_ = 0;  // the listeners are not polled until then
    uint64_t refused_ = 0;
    uint64_t serials_ = 0;
    std::vector<Question> questions_;
    std::mt19937 random_;
    std::vector<uint8_t> buffer_;
};

}  // namespace net
