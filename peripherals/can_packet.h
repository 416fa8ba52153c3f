#pragma once
// One CAN frame in memory, copied by value.

#include <cstdint>

struct can_packet {
    static constexpr uint8_t kMaxData = 8;

    uint32_t identifier = 0;  // 29-bit CAN identifier (extended frames)
    uint8_t flags = 0;        // non-zero: remote transmission request
    uint8_t length = 0;       // 0 to 8
    uint8_t data[kMaxData] = {};
    uint8_t subAddress = 0;  // 0 for every frame received from a driver

    // Identifier, flags, length and the first `length` data bytes; not the sub-address. A
    // length above 8 is taken as 8.
    void Copy(const can_packet& from);
};
