#pragma once
// One frame on a simulated CAN network.

#include <cstdint>

namespace sim {

struct CanFrame {
    uint32_t id = 0;       // 29-bit (extended) or 11-bit identifier
    bool extended = true;  // all traffic of the controller is extended
    bool remote = false;   // remote transmission request
    uint8_t dlc = 0;       // the data length code as on the wire: 0-15 (9-15 carry 8 bytes)
    uint8_t data[8] = {};  // the first Length() bytes are meaningful

    uint8_t Length() const { return dlc > 8 ? 8 : dlc; }
};

}  // namespace sim
