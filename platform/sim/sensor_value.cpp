/*
 * Turns a sensor's value text into a kind, a period in seconds and a list of points, evaluates it
 * at a tick count, and writes it back as text that Parse accepts again. Every number is checked
 * against the sensor's range before anything is stored, so a failed Parse leaves the object
 * untouched. At divides ticks into segments of seconds_ × 100 ticks: step cycles through the
 * points, and ramp interpolates between neighbours, then holds the last.
 */
#include "platform/sim/sensor_value.h"

#include <cstdlib>

namespace sim {

namespace {

// A whole decimal number, optionally signed, within [low, high].
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t* out) {
    // At most 12 characters keeps the accumulated value well inside int64. A bare sign or any
    // non-digit is refused.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') {
        value = -value;
    }
    // The range is checked after the sign is applied, so "-5" is tested as -5.
    if (value < low || value > high) {
        return false;
    }
    *out = int32_t(value);
    return true;
}

std::string Range(int32_t low, int32_t high) {
    return std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace

bool SensorValue::Parse(const std::string& text, int32_t low, int32_t high, bool photocellAllowed,
                        std::string* error) {
    if (text == "photocell") {
        if (!photocellAllowed) {
            *error = "this sensor does not read the photocell";
            return false;
        }
        kind_ = Kind::kPhotocell;
        points_.clear();
        return true;
    }
    int32_t fixed = 0;
    if (ParseNumber(text, low, high, &fixed)) {
        kind_ = Kind::kFixed;
        points_ = {fixed};
        return true;
    }
    // rfind at position 0 matches only a prefix.
    const bool step = text.rfind("step:", 0) == 0;
    const bool ramp = text.rfind("ramp:", 0) == 0;
    if (!step && !ramp) {
        *error =
            "a value is a number in " + Range(low, high) + ", step:S:V1,V2..., ramp:S:V1,V2...";
        return false;
    }
    // The colon after the 5-character prefix ends the seconds: "step:20:1,2" gives "20". With no
    // second colon, the text is refused.
    const size_t colon = text.find(':', 5);
    int32_t seconds = 0;
    if (colon == std::string::npos ||
        !ParseNumber(text.substr(5, colon - 5), 1, int32_t(kMaxSeconds), &seconds)) {
        *error = "seconds: 1.." + std::to_string(kMaxSeconds);
        return false;
    }
    std::vector<int32_t> points;
    // Each comma-separated piece must parse, so an empty piece (as in "1,,2" or a trailing comma)
    // fails.
    size_t at = colon + 1;
    for (;;) {
        const size_t comma = text.find(',', at);
        int32_t value = 0;
        if (!ParseNumber(
                text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), low,
                high, &value)) {
            *error = "values: numbers in " + Range(low, high);
            return false;
        }
        points.push_back(value);
        // The count is checked after the push, so the 33rd value is what fails.
        if (points.size() > kMaxPoints) {
            *error = "at most " + std::to_string(kMaxPoints) + " values";
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    // The object changes only here, after every piece has passed.
    kind_ = step ? Kind::kStep : Kind::kRamp;
    seconds_ = uint32_t(seconds);
    points_ = std::move(points);
    return true;
}

int32_t SensorValue::At(uint64_t ticks, int32_t photocell) const {
    if (kind_ == Kind::kPhotocell) {
        return photocell;
    }
    if (points_.empty()) {
        return 0;
    }
    if (kind_ == Kind::kFixed || points_.size() == 1) {
        return points_.front();
    }
    // Step and ramp always carry seconds_ of at least 1, set together with the kind, so period is
    // at least 100.
    const uint64_t period = uint64_t(seconds_) * kTicksPerSecond;
    const uint64_t segment = ticks / period;
    if (kind_ == Kind::kStep) {
        // For step:2:10,20,30, period is 200. Tick 450 is segment 2, giving 30; tick 650 is
        // segment 3, which wraps to 10.
        return points_[segment % points_.size()];
    }
    // Once the segment reaches the last point, ramp holds that point.
    if (segment + 1 >= points_.size()) {
        return points_.back();
    }
    const int64_t from = points_[segment];
    const int64_t to = points_[segment + 1];
    const int64_t into = int64_t(ticks % period);
    // For ramp:10:0,100 at tick 250: period 1000, segment 0, into 250, so 0 + 100 × 250 / 1000 =
    // 25. The int64 math keeps the product from overflowing.
    return int32_t(from + (to - from) * into / int64_t(period));
}

std::string SensorValue::Text() const {
    if (kind_ == Kind::kPhotocell) {
        return "photocell";
    }
    if (kind_ == Kind::kFixed) {
        // A fixed value with no points prints 0, the same as At returns.
        return std::to_string(points_.empty() ? 0 : points_.front());
    }
    std::string text = kind_ == Kind::kStep ? "step:" : "ramp:";
    text += std::to_string(seconds_) + ":";
    for (size_t i = 0; i < points_.size(); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(points_[i]);
    }
    return text;
}

}  // namespace sim
