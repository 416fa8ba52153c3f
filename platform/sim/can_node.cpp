/*
 * Base node behavior: it detaches itself on destruction, ignores Sent and Tick by default, and
 * reaches the network only while attached.
 */
#include "platform/sim/can_node.h"

#include "platform/sim/can_network.h"

namespace sim {

CanNode::~CanNode() {
    if (network_ != nullptr) {
        network_->Detach(this);
    }
}

void CanNode::Sent(const CanFrame&, bool) {}

void CanNode::Tick(uint64_t) {}

void CanNode::AskForTicks() {
    if (network_ != nullptr) {
        network_->RequestTicks();
    }
}

bool CanNode::Transmit(const CanFrame& frame) {
    return network_ != nullptr && network_->Send(this, frame);
}

}  // namespace sim
