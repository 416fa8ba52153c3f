#pragma once
// What a simulated sensor reads over time, set by text:
//
//   83                  fixed
//   step:S:V1,V2,...    each value for S seconds, then the next, round and round
//   ramp:S:V1,V2,...    from each value to the next in S seconds, then the last one held
//   photocell           the board photocell's level (where the sensor allows it)
//
// Values lie within the sensor's range; at most kMaxPoints of them. Time is the network's
// ticks (100 a second), counted from the moment the value was set.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class SensorValue {
public:
    static constexpr size_t kMaxPoints = 32;
    static constexpr uint32_t kTicksPerSecond = 100;
    static constexpr uint32_t kMaxSeconds = 86400;

    enum class Kind { kFixed, kStep, kRamp, kPhotocell };

    // A fixed value.
    explicit SensorValue(int32_t value = 0) : points_{value} {}

    // Parses text for a sensor whose values lie in [low, high]; photocell only when allowed.
    // False (why in error, this value unchanged) for anything else.
    bool Parse(const std::string& text, int32_t low, int32_t high, bool photocellAllowed,
               std::string* error);
    // The value `ticks` after it was set; photocell: the level given.
    int32_t At(uint64_t ticks, int32_t photocell) const;
    // The text that sets it again.
    std::string Text() const;
    Kind GetKind() const { return kind_; }

private:
    Kind kind_ = Kind::kFixed;
    uint32_t seconds_ = 0;
    std::vector<int32_t> points_;
};

}  // namespace sim
