/*
 * Rebuilds tunnelled CAN frames one byte at a time. Byte strips escapes, and Take walks the field
 * state machine, building the identifier from its highest bits down and storing data until the
 * length is reached. After kFrame, Complete() holds the frame until the next frame's first byte
 * clears it.
 */
#include "panel/link/tunnel_decoder.h"

namespace {

constexpr uint8_t kTunnelEscape = 0xFE;

}  // namespace

TunnelDecoder::Step TunnelDecoder::Byte(uint8_t raw) {
    if (escaped_) {
        escaped_ = false;
        // Any byte may be escaped: 0xFE 0xDE yields the value 0xFE.
        return Take(uint8_t(raw ^ 0x20));
    }
    if (raw == kTunnelEscape) {
        escaped_ = true;
        return Step::kMore;
    }
    return Take(raw);
}

TunnelDecoder::Step TunnelDecoder::Take(uint8_t value) {
    switch (field_) {
        case Field::kIdHigh:
            frame_ = Frame{};
            frame_.identifier = value;
            field_ = Field::kIdMiddle;
            return Step::kMore;
        case Field::kIdMiddle: {
            const uint32_t next3 = (value >> 5) & 0x7;
            if ((value & 0x08) != 0) {
                // For 11 bits, high 0x12 and middle 0xA0 give next3 5 with bit 3 clear, so the
                // identifier is 0x12 << 3 | 5 = 0x95.
                frame_.identifier = frame_.identifier << 21 | next3 << 18 | (value & 0x7u) << 15;
                field_ = Field::kId29Byte3;
            } else {
                frame_.identifier = frame_.identifier << 3 | next3;
                field_ = Field::kLength;
            }
            return Step::kMore;
        }
        case Field::kId29Byte3:
            frame_.identifier |= uint32_t(value) << 7;
            field_ = Field::kId29Byte4;
            return Step::kMore;
        case Field::kId29Byte4:
            frame_.identifier |= uint32_t(value >> 1);
            field_ = Field::kLength;
            return Step::kMore;
        case Field::kLength:
            if (value > kMaxData) {
                Restart();
                return Step::kDropped;
            }
            frame_.length = value;
            field_ = value == 0 ? Field::kEnd : Field::kData;
            return Step::kMore;
        case Field::kData:
            // count_ stays below length, and length is at most 8, so the write stays inside data.
            frame_.data[count_++] = value;
            if (count_ < frame_.length) {
                return Step::kMore;
            }
            Restart();
            return Step::kFrame;
        case Field::kEnd:
            // The byte after a zero length is consumed whatever its value.
            Restart();
            return Step::kFrame;
    }
    return Step::kMore;
}
