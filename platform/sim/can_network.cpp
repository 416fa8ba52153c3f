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

namespace {

// Standard data frame: SOF, identifier, RTR, IDE, r0, DLC, CRC and its delimiter, ACK slot and
// delimiter, end of frame, intermission; extended adds SRR, IDE and 18 identifier bits.
constexpr uint32_t kStandardFrameBits = 47;
constexpr uint32_t kExtendedFrameBits = 67;
constexpr uint32_t kLongestFrameBits = kExtendedFrameBits + 64;

}  // namespace

void CanNetwork::SetBitRate(uint32_t bitsPerSecond) {
    bitRate_ = bitsPerSecond;
    credit_ = 0;
    creditAt_ = now_;
}

uint32_t CanNetwork::FrameBits(const CanFrame& frame) {
    const uint32_t data = frame.remote ? 0 : 8u * std::min<uint32_t>(frame.dlc, 8);
    return (frame.extended ? kExtendedFrameBits : kStandardFrameBits) + data;
}

size_t CanNetwork::Room() const {
    if (bitRate_ == 0) {
        return kMaxInFlight - std::min(inFlight_.size(), kMaxInFlight);
    }
    const size_t window = std::max<size_t>(2 * bitRate_ / kTicksPerSecond / kStandardFrameBits, 1);
    return window - std::min(inFlight_.size(), window);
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
    if (bitRate_ != 0) {
        // What the bus carries in the ticks since the last count; an idle bus saves up at most
        // a tick and a frame.
        const uint64_t perTick = bitRate_ / kTicksPerSecond;
        credit_ = std::min(credit_ + (now_ - creditAt_) * perTick, perTick + kLongestFrameBits);
        creditAt_ = now_;
    }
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
    if (bitRate_ != 0) {
        const uint32_t bits = FrameBits(inFlight_.front().frame);
        if (credit_ < bits) {
            return false;  // the bus is still busy with earlier frames
        }
        credit_ -= bits;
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
