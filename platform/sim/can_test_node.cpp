/*
 * Implements the scripted node. Receive counts and records each frame, picks a reply through
 * Answer, alters it by the current fault and queues it with its due tick. Tick then transmits the
 * babble and the due replies, and WantsTicks keeps the network's clock running while any remain.
 */
#include "platform/sim/can_test_node.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr size_t kHeardLimit = 100000;

// Copies at most eight bytes, so the data length code stays 0-8; the other fields keep CanFrame's
// defaults.
CanFrame MakeFrame(uint32_t id, const std::vector<uint8_t>& data) {
    CanFrame frame;
    frame.id = id;
    frame.dlc = uint8_t(std::min<size_t>(data.size(), 8));
    std::copy_n(data.begin(), frame.dlc, frame.data);
    return frame;
}

}  // namespace

CanTestNode::Rule CanTestNode::Identification(uint32_t requestId, uint32_t replyBase,
                                              std::vector<uint8_t> identity) {
    // Example: requestId 0x10 and replyBase 0x10 answer an identification request on 0x90 with
    // 0x42 and the identity, of which seven bytes fit.
    std::vector<uint8_t> data{0x42};
    data.insert(data.end(), identity.begin(), identity.end());
    return {requestId, 0x02, replyBase + 0x80, std::move(data)};
}

void CanTestNode::AddRule(Rule rule) {
    rules_.push_back(std::move(rule));
}

void CanTestNode::SetFault(Fault fault, uint32_t parameter) {
    fault_ = fault;
    parameter_ = parameter;
    // Babbling needs ticks at once, though no frame is pending, so the clock is asked for here.
    if (WantsTicks()) {
        AskForTicks();
    }
}

bool CanTestNode::Receive(const CanFrame& frame) {
    // An unplugged node returns before counting, so HeardCount skips these frames.
    if (fault_ == Fault::kUnplugged) {
        return false;
    }
    ++heardCount_;
    if (keepHeard_ && heard_.size() < kHeardLimit) {
        heard_.push_back(frame);
        heardTicks_.push_back(now_);
    }
    if (fault_ == Fault::kSilent || fault_ == Fault::kBabbling) {
        return true;
    }
    if (fault_ == Fault::kIdentificationOnly &&
        (frame.Length() == 0 || frame.data[0] != kIdentificationCode)) {
        return true;
    }
    CanFrame reply;
    if (!Answer(frame, &reply)) {
        return true;
    }
    uint64_t at = now_ + replyDelay_;
    unsigned copies = 1;
    switch (fault_) {
        case Fault::kLate:
            at += parameter_;
            break;
        case Fault::kWrongReplyId:
            reply.id = parameter_;
            break;
        case Fault::kLongDlc:
            // A parameter outside 9-15 is clamped: 3 gives 9, 20 gives 15.
            reply.dlc = uint8_t(std::clamp<uint32_t>(parameter_, 9, 15));
            break;
        case Fault::kDuplicates:
            // A parameter of 0 still sends one copy.
            copies = std::max<uint32_t>(parameter_, 1);
            break;
        default:
            break;
    }
    for (unsigned i = 0; i < copies; ++i) {
        pending_.push_back({at, reply});
    }
    return true;
}

bool CanTestNode::Answer(const CanFrame& frame, CanFrame* reply) {
    // The first matching rule wins, so rule order decides between overlapping rules.
    for (const Rule& rule : rules_) {
        if (rule.requestId == frame.id &&
            (rule.firstByte == kAnyCode ||
             (frame.Length() != 0 && frame.data[0] == uint8_t(rule.firstByte)))) {
            *reply = MakeFrame(rule.replyId, rule.data);
            return true;
        }
    }
    return false;
}

bool CanTestNode::BabbleFrame(CanFrame* frame) {
    if (rules_.empty()) {
        return false;
    }
    *frame = MakeFrame(rules_.front().replyId, rules_.front().data);
    return true;
}

void CanTestNode::Sent(const CanFrame&, bool acknowledged) {
    if (acknowledged) {
        ++acknowledged_;
    } else {
        ++unacknowledged_;
    }
}

bool CanTestNode::WantsTicks() const {
    return !pending_.empty() || fault_ == Fault::kBabbling;
}

void CanTestNode::Tick(uint64_t now) {
    now_ = now;
    if (fault_ == Fault::kUnplugged) {
        pending_.clear();
        return;
    }
    CanFrame babble;
    if (fault_ == Fault::kBabbling && BabbleFrame(&babble)) {
        for (uint32_t i = 0; i < parameter_; ++i) {
            Transmit(babble);
        }
    }
    // Answers due now go out in the order they were made.
    auto due = [now](const Pending& p) { return p.at <= now; };
    for (const Pending& p : pending_) {
        // A due answer the network refuses is erased like the sent ones but is not counted in
        // answers_.
        if (due(p) && Transmit(p.frame)) {
            ++answers_;
        }
    }
    std::erase_if(pending_, due);
}

}  // namespace sim
