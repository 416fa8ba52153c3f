#pragma once
// A simulated device of the controller's CAN convention: it takes requests on its identifier
// and answers on identifier + 0x80, eight data bytes: a data request (first byte 0x00) with its
// kind's data reply (0x40 ...), an identification request (0x02) with 0x42 01 01 00 00 and its
// identification word, high byte first. It also answers the identification request sent to its
// probe identifier (by default the highest of the controller's probe identifiers not above its
// own, in the same block of 0x100; none when the block has no probe), still on identifier + 0x80.
// Settings are key=value words; every device takes "ident" (the identification word), "probe"
// (the probe identifier, 0 none) and the faults of CanTestNode.

#include <cstdint>
#include <string>

#include "platform/sim/can_test_node.h"

namespace sim {

class CanDeviceModel : public CanTestNode {
public:
    static constexpr uint32_t kReplyOffset = 0x80;
    static constexpr uint8_t kDataReply = 0x40;
    static constexpr uint8_t kIdentificationReply = 0x42;
    static constexpr uint16_t kDefaultIdentity = 0x0100;
    // The identifiers the controller probes when it looks for devices.
    static constexpr uint32_t kProbeIds[] = {0x42000, 0x42010, 0x42100, 0x42900, 0x42220,
                                             0x42A00, 0x42E00, 0x42B00, 0x43000};

    // The probe identifier a device with this identifier answers by default (0: none).
    static uint32_t DefaultProbeId(uint32_t id);

    CanDeviceModel(const char* kind, uint32_t id);

    const char* Kind() const { return kind_; }
    uint32_t Id() const { return id_; }

    // One setting; false (why in error, nothing changed) for an unknown key or a bad value.
    bool Set(const std::string& key, const std::string& value, std::string* error);
    // The settings, as "key=value" words separated by blanks.
    std::string Settings() const;
    // What the device shows of its state besides its settings (empty: nothing).
    virtual std::string Status() const { return ""; }

protected:
    // The kind's own settings.
    virtual bool SetOwn(const std::string& key, const std::string& value, std::string* error) = 0;
    virtual std::string OwnSettings() const = 0;
    // The data reply's bytes from 3 on, at the network tick `now` (it starts 40 01 01).
    virtual void FillData(uint64_t now, uint8_t* data) = 0;

    bool Answer(const CanFrame& request, CanFrame* reply) override;
    bool BabbleFrame(CanFrame* frame) override;

private:
    CanFrame Reply(uint8_t code) const;

    const char* kind_;
    uint32_t id_;
    uint16_t identity_ = kDefaultIdentity;
    uint32_t probeId_;
};

}  // namespace sim
