#pragma once
// A simulated device of a kind the board has no model of: it answers identification (and data
// requests, with zero data) like every device of the controller's convention, so that a probe
// finds it. No settings of its own.

#include "platform/sim/can_device_model.h"

namespace sim {

class ResponderModel : public CanDeviceModel {
public:
    static constexpr const char* kKind = "responder";

    explicit ResponderModel(uint32_t id) : CanDeviceModel(kKind, id) {}

protected:
    bool SetOwn(const std::string& key, const std::string& value, std::string* error) override;
    std::string OwnSettings() const override { return ""; }
    void FillData(uint64_t, uint8_t*) override {}
};

}  // namespace sim
