#pragma once
// controller_bus: the bus of the controller network: it takes received identifiers
// 0x5B000 <= id < 0x5BFFF (0x5BFFF itself is refused).

#include "peripherals/can_bus.h"

class controller_bus : public can_bus {
public:
    static constexpr uint32_t kLow = 0x5B000;
    static constexpr uint32_t kEnd = 0x5BFFF;

    uint32_t Kind() const override;
    bool AcceptsId(const can_packet& packet) const override;
};
