/*
 * Converts a frame into a packed 1-bit picture, one byte row after another. Convert clears first,
 * so a failed conversion always leaves an empty picture.
 */
#include "display/frame_to_bitmap.h"

#include <cstring>

#include "display/frame.h"
#include "display/pixel.h"

namespace disp {

void frame_to_bitmap::Clear() {
    std::memset(bits_, 0, sizeof bits_);
    width_ = 0;
    height_ = 0;
}

bool frame_to_bitmap::Convert(const frame* source) {
    Clear();
    if (source == nullptr) {
        return false;
    }
    const uint16_t width = source->Width();
    const uint16_t height = source->Height();
    // Rounds up to whole bytes: a width of 13 gives 2 bytes.
    const uint32_t rowBytes = (uint32_t(width) + 7) / 8;
    if (width == 0 || height == 0 || rowBytes * height > kMaxBytes) {
        return false;
    }
    width_ = width;
    height_ = height;
    pixel p;
    for (uint16_t y = 0; y < height; ++y) {
        uint8_t* row = bits_ + uint32_t(y) * rowBytes;
        for (uint16_t x = 0; x < width; ++x) {
            p.x = x;
            p.y = y;
            p.value = 0;
            if (source->GetPixel(p) && p.value != 0) {
                // Pixel x sets bit 0x80 >> (x % 8) of byte x / 8. For example, x = 10 sets 0x20 in
                // byte 1.
                row[x / 8] = uint8_t(row[x / 8] | (0x80u >> (x % 8)));
            }
        }
    }
    return true;
}

}  // namespace disp
