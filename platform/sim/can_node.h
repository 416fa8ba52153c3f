#pragma once
// A node of a simulated CAN network: the board's CAN controller, a simulated sensor or board, a
// scripted test node, the socketcand gateway. The network calls it on the kernel tick.

#include <cstdint>

#include "platform/sim/can_frame.h"

namespace sim {

class CanNetwork;

class CanNode {
public:
    CanNode() = default;
    // Leaves the network it is attached to.
    virtual ~CanNode();
    CanNode(const CanNode&) = delete;
    CanNode& operator=(const CanNode&) = delete;

    // A frame another node sent. True acknowledges it: the node is on the bus and took the
    // frame off the wire (whether it keeps it is its own affair).
    virtual bool Receive(const CanFrame& frame) = 0;
    // The end of a frame this node sent: acknowledged by at least one other node, or not.
    virtual void Sent(const CanFrame& frame, bool acknowledged);
    // Once per network tick, before the frames due at it are delivered.
    virtual void Tick(uint64_t now);
    // Whether the node needs the next ticks (the network's clock runs only while some node or
    // frame does).
    virtual bool WantsTicks() const { return false; }

    CanNetwork* Network() const { return network_; }

protected:
    // Puts a frame on the network; it reaches the other nodes after the network's latency.
    // False when the node is not attached.
    bool Transmit(const CanFrame& frame);
    // The node has started to need ticks (WantsTicks now answers true).
    void AskForTicks();

private:
    friend class CanNetwork;
    CanNetwork* network_ = nullptr;
};

}  // namespace sim
