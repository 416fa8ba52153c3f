/*
 * Models a CAN temperature sensor with one setting of its own, temp, besides the base class's
 * ident. temp is a SensorValue kept within a signed byte and parsed without the photocell form. It
 * is read at ticks counted from the moment it was last set. The overrides hand the base class that
 * setting, its text and byte 3 of the data reply.
 */
#include "platform/sim/temperature_sensor_model.h"

namespace sim {

TemperatureSensorModel::TemperatureSensorModel(uint32_t id) : CanDeviceModel(kKind, id) {}

int8_t TemperatureSensorModel::Temperature(uint64_t now) const {
    // A new boot's network counts its ticks from 0 again.
    return int8_t(temperature_.At(now >= since_ ? now - since_ : 0, 0));
}

bool TemperatureSensorModel::SetOwn(const std::string& key, const std::string& value,
                                    std::string* error) {
    if (key != "temp") {
        *error = "a temperature sensor takes temp and ident";
        return false;
    }
    if (!temperature_.Parse(value, -128, 127, false, error)) {
        *error = "temp: " + *error;
        return false;
    }
    // Setting temp restarts its schedule, so a step or ramp begins at its first value now.
    since_ = Now();
    return true;
}

std::string TemperatureSensorModel::OwnSettings() const {
    return "temp=" + temperature_.Text();
}

void TemperatureSensorModel::FillData(uint64_t now, uint8_t* data) {
    data[3] = uint8_t(Temperature(now));
}

}  // namespace sim
