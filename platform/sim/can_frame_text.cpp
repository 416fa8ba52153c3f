/*
 * Converts CanFrame values to and from can-utils ID#DATA text. Parsing fills a local frame and
 * copies it out only on success, so a failed parse leaves *frame untouched.
 */
#include "platform/sim/can_frame_text.h"

#include <cstdio>

namespace sim {

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which callers
// treat as a parse error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr uint32_t kStandardMax = 0x7FF;
constexpr uint32_t kExtendedMax = 0x1FFFFFFF;

}  // namespace

bool ParseCanFrameText(const std::string& text, CanFrame* frame, std::string* error) {
    const size_t hash = text.find('#');
    // The '#' must follow one to eight identifier characters, so eight hex digits (at most
    // 0xFFFFFFFF) cannot overflow the uint32_t below.
    if (hash == std::string::npos || hash == 0 || hash > 8) {
        *error = "a frame is ID#DATA, ID 1 to 8 hex digits";
        return false;
    }
    CanFrame parsed;
    uint32_t id = 0;
    for (size_t i = 0; i < hash; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            *error = "the identifier is hexadecimal";
            return false;
        }
        id = id << 4 | uint32_t(digit);
    }
    // Four or more digits force the extended format even for a small value: "0123#" gives id 0x123
    // extended, while "123#" stays standard.
    parsed.extended = hash > 3 || id > kStandardMax;
    if (id > kExtendedMax) {
        *error = "identifiers go up to 1FFFFFFF";
        return false;
    }
    parsed.id = id;
    const std::string data = text.substr(hash + 1);
    if (data == "R" || data == "r") {
        parsed.remote = true;
        *frame = parsed;
        return true;
    }
    size_t i = 0;
    while (i < data.size()) {
        if (data[i] == '.') {
            ++i;
            continue;
        }
        const int high = HexDigit(data[i]);
        // A digit left without a partner reads as -1, so "12#123" fails rather than taking a half
        // byte.
        const int low = i + 1 < data.size() ? HexDigit(data[i + 1]) : -1;
        if (high < 0 || low < 0) {
            *error = "data is pairs of hex digits";
            return false;
        }
        if (parsed.dlc == 8) {
            *error = "at most eight data bytes";
            return false;
        }
        parsed.data[parsed.dlc++] = uint8_t(high << 4 | low);
        i += 2;
    }
    *frame = parsed;
    return true;
}

std::string FormatCanFrameText(const CanFrame& frame) {
    char text[48];
    int n = std::snprintf(text, sizeof text, frame.extended ? "%08X#" : "%03X#",
                          unsigned(frame.id & kExtendedMax));
    if (frame.remote) {
        text[n++] = 'R';
    } else {
        for (uint8_t i = 0; i < frame.Length(); ++i) {
            n += std::snprintf(text + n, sizeof text - size_t(n), "%02X", unsigned(frame.data[i]));
        }
        // A data length code of 9-15 still shows eight bytes, then its own digit: dlc 12 ends
        // "...0708_C".
        if (frame.dlc > 8) {
            n += std::snprintf(text + n, sizeof text - size_t(n), "_%X", unsigned(frame.dlc & 0xF));
        }
    }
    return std::string(text, size_t(n));
}

}  // namespace sim
