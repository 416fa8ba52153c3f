/*
 * Keeps the LCD's graphic layer as packed bits, one bit a pixel with the most significant bit
 * leftmost, and its text layer as one glyph code per cell with 1-based columns and rows. Pixel and
 * Packed both produce what is shown by flipping the graphic bits under a glyph's lit dots. Packed
 * does this for the whole screen at once, in the layout that the picture code reads.
 */
#include "platform/sim/panel_screen.h"

#include <algorithm>

#include "platform/sim/panel_font.h"

namespace sim {

namespace {
constexpr uint8_t kBlank = 0x20;
}

PanelScreen::PanelScreen() {
    // Clear fills the text cells with blanks, not zeros.
    Clear();
}

void PanelScreen::Clear() {
    graphics_.fill(0);
    text_.fill(kBlank);
}

void PanelScreen::SetPixel(int x, int y, bool on) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
        return;
    }
    // Example: x = 13, y = 2 gives byte 2 * 30 + 1 = 61 and bit 0x80 >> 5 = 0x04.
    uint8_t& byte = graphics_[size_t(y) * kRowBytes + size_t(x / 8)];
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

void PanelScreen::FillRectangle(int x1, int y1, int x2, int y2, bool on) {
    // The corners are clamped to the screen. A rectangle wholly off one side ends with left >
    // right or top > bottom and draws nothing.
    const int left = std::max(std::min(x1, x2), 0);
    const int right = std::min(std::max(x1, x2), kWidth - 1);
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), kHeight - 1);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            SetPixel(x, y, on);
        }
    }
}

void PanelScreen::DrawRectangle(int x1, int y1, int x2, int y2, bool on) {
    // Draws four one-pixel-wide fills; each corner is set twice, which changes nothing.
    FillRectangle(x1, y1, x2, y1, on);
    FillRectangle(x1, y2, x2, y2, on);
    FillRectangle(x1, y1, x1, y2, on);
    FillRectangle(x2, y1, x2, y2, on);
}

bool PanelScreen::PutGlyph(int column, int row, uint8_t code) {
    if (column < 1 || column > kColumns || row < 1 || row > kRows) {
        return false;
    }
    uint8_t& cell = text_[size_t(row - 1) * kColumns + size_t(column - 1)];
    // Reports whether the glyph code differs, even when it is written into the same cell.
    const bool changed = cell != code;
    cell = code;
    return changed;
}

bool PanelScreen::GraphicPixel(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
        return false;
    }
    return (graphics_[size_t(y) * kRowBytes + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
}

bool PanelScreen::Pixel(int x, int y) const {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
        return false;
    }
    // Example: x = 13 lies in cell column 3 with dx = 1. Columns at or beyond kPanelGlyphColumns
    // are the space between glyphs and carry no text.
    const int dx = x % kCellWidth;
    bool text = false;
    if (dx < kPanelGlyphColumns) {
        const uint8_t code = Glyph(x / kCellWidth + 1, y / kCellHeight + 1);
        // Each glyph byte is one pixel column, with bit 0 as the cell's top line.
        text = ((PanelGlyph(code)[dx] >> (y % kCellHeight)) & 1) != 0;
    }
    return GraphicPixel(x, y) != text;
}

uint8_t PanelScreen::Glyph(int column, int row) const {
    if (column < 1 || column > kColumns || row < 1 || row > kRows) {
        return kBlank;
    }
    return text_[size_t(row - 1) * kColumns + size_t(column - 1)];
}

std::string PanelScreen::RowText(int row) const {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) {
        text += PanelGlyphText(Glyph(column, row));
    }
    return text;
}

std::vector<uint8_t> PanelScreen::Packed() const {
    // The graphic layer, then each glyph's lit dots flip what is under them (as Pixel).
    std::vector<uint8_t> packed(graphics_.begin(), graphics_.end());
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const uint8_t* glyph = PanelGlyph(text_[size_t(row) * kColumns + size_t(column)]);
            for (int dx = 0; dx < kPanelGlyphColumns; ++dx) {
                const int x = column * kCellWidth + dx;
                // Shifting the bits out ends the loop after the column's last lit dot, and dy
                // stays below 8 because bits is a byte.
                for (uint8_t bits = glyph[dx], dy = 0; bits != 0; bits >>= 1, ++dy) {
                    if (bits & 1) {
                        packed[size_t(row * kCellHeight + dy) * kRowBytes + size_t(x / 8)] ^=
                            uint8_t(0x80 >> (x % 8));
                    }
                }
            }
        }
    }
    return packed;
}

}  // namespace sim
