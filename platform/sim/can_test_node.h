#pragma once
// A scripted CAN node for tests: it answers requests by rule (request identifier, optionally the
// first data byte) with a reply identifier and data, and can misbehave on demand. It records
// every frame it takes off the wire.

#include <cstdint>
#include <vector>

#include "platform/sim/can_node.h"

namespace sim {

class CanTestNode : public CanNode {
public:
    // Any first data byte.
    static constexpr int kAnyCode = -1;
    // First data bytes of the controller's requests: data and identification.
    static constexpr uint8_t kDataCode = 0x00;
    static constexpr uint8_t kIdentificationCode = 0x02;

    struct Rule {
        uint32_t requestId;
        int firstByte;  // kAnyCode or 0-255
        uint32_t replyId;
        std::vector<uint8_t> data;  // at most 8 bytes are sent
    };

    enum class Fault {
        kNone,
        kSilent,              // acknowledges, never answers
        kUnplugged,           // off the bus: neither acknowledges nor answers
        kLate,                // answers `parameter` ticks later than usual
        kWrongReplyId,        // answers on identifier `parameter`
        kLongDlc,             // answers with data length code `parameter` (9-15), eight bytes
        kDuplicates,          // sends every answer `parameter` times
        kBabbling,            // sends `parameter` frames on its first rule's reply identifier every
                              // tick, whatever it hears
        kIdentificationOnly,  // answers only identification requests (first byte 0x02)
    };

    CanTestNode() = default;

    // A device of the controller's convention: requests to `id`, answers on id + 0x80. The
    // identification request (first byte 0x02) is answered 0x42 and `identity`.
    static Rule Identification(uint32_t requestId, uint32_t replyBase,
                               std::vector<uint8_t> identity = {});

    void AddRule(Rule rule);
    void SetFault(Fault fault, uint32_t parameter = 0);
    // Ticks between a request's arrival and the answer's start (0: at once).
    void SetReplyDelay(uint32_t ticks) { replyDelay_ = ticks; }

    // Sends a frame of its own (a device node speaking unasked).
    bool Send(const CanFrame& frame) { return Transmit(frame); }

    const std::vector<CanFrame>& Heard() const { return heard_; }
    // The network tick at which each heard frame arrived.
    const std::vector<uint64_t>& HeardTicks() const { return heardTicks_; }
    uint32_t Answers() const { return answers_; }
    // Frames taken off the wire (also once Heard is full or not kept).
    uint64_t HeardCount() const { return heardCount_; }
    Fault CurrentFault() const { return fault_; }
    uint32_t FaultParameter() const { return parameter_; }
    uint32_t Acknowledged() const { return acknowledged_; }
    uint32_t Unacknowledged() const { return unacknowledged_; }

    bool Receive(const CanFrame& frame) override;
    void Sent(const CanFrame& frame, bool acknowledged) override;
    void Tick(uint64_t now) override;

    // While answers wait for their tick, or the node babbles (what it repeats is BabbleFrame's).
    bool WantsTicks() const override;

protected:
    // The answer to a frame heard; false: none. The base answers by its rules.
    virtual bool Answer(const CanFrame& request, CanFrame* reply);
    // What babbling repeats; false: nothing. The base: its first rule's reply.
    virtual bool BabbleFrame(CanFrame* frame);
    // Keeps the heard frames (default) or only counts them.
    void KeepHeard(bool keep) { keepHeard_ = keep; }
    uint64_t Now() const { return now_; }

private:
    struct Pending {
        uint64_t at;
        CanFrame frame;
    };

    std::vector<Rule> rules_;
    Fault fault_ = Fault::kNone;
    uint32_t parameter_ = 0;
    uint32_t replyDelay_ = 0;
    uint64_t now_ = 0;
    std::vector<Pending> pending_;
    std::vector<CanFrame> heard_;
    std::vector<uint64_t> heardTicks_;
    uint64_t heardCount_ = 0;
    bool keepHeard_ = true;
    uint32_t answers_ = 0;
    uint32_t acknowledged_ = 0;
    uint32_t unacknowledged_ = 0;
};

}  // namespace sim
