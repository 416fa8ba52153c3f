#pragma once
// A simulated light sensor: its data reply is 40 01 01 AH AL BH BL, two unsigned readings high
// byte first. Settings: a and b (SensorValues 0..65535, or photocell), light (both at once).
// From the photocell it reports the board photocell's level as a sensor calibrated for the
// controller's factory gain of 53 % does: the smallest reading that the gain brings back to the
// level (cut to 65535), so that the controller reads the photocell's level.

#include "platform/sim/can_device_model.h"
#include "platform/sim/sensor_value.h"

namespace sim {

class LightSensorModel : public CanDeviceModel {
public:
    static constexpr const char* kKind = "light";
    static constexpr uint32_t kFactoryGainPercent = 53;

    explicit LightSensorModel(uint32_t id);

    // The two readings at the network tick `now`, with the photocell at `photocell`.
    uint16_t ReadingA(uint64_t now, uint16_t photocell) const;
    uint16_t ReadingB(uint64_t now, uint16_t photocell) const;
    // The reading a calibrated sensor gives for a photocell level.
    static uint16_t CalibratedReading(uint16_t level);

protected:
    bool SetOwn(const std::string& key, const std::string& value, std::string* error) override;
    std::string OwnSettings() const override;
    void FillData(uint64_t now, uint8_t* data) override;

private:
    SensorValue a_;
    SensorValue b_;
    uint64_t sinceA_ = 0;
    uint64_t sinceB_ = 0;
};

}  // namespace sim
