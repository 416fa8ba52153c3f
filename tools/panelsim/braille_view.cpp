/*
 * Turns the panel picture, sent as hex text, into rows of UTF-8 braille characters.
 * ParsePictureHex decodes two hex digits per byte into a packed bitmap of 64 rows of 30 bytes,
 * with the leftmost pixel in the top bit. BrailleRows reads that bitmap two columns by four rows
 * at a time and sets one braille dot for each lit pixel.
 */
#include "braille_view.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 64;
constexpr int kRowBytes = kWidth / 8;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool Lit(const std::vector<uint8_t>& packed, int x, int y) {
    // Pixel x sits in byte x/8 of its row, with the leftmost pixel in the top bit: x = 10 is bit
    // 0x20 of byte 1.
    return (packed[size_t(y) * kRowBytes + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
}

}  // namespace

bool ParsePictureHex(const std::string& hex, std::vector<uint8_t>* packed) {
    // Exactly 30 x 64 = 1920 bytes, so 3840 hex characters; any other length is rejected before
    // the output is touched.
    if (hex.size() != size_t(kRowBytes) * kHeight * 2) {
        return false;
    }
    packed->assign(size_t(kRowBytes) * kHeight, 0);
    for (size_t i = 0; i < packed->size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        (*packed)[i] = uint8_t(high << 4 | low);
    }
    return true;
}

std::vector<std::string> BrailleRows(const std::vector<uint8_t>& packed) {
    // Dot bits of a braille cell: left column rows 0-2 and 3, right column rows 0-2 and 3.
    static const int kLeft[4] = {0x01, 0x02, 0x04, 0x40};
    static const int kRight[4] = {0x08, 0x10, 0x20, 0x80};
    std::vector<std::string> rows;
    for (int row = 0; row < kBrailleRows; ++row) {
        std::string line;
        for (int column = 0; column < kBrailleColumns; ++column) {
            int dots = 0;
            for (int dy = 0; dy < 4; ++dy) {
                const int y = row * 4 + dy;
                // A bitmap of the wrong size, such as an empty one, yields blank cells instead of
                // being read out of range.
                if (packed.size() == size_t(kRowBytes) * kHeight) {
                    dots |= Lit(packed, column * 2, y) ? kLeft[dy] : 0;
                    dots |= Lit(packed, column * 2 + 1, y) ? kRight[dy] : 0;
                }
            }
            // Braille patterns start at U+2800 and the dot bits are added in, so every cell needs
            // three UTF-8 bytes: U+28FF encodes as E2 A3 BF.
            const int codePoint = 0x2800 + dots;
            line += char(0xE0 | (codePoint >> 12));
            line += char(0x80 | ((codePoint >> 6) & 0x3F));
            line += char(0x80 | (codePoint & 0x3F));
        }
        rows.push_back(line);
    }
    return rows;
}
