#pragma once
// The simulated panel's LCD: a 240 x 64 graphic layer and a 40 x 8 text layer of 6 x 8 cells,
// shown together (a text pixel inverts the graphic pixel under it, so text stays readable on a
// filled highlight). Every drawing operation clips to the screen.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PanelScreen {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 64;
    static constexpr int kColumns = 40;
    static constexpr int kRows = 8;
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 8;
    static constexpr int kRowBytes = kWidth / 8;

    PanelScreen();

    // Both layers blank.
    void Clear();
    // Graphic layer.
    void SetPixel(int x, int y, bool on);
    // Corners inclusive, in any order.
    void FillRectangle(int x1, int y1, int x2, int y2, bool on);
    void DrawRectangle(int x1, int y1, int x2, int y2, bool on);
    // Text layer: the glyph of code in the cell (column 1..40, row 1..8); others are ignored.
    // True when the cell showed another glyph before.
    bool PutGlyph(int column, int row, uint8_t code);

    // What the screen shows at (x, y); false outside it.
    bool Pixel(int x, int y) const;
    bool GraphicPixel(int x, int y) const;
    // Glyph code of a cell (blank outside the grid).
    uint8_t Glyph(int column, int row) const;
    // A text row (1..8) as it reads, 40 characters in UTF-8.
    std::string RowText(int row) const;
    // The shown picture: 64 rows of 30 bytes, the most significant bit leftmost.
    std::vector<uint8_t> Packed() const;
    bool operator==(const PanelScreen&) const = default;

private:
    std::array<uint8_t, kRowBytes * kHeight> graphics_{};
    std::array<uint8_t, kColumns * kRows> text_{};
};

}  // namespace sim
