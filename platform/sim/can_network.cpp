#include "platform/sim/can_network.h"

#include <algorithm>
#include <utility>

namespace sim {

CanNetwork::CanNetwork(std::string name, uint32_t latencyTicks)
    : name_(std::move(name)), latency_(std::max<uint32_t>(latencyTicks, 1)) {}

CanNetwork::~CanNetwork() {
    for (CanNode* node : nodes_) {
        node->network_ = nullptr;
    }
}

void CanNetwork::Attach(CanNode* node) {
    if (node == nullptr || node->network_ == this) {
        return;
    }
    if (node->network_ != nullptr) {
        node->network_->Detach(node);
    }
    node->network_ = this;
    nodes_.push_back(node);
}

void CanNetwork::Detach(CanNode* node) {
    if (node == nullptr || node->network_ != this) {
        return;
    }
    node->network_ = nullptr;
    std::erase(nodes_, node);
    for (Flight& flight : inFlight_) {
        if (flight.from == node) {
            flight.from = nullptr;
        }
    }
}

void CanNetwork::SetLatency(uint32_t ticks) {
    latency_ = std::max<uint32_t>(ticks, 1);
}

bool CanNetwork::Send(CanNode* from, const CanFrame& frame) {
    if (inFlight_.size() >= kMaxInFlight) {
        return false;
    }
    Catch();
    inFlight_.push_back({now_ + latency_, from, frame});
    RequestTicks();
    return true;
}

void CanNetwork::Catch() {
    if (timeSource_) {
        now_ = std::max(now_, timeSource_());
    }
}

void CanNetwork::RequestTicks() {
    if (clockRequest_ && !clockAsked_.exchange(true)) {
        clockRequest_();
    }
}

bool CanNetwork::Busy() const {
    return !inFlight_.empty() || stepScheduled_ ||
           std::any_of(nodes_.begin(), nodes_.end(),
                       [](const CanNode* node) { return node->WantsTicks(); });
}

bool CanNetwork::Tick() {
    ++now_;
    Catch();
    // A node may leave in its own Tick: walk a copy.
    const std::vector<CanNode*> nodes = nodes_;
    for (CanNode* node : nodes) {
        if (node->network_ == this) {
            node->Tick(now_);
        }
    }
    if (scheduler_) {
        if (!stepScheduled_ && !inFlight_.empty() && inFlight_.front().due <= now_) {
            stepScheduled_ = true;
            scheduler_([this] { DeliveryStep(); });
        }
    } else {
        // Frames sent during delivery are due at a later tick, so this ends.
        while (DeliverOne()) {
        }
    }
    if (Busy()) {
        return true;
    }
    clockAsked_ = false;
    return false;
}

void CanNetwork::DeliveryStep() {
    if (DeliverOne() && !inFlight_.empty() && inFlight_.front().due <= now_) {
        scheduler_([this] { DeliveryStep(); });
        return;
    }
    stepScheduled_ = false;
}

bool CanNetwork::DeliverOne() {
    if (inFlight_.empty() || inFlight_.front().due > now_) {
        return false;
    }
    const Flight flight = inFlight_.front();
    inFlight_.pop_front();
    bool acknowledged = false;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        CanNode* node = nodes_[i];
        if (node != flight.from && node->Receive(flight.frame)) {
            acknowledged = true;
        }
    }
    ++delivered_;
    if (!acknowledged) {
        ++unacknowledged_;
    }
    if (flight.from != nullptr) {
        flight.from->Sent(flight.frame, acknowledged);
    }
    return true;
}

}  // namespace sim
