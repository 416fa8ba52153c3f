#pragma once
// The panel's own CAN network as a node: frames the controller tunnels to the panel (handed to
// the panel model's CAN port) go onto the network at the next network tick; frames other nodes
// send reach the panel model, which sends them to the controller as 0xFF 0xB8 frames.
//
// Deliver may come from any thread that feeds the panel model; it only queues (at most
// kMaxQueued frames, the rest dropped and counted) and asks the network for ticks, which it wants
// while frames wait. The network calls Tick and Receive in the kernel's context.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/sim/can_node.h"
#include "platform/sim/panel_can_port.h"
#include "platform/sim/panel_model.h"

namespace sim {

class PanelCanBridge : public CanNode, public PanelCanPort {
public:
    static constexpr const char* kNetwork = "panel";
    static constexpr size_t kMaxQueued = 64;

    // Attaches to the model's CAN side (and detaches at its end).
    explicit PanelCanBridge(PanelModel& model);
    ~PanelCanBridge() override;

    void Deliver(const PanelCanFrame& frame) override;
    bool Receive(const CanFrame& frame) override;
    void Tick(uint64_t now) override;
    bool WantsTicks() const override;

    uint64_t Dropped() const;

private:
    PanelModel& model_;
    mutable std::mutex mutex_;
    std::deque<CanFrame> queued_;
    uint64_t dropped_ = 0;
};

}  // namespace sim
