#pragma once
// The CAN side of the simulated panel: the panel's own CAN network is reached through a port
// attached to the panel model. Frames the controller tunnels to the panel are handed to the
// port; frames the port offers to the model go back to the controller on the panel link.

#include <cstdint>

namespace sim {

struct PanelCanFrame {
    uint32_t id = 0;  // 29 bits when extended, else 11
    bool extended = true;
    bool remote = false;
    uint8_t length = 0;  // 0..8
    uint8_t data[8] = {};
};

class PanelCanPort {
public:
    virtual ~PanelCanPort() = default;
    // A frame the controller sent to the panel's network (called on the thread that fed the
    // model its bytes, never with the model's lock held: the port may offer a frame back).
    virtual void Deliver(const PanelCanFrame& frame) = 0;
};

}  // namespace sim
