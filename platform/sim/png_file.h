#pragma once
// PNG files: 8-bit RGB and palette pictures through libpng, packed palette rows straight through
// zlib. Writing goes to a temporary file that is renamed over the target, so a reader never sees
// half a file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, rows top to bottom
};

// An image of at most 256 colours: a palette index per pixel. Its file is a palette PNG of the
// least depth that holds the palette (far less to compress than the same picture in RGB).
struct IndexedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<uint8_t> index;  // width x height, rows top to bottom
};
RgbImage ToRgb(const IndexedImage& image);

bool WritePng(const std::string& path, const RgbImage& image);
bool WritePng(const std::string& path, const IndexedImage& image);
// The PNG file of an image in memory (empty for an image without pixels).
std::vector<uint8_t> EncodePng(const RgbImage& image);
std::vector<uint8_t> EncodePng(
    const IndexedImage& image);  // empty also for an index off the palette
// A palette PNG of rows already packed to depth (1, 2 or 4 bits a pixel, leftmost pixel in the
// high bits, (width x depth + 7) / 8 bytes a row); empty when the sizes do not fit.
std::vector<uint8_t> EncodePackedPng(uint32_t width, uint32_t height, int depth,
                                     const std::vector<std::array<uint8_t, 3>>& palette,
                                     const std::vector<uint8_t>& rows);
// A palette PNG file around image data already deflated: zlib, the rows each led by its filter
// byte (empty when the sizes do not fit).
std::vector<uint8_t> PalettePng(uint32_t width, uint32_t height, int depth,
                                const std::vector<std::array<uint8_t, 3>>& palette,
                                const std::vector<uint8_t>& zlibData);
// Bytes written to a temporary file renamed over path; false for no bytes or a failed write.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);
// False for a missing or malformed file; any depth or colour type is converted to 8-bit RGB.
bool ReadPng(const std::string& path, RgbImage* image);

// The picture of a sign: each LED a round dot of kLedCell x kLedCell picture pixels on black,
// its colour scaled by the brightness (percent, cut to 100). pixels: blue, green, red bytes.
inline constexpr uint32_t kLedCell = 8;
RgbImage RenderLeds(uint16_t width, uint16_t height, const uint8_t* pixels, uint16_t brightness);
// Centre of LED (x, y) in the picture.
inline uint32_t LedCentre(uint32_t led) {
    return led * kLedCell + kLedCell / 2;
}

}  // namespace sim
