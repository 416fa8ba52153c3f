#pragma once
// One connection of a host client carried to a TCP port of the controller: towards the controller
// the relay is the client's TCP end (SYN, data, acknowledgements, FIN, RST), towards the host it
// reads and writes the client's connection. Its window is what its client reads: at most
// kWindow octets the controller sent may be unread by the client, wherever they are (in the
// relay, in the host's socket, in the client's own socket); as the client reads (ClientRead,
// measured by the owner) the window opens again. So the controller's own acknowledgements follow
// the client's reads, whatever buffers lie between, and a client that reads nothing shuts the
// window after kWindow octets.
//
// It decides nothing about the connection's end; it carries the ends out:
// - the controller's FIN: the host connection's sending side is shut behind every octet before
//   it (SHUT_WR once the host has taken them all);
// - the controller's RST: the host connection is reset at once (closed with SO_LINGER 0), what
//   the relay still holds for the client dropped; not once both FINs are acknowledged (the
//   controller's connection is over, and what the relay holds still goes);
// - the client's end of stream: a FIN to the controller behind what the client sent;
// - the client's reset, or any failure of the host connection: an RST to the controller;
// - both sides closed in order: the host connection is closed (the host's kernel sends what it
//   still holds, then its FIN).
// The wire between the relay and the controller loses no segment the controller sends; one the
// relay sends can be lost on the way (a full receive queue): it is sent again after a time-out, or
// after three duplicate acknowledgements, and a shut window is probed.
//
//   TcpRelay relay({controller, 161, alias, 40000}, iss, &ends);
//   relay.Open(now);                       // the SYN
//   relay.FromController(segment, now);    // each segment of the connection
//   relay.FromHost(data, n, now);          // what the client sent (at most HostRoom())
//   relay.HostEnded(now); relay.HostFailed(now); relay.HostWritable(now);
//   relay.Tick(now);                       // at Deadline()

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wire/tcp_segment.h"

namespace net {

class TcpRelay {
public:
    // Octets of the controller's the client may leave unread: the relay's receive window.
    static constexpr size_t kWindow = 16384;
    // Octets of the client's the relay holds until the controller acknowledges them.
    static constexpr size_t kToController = 65536;
    static constexpr uint16_t kMss = 1460;
    // The segment the relay takes from the controller (the MSS of its SYN).
    static constexpr uint16_t kTakenSegment = 536;
    static constexpr int64_t kFirstRetryMs = 1000;
    static constexpr int64_t kLongestRetryMs = 8000;
    // Time-outs in a row without a word from the controller before the connection is given up.
    static constexpr int kMaxSilentRetries = 10;
    static constexpr int kMaxSynRetries = 4;

    // What the relay does outside itself.
    class Ends {
    public:
        virtual ~Ends() = default;
        virtual void ToController(const TcpSegment& segment) = 0;
        // As a non-blocking send(2): the octets the host took (0 when it has no room now), or -1
        // when the host connection failed.
        virtual ssize_t HostSend(const uint8_t* data, size_t length) = 0;
        virtual void HostShutdown() = 0;
        // The host connection closes: in order (what the host's kernel holds still goes), or with
        // a reset.
        virtual void HostClose(bool reset) = 0;
    };

    struct Address {
        uint32_t controller = 0;  // host order
        uint16_t controllerPort = 0;
        uint32_t client = 0;  // the client's address on the controller's network
        uint16_t clientPort = 0;
    };

    TcpRelay(Address address, uint32_t iss, Ends* ends);

    void Open(int64_t nowMs);
    // The client went before the relay was opened: it ends without a word to anyone.
    void Forget() { state_ = State::kDone; }
    void FromController(const TcpSegment& segment, int64_t nowMs);
    void FromHost(const uint8_t* data, size_t length, int64_t nowMs);
    void HostEnded(int64_t nowMs);
    void HostFailed(int64_t nowMs);
    void HostWritable(int64_t nowMs);
    // The client has read `total` octets of what was handed to the host (a smaller total, a late
    // measure, changes nothing).
    void ClientRead(uint64_t total, int64_t nowMs);
    void Tick(int64_t nowMs);

    // When Tick is due (INT64_MAX: never).
    int64_t Deadline() const;
    // How much more of the client's the relay takes now (0 once its stream has ended).
    size_t HostRoom() const;
    // Octets wait for the host socket's room.
    bool WantsHostWrite() const { return !stage_.empty() && state_ != State::kDone; }
    // Octets handed to the host socket; of the controller's, those the client has not read.
    uint64_t Delivered() const { return delivered_; }
    uint64_t Unread() const { return received_ - read_; }
    // The window is shut: the controller waits for the client's reads.
    bool WindowShut() const { return Window() < kTakenSegment; }
    // The host socket has something left to tell: both its directions are not yet closed (once
    // they are, it would only ever report its hang-up).
    bool HostPolls() const { return state_ != State::kDone && !(hostEnded_ && hostShut_); }
    bool Done() const { return state_ == State::kDone; }
    const Address& Addresses() const { return address_; }

private:
    enum class State : uint8_t { kSynSent, kOpen, kDone };

    void Send(uint8_t flags, uint32_t seq, const uint8_t* data, size_t length, uint16_t mss = 0);
    // Sends what the controller's window takes (one octet past a shut one for a probe), then the
    // FIN when it is due, and an acknowledgement still owed.
    void Output(int64_t nowMs, bool probe = false);
    void TakeAck(const TcpSegment& segment, int64_t nowMs);
    void TakeData(const TcpSegment& segment);
    // What the relay holds for the host, to the host socket as far as it takes it.
    void ToHost();
    // Octets of the client's not sent yet.
    size_t Unsent() const;
    void Fail(bool tellController);
    void FinishIfClosed();
    uint16_t Window() const;
    bool Acceptable(const TcpSegment& reset) const;

    Address address_;
    Ends* ends_;
    State state_ = State::kSynSent;
    // Towards the controller: toController_ holds the octets from dataSeq_ on, sent up to sndNxt_.
    uint32_t iss_;
    uint32_t sndUna_;
    uint32_t sndNxt_;
    uint32_t sndMax_;  // the furthest sndNxt_ has gone (a retry goes back)
    uint32_t dataSeq_;
    uint32_t sndWnd_ = 0;
    uint16_t peerMss_ = 536;
    std::vector<uint8_t> toController_;
    bool hostEnded_ = false;  // the client's end of stream: a FIN is owed behind its octets
    bool finSent_ = false;
    bool finAcked_ = false;
    int dupAcks_ = 0;
    // From the controller.
    uint32_t rcvNxt_ = 0;
    std::vector<uint8_t> stage_;    // received, not yet taken by the host socket
    uint64_t received_ = 0;         // octets taken from the controller
    uint64_t delivered_ = 0;        // of them, handed to the host socket
    uint64_t read_ = 0;             // of them, read by the client
    bool controllerEnded_ = false;  // its FIN came
    bool hostShut_ = false;         // and went to the host
    bool ackOwed_ = false;
    // The client's reads as the controller was last told them (by the window of an
    // acknowledgement). Each read is told at once: the controller's stack counts the client's
    // progress by what it reads, 512 octets at a time, and a read told only with a later one
    // (a step of the window's, or the answer to a probe's octet) came late to that count.
    uint64_t readTold_ = 0;
    // The retry timer: a segment not acknowledged, or a shut window to probe.
    int64_t retryAt_ = 0;  // 0: not running
    int64_t retryMs_ = kFirstRetryMs;
    int retries_ = 0;
    bool heard_ = false;  // a segment came from the controller since the last time-out
};

}  // namespace net
