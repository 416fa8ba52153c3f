#pragma once
// frame_to_bitmap: turns a display frame into a 1-bit image for the panel's bitmap command:
// rows from the top, whole bytes per row, bit 7 the leftmost of its eight pixels, a set bit a
// lit pixel (any value above 0).

#include <cstdint>

namespace disp {
class frame;
}

class frame_to_bitmap {
public:
    frame_to_bitmap() = default;
    frame_to_bitmap(const frame_to_bitmap&) = delete;
    frame_to_bitmap& operator=(const frame_to_bitmap&) = delete;
    virtual ~frame_to_bitmap();

    // Zeroes the image when one is held.
    void Clear();
    // Converts the frame; *image points at the result (owned here, valid until the next call).
    // False for a null frame or when the heap has no room for the image.
    bool Convert(const disp::frame* frame, const uint8_t** image);

    uint16_t Height() const { return height_; }
    uint16_t Width() const { return width_; }
    uint16_t BytesPerRow() const { return bytesPerRow_; }

private:
    uint8_t* buffer_ = nullptr;
    uint16_t height_ = 0;
    uint16_t width_ = 0;
    uint16_t bytesPerRow_ = 0;
};
