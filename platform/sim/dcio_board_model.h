#pragma once
// A simulated DC I/O board: four banks of eight points (bank 0 = points 24-31 .. bank 3 = points
// 48-55). It answers an identification request with 42 01 01 00 00 and its version (high octet
// first), records every configuration frame (03 ...) and answers it 43 01 01, takes its outputs
// from an output command (01 01 01 and the levels of points 24-63 in octets 3-7) and answers a
// data request with 40 01 01 and the levels of points 24-63: an output point reads back the
// level it drives, an input point the level set for it, or the level of the output point wired
// to it. Points are given as 32-bit words, point 24 + n in bit n. A bank set-up (03 01 01 and
// four bank modes F0 input / FF output) decides which points are outputs; a mini board's banks
// are F0 FF F0 F0 whatever it is sent.
//
// Settings: version (4, 5, 6, mini or a number up to 0xFFFF; 6 at first), in (input levels),
// wire (OUT>IN or OUT>!IN for an inverted sense, comma-separated: the input follows the output),
// wiredelay (ticks the wired inputs lag their outputs), stuck (output points that keep their
// level whatever they are sent).

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/sim/can_device_model.h"

namespace sim {

class DcioBoardModel : public CanDeviceModel {
public:
    static constexpr const char* kKind = "dcio";
    static constexpr uint8_t kOutputCommand = 0x01;
    static constexpr uint8_t kConfiguration = 0x03;
    static constexpr uint8_t kSynchronisation = 0x07;
    static constexpr uint8_t kConfigurationAck = 0x43;
    static constexpr uint16_t kMiniVersion = 0x0001;
    static constexpr uint16_t kInitialVersion = 6;
    static constexpr unsigned kFirstPoint = 24;
    static constexpr unsigned kLastPoint = 55;
    static constexpr size_t kMaxWires = 32;
    static constexpr uint32_t kMaxWireDelay = 60000;

    struct Wire {
        unsigned output;
        unsigned input;
        bool inverted;
    };

    explicit DcioBoardModel(uint32_t id);

    // The points driven as outputs and their levels (bit n: point 24 + n).
    uint32_t OutputPoints() const;
    uint32_t Outputs() const { return outputs_; }
    // The levels a data reply carries at the network tick `now`.
    uint32_t Levels(uint64_t now) const;
    const uint8_t* BankModes() const { return banks_; }
    // Every configuration frame heard, oldest first (at most 64 kept).
    const std::vector<CanFrame>& Configurations() const { return configurations_; }
    uint32_t Synchronisations() const { return synchronisations_; }

    std::string Status() const override;

protected:
    bool SetOwn(const std::string& key, const std::string& value, std::string* error) override;
    std::string OwnSettings() const override;
    void FillData(uint64_t now, uint8_t* data) override;
    bool Answer(const CanFrame& request, CanFrame* reply) override;

private:
    struct Change {
        uint64_t at;
        uint32_t outputs;
    };
    uint32_t OutputsAt(uint64_t tick) const;
    void TakeOutputs(uint32_t wanted);

    bool mini_ = false;
    uint8_t banks_[4] = {0xF0, 0xF0, 0xF0, 0xF0};
    uint32_t inputs_ = 0;
    uint32_t outputs_ = 0;
    uint32_t stuck_ = 0;
    uint32_t wireDelay_ = 0;
    std::vector<Wire> wires_;
    std::deque<Change> history_;
    std::vector<CanFrame> configurations_;
    uint32_t synchronisations_ = 0;
};

}  // namespace sim
