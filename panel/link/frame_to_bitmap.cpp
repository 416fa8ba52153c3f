/*
 * Packs a display frame into a 1-bit image held on the heap, one bit per pixel in rows of whole
 * bytes. Convert reallocates only when the frame's size changes and then writes every pixel's bit,
 * so an image reused at the same size needs no clearing.
 */
#include "panel/link/frame_to_bitmap.h"

#include <cstring>
#include <new>

#include "display/frame.h"

frame_to_bitmap::~frame_to_bitmap() {
    delete[] buffer_;
}

void frame_to_bitmap::Clear() {
    if (buffer_ != nullptr) {
        std::memset(buffer_, 0, size_t(height_) * bytesPerRow_);
    }
}

bool frame_to_bitmap::Convert(const disp::frame* frame, const uint8_t** image) {
    if (frame == nullptr) {
        return false;
    }
    const uint16_t height = frame->Height();
    const uint16_t width = frame->Width();
    if (buffer_ == nullptr || height != height_ || width != width_) {
        delete[] buffer_;
        buffer_ = nullptr;
        height_ = height;
        width_ = width;
        // Rounds up to whole bytes: a width of 13 gives (13 + 7) / 8 = 2 bytes per row, the last
        // three bits of each row unused.
        bytesPerRow_ = uint16_t((uint32_t(width) + 7) / 8);
        const size_t bytes = size_t(height_) * bytesPerRow_;
        // A zero-sized frame still gets one byte, so buffer_ stays non-null and the size check on
        // the next call works.
        buffer_ = new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes];
        if (buffer_ == nullptr) {
            height_ = width_ = bytesPerRow_ = 0;
            return false;
        }
        Clear();
    }
    for (uint16_t y = 0; y < height_; ++y) {
        uint8_t* row = buffer_ + size_t(y) * bytesPerRow_;
        for (uint16_t x = 0; x < width_; ++x) {
            disp::pixel p(x, y, 0);
            frame->GetPixel(p);
            const uint8_t bit = uint8_t(0x80u >> (x % 8));
            if (p.value > 0) {
                row[x / 8] |= bit;
            } else {
                row[x / 8] &= uint8_t(~bit);
            }
        }
    }
    if (image != nullptr) {
        *image = buffer_;
    }
    return true;
}
