#include "platform/sim/panel_picture_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/sim/panel_png_writer.h"
#include "platform/sim/png_file.h"

namespace sim {
namespace {

constexpr uint32_t kWidth = PanelScreen::kWidth * kPanelDot + 2 * kPanelBorder;
constexpr uint32_t kHeight = PanelScreen::kHeight * kPanelDot + 2 * kPanelBorder;
constexpr size_t kLineBytes = kWidth / 4 + 1;  // 2 bits a pixel, then the filter byte first
constexpr size_t kBorderBytes = kPanelBorder / 4;
// Unlit and lit dots (PanelPalette's order): a dot's three pixels, then the gap.
constexpr uint8_t kLitDot = 2 << 6 | 2 << 4 | 2 << 2;
constexpr uint8_t kUnlitDot = 1 << 6 | 1 << 4 | 1 << 2;

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

void PanelPictureEncoder::Closer::operator()(z_stream_s* z) const {
    deflateEnd(z);
    delete z;
}

PanelPictureEncoder::PanelPictureEncoder() {
    static_assert(kPanelDot == 4 && kPanelBorder % 4 == 0, "a dot is one byte at 2 bits a pixel");
    auto* z = new z_stream_s{};
    // Raw deflate: the zlib wrapper is put around the joined bands.
    if (deflateInit2(z, 1, Z_DEFLATED, -13, 4, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        return;
    }
    z_.reset(z);
}

PanelPictureEncoder::~PanelPictureEncoder() = default;

bool PanelPictureEncoder::Deflate(const std::vector<uint8_t>& filtered, Band* band) {
    if (!z_ || deflateReset(z_.get()) != Z_OK) {
        return false;
    }
    band->data.resize(deflateBound(z_.get(), uLong(filtered.size())) + 16);
    z_->next_in = const_cast<uint8_t*>(filtered.data());
    z_->avail_in = uInt(filtered.size());
    z_->next_out = band->data.data();
    z_->avail_out = uInt(band->data.size());
    // A sync flush ends the band on a byte boundary with its blocks not final.
    if (deflate(z_.get(), Z_SYNC_FLUSH) != Z_OK || z_->avail_in != 0 || z_->avail_out == 0) {
        band->valid = false;
        return false;
    }
    band->data.resize(z_->total_out);
    band->adler = uint32_t(adler32(1, filtered.data(), uInt(filtered.size())));
    band->length = filtered.size();
    band->valid = true;
    ++deflated_;
    return true;
}

std::vector<uint8_t> PanelPictureEncoder::Encode(const std::vector<uint8_t>& packed,
                                                 bool backlight) {
    const size_t rowBytes = PanelScreen::kRowBytes;
    if (packed.size() < rowBytes * PanelScreen::kHeight) {
        return {};
    }
    std::vector<uint8_t> filtered;
    if (!border_.valid) {
        filtered.assign(kLineBytes * kPanelBorder, 0);  // background rows, no filter
        if (!Deflate(filtered, &border_)) {
            return {};
        }
    }
    for (int y = 0; y < PanelScreen::kHeight; ++y) {
        Band& band = bands_[size_t(y)];
        const uint8_t* row = packed.data() + size_t(y) * rowBytes;
        if (band.valid && std::memcmp(band.row.data(), row, rowBytes) == 0) {
            continue;
        }
        // The dots' first row as it is, the next two "up" (zeros), then the gap: background.
        filtered.assign(kLineBytes * kPanelDot, 0);
        uint8_t* dots = filtered.data() + 1 + kBorderBytes;
        for (int x = 0; x < PanelScreen::kWidth; ++x) {
            dots[x] = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? kLitDot : kUnlitDot;
        }
        for (uint32_t dy = 1; dy + 1 < kPanelDot; ++dy) {
            filtered[dy * kLineBytes] = 2;
        }
        if (!Deflate(filtered, &band)) {
            return {};
        }
        std::memcpy(band.row.data(), row, rowBytes);
    }
    std::vector<uint8_t> stream = {0x78, 0x01};  // deflate, 32K window, no dictionary
    uint32_t adler = 1;
    auto add = [&](const Band& band) {
        stream.insert(stream.end(), band.data.begin(), band.data.end());
        adler = uint32_t(adler32_combine(adler, band.adler, z_off_t(band.length)));
    };
    add(border_);
    for (const Band& band : bands_) {
        add(band);
    }
    add(border_);
    stream.insert(stream.end(), {0x03, 0x00});  // an empty final block
    PutWord(stream, adler);
    return PalettePng(kWidth, kHeight, 2, PanelPalette(backlight), stream);
}

}  // namespace sim
