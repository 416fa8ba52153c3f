#pragma once
// An in-process CAN network (the host has no SocketCAN). Nodes attach to it; a frame a node
// sends reaches every other attached node, in attach order, after the network's latency in
// ticks, and is acknowledged when at least one of them takes it. Everything moves on Tick, which
// the board calls once per kernel tick, so a stepped test replays exactly. The board's clock
// ticks the network only while something waits: a frame in flight, a node that wants ticks. The
// network asks for the clock (the clock request) when that starts, and Tick says when it ended.
//
// Later devices (sensors, I/O boards, the socketcand gateway) attach as CanNode objects.
// Attach, Detach, Tick and the nodes' transmissions happen in one context at a time: the
// kernel's (firmware, its timers) or a test between steps; host helper threads never call in.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/can_frame.h"
#include "platform/sim/can_node.h"

namespace sim {

class CanNetwork {
public:
    // Frames in flight at most; a node sending beyond is refused (a babbling node cannot grow
    // the queue without bound).
    static constexpr size_t kMaxInFlight = 4096;

    explicit CanNetwork(std::string name, uint32_t latencyTicks = 1);
    ~CanNetwork();
    CanNetwork(const CanNetwork&) = delete;
    CanNetwork& operator=(const CanNetwork&) = delete;

    const std::string& Name() const { return name_; }

    // A node joins (at the end of the delivery order) or leaves; frames it has in flight still
    // reach the others, but it is not told how they ended.
    void Attach(CanNode* node);
    void Detach(CanNode* node);
    size_t Nodes() const { return nodes_.size(); }

    // Ticks between a frame's start and its arrival (at least 1).
    void SetLatency(uint32_t ticks);
    uint32_t Latency() const { return latency_; }

    // The bus rate in bits a second (0: frames move without pacing). A paced network delivers
    // at most what the rate carries in a tick (100 ticks a second); the rest wait their turn.
    static constexpr uint32_t kTicksPerSecond = 100;
    void SetBitRate(uint32_t bitsPerSecond);
    uint32_t BitRate() const { return bitRate_; }
    // Bits a frame takes on the wire: its fields and the gap after it (no stuff bits).
    static uint32_t FrameBits(const CanFrame& frame);
    // Frames a sender that can wait (a gateway) may put in flight now: on a paced network, what
    // the bus carries in about two ticks less what is already in flight.
    size_t Room() const;

    // Runs a step later in the kernel's interrupt context (the board passes kernel::Post).
    using Scheduler = std::function<void(std::function<void()>)>;
    // With a scheduler, the frames due at a tick are delivered one per scheduled step, so the
    // interrupt handlers a frame wakes run before the next frame arrives, as on a real bus,
    // where a frame lasts over a millisecond. Without one, Tick delivers them itself.
    void SetScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    // One tick: every node's Tick, then every frame due reaches the other nodes and its sender
    // learns whether it was acknowledged. False once nothing waits for the next tick (the clock
    // may stop; RequestTicks starts it again).
    bool Tick();
    bool Busy() const;
    uint64_t Now() const { return now_; }

    // Called when something starts to wait for ticks (from any thread; empty: no clock).
    void SetClockRequest(std::function<void()> request) { clockRequest_ = std::move(request); }
    void RequestTicks();
    // The ticks the network's time follows (the kernel's), so that it stands still only while
    // the board does; without one, its time counts its own ticks.
    void SetTimeSource(std::function<uint64_t()> source) { timeSource_ = std::move(source); }

    // Frames delivered, and those of them that no node acknowledged.
    uint64_t Delivered() const { return delivered_; }
    uint64_t Unacknowledged() const { return unacknowledged_; }
    size_t InFlight() const { return inFlight_.size(); }

private:
    friend class CanNode;
    struct Flight {
        uint64_t due;
        CanNode* from;
        CanFrame frame;
    };

    bool Send(CanNode* from, const CanFrame& frame);
    // Delivers the first frame due, if any; false when none was.
    bool DeliverOne();
    // A scheduled delivery step: one frame, then the next step while frames are due.
    void DeliveryStep();

    std::string name_;
    uint32_t latency_;
    uint32_t bitRate_ = 0;
    uint64_t credit_ = 0;    // bits the bus may still carry (paced)
    uint64_t creditAt_ = 0;  // the tick the credit was counted to
    uint64_t now_ = 0;
    std::vector<CanNode*> nodes_;
    std::deque<Flight> inFlight_;
    uint64_t delivered_ = 0;
    uint64_t unacknowledged_ = 0;
    Scheduler scheduler_;
    bool stepScheduled_ = false;
    std::function<void()> clockRequest_;
    std::atomic<bool> clockAsked_{false};
    std::function<uint64_t()> timeSource_;
    void Catch();  // the network's time up to its source
};

}  // namespace sim
