#pragma once
// The CAN networks of the board served on 127.0.0.1 in socketcand's protocol (raw mode), so
// that python-can's socketcand interface, its logger and viewer, and scripts playing a device
// node work against the simulated networks. Each network has a gateway node: while a raw-mode
// client is on the channel it acknowledges the network's frames (as a real CAN interface
// does) and hands each to every client of the channel; frames the clients send go on the
// network at the next tick and reach the channel's other clients too. A helper thread serves
// the sockets; it only queues, the gateways move frames on the kernel's tick.
//
// A client's frames go on the network as fast as the bus carries them (CanNetwork::Room); a
// client that writes faster is held back by TCP itself: its socket is not read while its
// queue is full. So is a client that does not read the replies to its messages: its socket is
// not read while kAnswerLimit of them wait. A client that closes or resets its connection frees
// its place among the kMaxClients at once: the frames it sent that wait for the bus still go on
// it (kInLimit in all, of every client that left), the rest is dropped. The server and its
// sessions outlive the board's restarts: the networks of a boot are attached to the channels at
// its start and detached at its end. A port that is refused at the start is tried again every
// 2 s (LoopbackListener) by the server's thread.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/can_network.h"
#include "platform/sim/loopback_listener.h"
#include "platform/sim/socketcand_session.h"

namespace sim {

class SocketcandServer {
public:
    static constexpr uint16_t kBasePort = 9536;
    static constexpr size_t kMaxClients = 16;
    // Text waiting for a slow client, at most; frames beyond are dropped.
    static constexpr size_t kOutLimit = 1 << 20;
    // Replies waiting for a client: while this many bytes wait, its socket is not read (the
    // network's frames do not count: they are dropped past kOutLimit).
    static constexpr size_t kAnswerLimit = 64 << 10;
    // Frames a client sent that wait for the bus: while this many wait, its socket is not read.
    static constexpr size_t kInLimit = 1024;
    // A new raw-mode client gets frames after this pause, so that its "< ok >" arrives alone.
    static constexpr int kRawGraceMs = 100;
    // A new client that finds every place taken waits this long for one that left: the host may
    // tell of a connection's end after the next one it has already accepted.
    static constexpr int kFullGraceMs = 250;

    SocketcandServer();
    ~SocketcandServer();
    SocketcandServer(const SocketcandServer&) = delete;
    SocketcandServer& operator=(const SocketcandServer&) = delete;

    // Before Start: the channel of a network (its name, or canN in the order added).
    void AddNetwork(CanNetwork* network);
    // A later boot's network on channel `channel` (one of the same name, replacing the last
    // one); and all networks off their channels, before a boot's networks end. Clients stay.
    void AttachNetwork(size_t channel, CanNetwork* network);
    void DetachNetworks();
    // Serves 127.0.0.1:port (0: any free port) from the server's thread. `served` runs once the
    // port is the server's: here, or on that thread after a refusal. False when the port is
    // refused for now: `refusal` says why, and `log` gets the line when it is taken.
    bool Start(uint16_t port, std::string* refusal, LoopbackListener::Log log = nullptr,
               std::function<void()> served = nullptr);
    void Stop();
    // The port asked for, or the one taken for 0.
    uint16_t Port() const { return listener_ ? listener_->Port() : 0; }
    // Frames dropped because a client did not read them in time.
    uint64_t Dropped() const;

private:
    class Gateway;
    struct Client;

    void Run();
    void Wake();
    void Accept();
    // Newcomers waiting for a place: served once one is free, refused at their time.
    void SeatWaiting();
    // Takes what the client sent; true when it took some.
    bool Serve(Client& client, bool* closed);
    // Whether the client is read: its frames do not fill their queue, its replies are taken.
    static bool Readable(const Client& client);
    static pollfd Events(const Client& client);
    // Serves what the poll found on the clients' sockets; those that left are let go.
    void Hear(const pollfd* fds, const std::vector<Client*>& clients);
    // Hears the live clients now, without waiting: those that left free their places.
    void HearLeaving();
    // Clients that closed or reset their connections: their places are free at once.
    void Leave(const std::vector<Client*>& gone);
    // Clients that have not left (under the lock).
    size_t LiveClients() const;
    bool Flush(Client& client);
    // From the gateways (kernel context).
    void Deliver(int channel, const std::string& text, const Client* except);
    bool HasRawClient(int channel) const;
    bool HasInput(int channel) const;
    // At most `room` frames the channel's clients sent, taken from each in turn.
    std::vector<CanFrame> TakeInput(int channel, uint64_t now, size_t room);
    // The channel's gateway asks for ticks, unless no network is attached.
    void InputArrived(int channel);

    std::vector<std::unique_ptr<Gateway>> gateways_;
    std::vector<std::string> channels_;
    std::unique_ptr<LoopbackListener> listener_;
    std::function<void()> served_;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    // Held while the gateways change networks, and while one asks its network for ticks from
    // the socket thread.
    std::mutex attachMutex_;
    std::vector<std::unique_ptr<Client>> clients_;
    struct Newcomer {
        int fd;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Newcomer> newcomers_;  // only the server's thread
    uint64_t dropped_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace sim
