/*
 * Models a CAN light sensor whose data reply carries two 16-bit readings, a and b, each produced
 * by a SensorValue parsed from the text settings. SetOwn stores each value with the tick it was
 * set at, and At gets the ticks since then. A value set to photocell follows the board photocell
 * through CalibratedReading.
 */
#include "platform/sim/light_sensor_model.h"

#include "platform/sim/photocell.h"

namespace sim {

namespace {

std::string Why(const char* key, const std::string& error) {
    return std::string(key) + ": " + error;
}

}  // namespace

LightSensorModel::LightSensorModel(uint32_t id) : CanDeviceModel(kKind, id) {
    std::string ignored;
    // Both readings start out following the photocell; the parse error text is discarded.
    a_.Parse("photocell", 0, 0xFFFF, true, &ignored);
    b_.Parse("photocell", 0, 0xFFFF, true, &ignored);
}

uint16_t LightSensorModel::CalibratedReading(uint16_t level) {
    // Level 53 gives (5300 + 52) / 53 = 100, and 53 % of 100 is 53 again; levels above 34733 are
    // cut to 65535.
    const uint32_t reading =
        (uint32_t(level) * 100 + kFactoryGainPercent - 1) / kFactoryGainPercent;
    return uint16_t(reading > 0xFFFF ? 0xFFFF : reading);
}

uint16_t LightSensorModel::ReadingA(uint64_t now, uint16_t photocell) const {
    return uint16_t(a_.At(now >= sinceA_ ? now - sinceA_ : 0, CalibratedReading(photocell)));
}

uint16_t LightSensorModel::ReadingB(uint64_t now, uint16_t photocell) const {
    return uint16_t(b_.At(now >= sinceB_ ? now - sinceB_ : 0, CalibratedReading(photocell)));
}

bool LightSensorModel::SetOwn(const std::string& key, const std::string& value,
                              std::string* error) {
    if (key != "a" && key != "b" && key != "light") {
        *error = "a light sensor takes a, b, light and ident";
        return false;
    }
    SensorValue parsed;
    // Parsed into a temporary, so a rejected value leaves both readings as they were.
    if (!parsed.Parse(value, 0, 0xFFFF, true, error)) {
        *error = Why(key.c_str(), *error);
        return false;
    }
    if (key != "b") {
        a_ = parsed;
        sinceA_ = Now();
    }
    if (key != "a") {
        b_ = parsed;
        sinceB_ = Now();
    }
    return true;
}

std::string LightSensorModel::OwnSettings() const {
    return "a=" + a_.Text() + " b=" + b_.Text();
}

void LightSensorModel::FillData(uint64_t now, uint8_t* data) {
    const bool photocell = a_.GetKind() == SensorValue::Kind::kPhotocell ||
                           b_.GetKind() == SensorValue::Kind::kPhotocell;
    const uint16_t level = photocell ? BoardPhotocell().Level() : 0;
    const uint16_t a = ReadingA(now, level);
    const uint16_t b = ReadingB(now, level);
    data[3] = uint8_t(a >> 8);
    data[4] = uint8_t(a);
    data[5] = uint8_t(b >> 8);
    data[6] = uint8_t(b);
}

}  // namespace sim
