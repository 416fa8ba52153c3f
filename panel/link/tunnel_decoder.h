#pragma once
// The decoder of a CAN frame tunnelled from the panel after 0xFF 0xB8. A byte 0xFE is an escape:
// it is dropped and the byte after it is taken XOR 0x20 (an escape stays pending across frames).
// The unescaped bytes: identifier bits 28..21 (29-bit) or 10..3 (11-bit); then bits 7..5 the
// next three identifier bits, bit 3 set for a 29-bit identifier whose bits 17..15 are bits
// 2..0; for a 29-bit identifier two more bytes (bits 14..7, then bits 6..0 in bits 7..1); the
// data length; that many data bytes. A frame of length 0 is complete with the byte after its
// length, which is discarded. A length above 8 is outside the format: the frame is dropped.

#include <cstdint>

class TunnelDecoder {
public:
    static constexpr uint8_t kMaxData = 8;

    enum class Step : uint8_t {
        kMore,     // the frame goes on
        kFrame,    // a frame is complete (Frame())
        kDropped,  // the frame was dropped (length above 8)
    };

    struct Frame {
        uint32_t identifier = 0;
        uint8_t length = 0;
        uint8_t data[kMaxData] = {};
    };

    Step Byte(uint8_t raw);
    const Frame& Complete() const { return frame_; }

private:
    enum class Field : uint8_t { kIdHigh, kIdMiddle, kId29Byte3, kId29Byte4, kLength, kData, kEnd };

    Step Take(uint8_t value);
    void Restart() {
        field_ = Field::kIdHigh;
        count_ = 0;
    }

    Field field_ = Field::kIdHigh;
    bool escaped_ = false;
    uint8_t count_ = 0;
    Frame frame_;
};
