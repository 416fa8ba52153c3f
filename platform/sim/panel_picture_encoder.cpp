/*
 * Builds the panel's PNG from packed LCD bits by deflating the four picture lines of each LCD row
 * as a band of their own. Each band is kept with the row it came from and reused while that row's
 * bytes stay the same, and one border band serves both above and below. Encode joins the kept
 * raw-deflate pieces after a zlib header, combines their Adler-32 sums, closes the stream with an
 * empty final block and hands it to PalettePng.
 */
#include "platform/sim/panel_picture_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/sim/panel_png_writer.h"
#include "platform/sim/png_file.h"
#include "platform/sim/run_deflate.h"

namespace sim {
namespace {

constexpr uint32_t kWidth = PanelScreen::kWidth * kPanelDot + 2 * kPanelBorder;
constexpr uint32_t kHeight = PanelScreen::kHeight * kPanelDot + 2 * kPanelBorder;
// 976 pixels at 2 bits make 244 bytes, and the filter byte brings a line to 245.
constexpr size_t kLineBytes = kWidth / 4 + 1;  // 2 bits a pixel, then the filter byte first
constexpr size_t kBorderBytes = kPanelBorder / 4;
static_assert(kPanelDot == 4 && kPanelBorder % 4 == 0, "a dot is one byte at 2 bits a pixel");
// Unlit and lit dots (PanelPalette's order): a dot's three pixels, then the gap.
constexpr uint8_t kLitDot = 2 << 6 | 2 << 4 | 2 << 2;
// From the high bits down, kLitDot holds indices 2, 2, 2, 0 and kUnlitDot 1, 1, 1, 0; index 0 is
// the background, which fills the gap pixel.
constexpr uint8_t kUnlitDot = 1 << 6 | 1 << 4 | 1 << 2;

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

void PanelPictureEncoder::Deflate(const std::vector<uint8_t>& filtered, Band* band) {
    band->data.clear();
    RunDeflate(filtered.data(), filtered.size(), &band->data);
    // The checksum and length are kept so Encode can combine them with adler32_combine without the
    // filtered bytes.
    band->adler = uint32_t(adler32(1, filtered.data(), uInt(filtered.size())));
    band->length = filtered.size();
    band->valid = true;
    ++deflated_;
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
        Deflate(filtered, &border_);
    }
    for (int y = 0; y < PanelScreen::kHeight; ++y) {
        Band& band = bands_[size_t(y)];
        const uint8_t* row = packed.data() + size_t(y) * rowBytes;
        // A band is rebuilt only when its LCD row's bytes differ. The backlight changes only the
        // palette and never the indices, so it needs no new band.
        if (band.valid && std::memcmp(band.row.data(), row, rowBytes) == 0) {
            continue;
        }
        // The dots' first row as it is, the next two "up" (zeros), then the gap: background.
        filtered.assign(kLineBytes * kPanelDot, 0);
        // Skips the filter byte and the 8 border pixels (2 bytes), after which LCD pixel x fills
        // byte x.
        uint8_t* dots = filtered.data() + 1 + kBorderBytes;
        for (int x = 0; x < PanelScreen::kWidth; ++x) {
            dots[x] = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? kLitDot : kUnlitDot;
        }
        for (uint32_t dy = 1; dy + 1 < kPanelDot; ++dy) {
            filtered[dy * kLineBytes] = 2;
        }
        Deflate(filtered, &band);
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
