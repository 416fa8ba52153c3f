#pragma once
// disp::frame_to_bitmap: a frame as a 1-bit picture, one bit per pixel, set where the pixel's
// value is not 0; the most significant bit of a byte is the leftmost pixel and every row is
// padded to whole bytes. The panel draws a face's pixel-test failures with it.

#include <cstdint>

namespace disp {

class frame;

class frame_to_bitmap {
public:
    // Room for a picture 64 rows high and 2048 pixels wide.
    static constexpr uint32_t kMaxBytes = 64 * 256;

    // No picture, every bit clear.
    void Clear();
    // The frame's picture; false (and no picture) when the frame is missing, holds no pixels
    // or would not fit.
    bool Convert(const frame* source);

    const uint8_t* Data() const { return bits_; }
    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }
    uint32_t RowBytes() const { return (uint32_t(width_) + 7) / 8; }
    // Row y's bytes; null past the last row.
    const uint8_t* Row(uint32_t y) const { return y < height_ ? bits_ + y * RowBytes() : nullptr; }

private:
    uint8_t bits_[kMaxBytes] = {};
    uint16_t width_ = 0;
    uint16_t height_ = 0;
};

}  // namespace disp
