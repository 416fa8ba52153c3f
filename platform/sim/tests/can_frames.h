#pragma once
// Frames for the CAN tests: a frame of an identifier and its data bytes, and a frame's data.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/sim/can_frame.h"

namespace testing_support {

inline sim::CanFrame Frame(uint32_t id, std::vector<uint8_t> data) {
    sim::CanFrame frame;
    frame.id = id;
    frame.dlc = uint8_t(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return frame;
}

inline std::vector<uint8_t> Data(const sim::CanFrame& frame) {
    return std::vector<uint8_t>(frame.data, frame.data + frame.Length());
}

}  // namespace testing_support
