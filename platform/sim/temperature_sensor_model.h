#pragma once
// A simulated temperature sensor: its data reply is 40 01 01 T (T signed, whole degrees
// Celsius). Setting: temp (a SensorValue from -128 to 127; 25 at first).

#include "platform/sim/can_device_model.h"
#include "platform/sim/sensor_value.h"

namespace sim {

class TemperatureSensorModel : public CanDeviceModel {
public:
    static constexpr const char* kKind = "temperature";
    static constexpr int32_t kInitial = 25;

    explicit TemperatureSensorModel(uint32_t id);

    // The temperature it reports at the network tick `now`.
    int8_t Temperature(uint64_t now) const;

protected:
    bool SetOwn(const std::string& key, const std::string& value, std::string* error) override;
    std::string OwnSettings() const override;
    void FillData(uint64_t now, uint8_t* data) override;

private:
    SensorValue temperature_{kInitial};
    uint64_t since_ = 0;
};

}  // namespace sim
