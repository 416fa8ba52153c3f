#pragma once
// sensor_bus: the bus of the sensor network (and of the control panel's network): it takes
// received identifiers 0x42000 <= id < 0x5B000.

#include "peripherals/can_bus.h"

class sensor_bus : public can_bus {
public:
    static constexpr uint32_t kLow = 0x42000;
    static constexpr uint32_t kEnd = 0x5B000;

    uint32_t Kind() const override;
    bool AcceptsId(const can_packet& packet) const override;
};
