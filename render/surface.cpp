/*
 * Holds a sign image in one of four pixel formats and draws into it. The 1, 2 and 8-bit formats
 * use one byte per pixel, and the 15-bit format uses two, high byte first. Every pixel write goes
 * through SetPixel, which drops coordinates outside the surface. MeasureText advances an x over a
 * run of characters to find overflow, and DrawText paints glyphs clipped to a rectangle; both get
 * their gaps from WorkOutSpacing, each remembering its own last spacing. In simulation control
 * mode, text drawing and non-zero fills do nothing.
 */
#include "render/surface.h"

#include <cstring>
#include <new>

#include "render/bmp_image.h"
#include "render/font_base.h"
#include "render/sign_objects.h"
#include "runtime/debug_print.h"

namespace {

uint32_t BytesPerPixel(uint8_t bitsPerPixel) {
    return bitsPerPixel == 15 ? 2 : 1;
}

bool Inside(int32_t value, int32_t low, int32_t high) {
    return value >= low && value < high;
}

}  // namespace

CSurface::~CSurface() {
    Free();
}

// Asking again for the same geometry returns the existing buffer with its pixels untouched.
// Otherwise the old buffer is freed first, so any failure leaves the surface without pixels. For
// example, 96 by 16 at 15 bits needs 96 * 16 * 2 = 3072 bytes, which is checked against kMaxBytes.
uint8_t* CSurface::Allocate(int32_t height, int32_t width, uint8_t bitsPerPixel) {
    if (m_pixels != nullptr && height == m_height && width == m_width &&
        bitsPerPixel == m_bitsPerPixel) {
        return m_pixels;
    }
    Free();
    if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 8 && bitsPerPixel != 15) {
        return nullptr;
    }
    if (height <= 0 || width <= 0) {
        return nullptr;
    }
    const uint64_t bytes = uint64_t(height) * uint64_t(width) * BytesPerPixel(bitsPerPixel);
    if (bytes > kMaxBytes) {
        return nullptr;
    }
    // The buffer starts zeroed, and nothrow turns an allocation failure into a null return.
    m_pixels = new (std::nothrow) uint8_t[bytes]();
    if (m_pixels == nullptr) {
        return nullptr;
    }
    m_size = static_cast<uint32_t>(bytes);
    m_allocated = 1;
    m_bitsPerPixel = bitsPerPixel;
    m_height = height;
    m_width = width;
    return m_pixels;
}

// A nonzero m_keep preserves the image across Clear.
void CSurface::Clear() {
    if (m_keep != 0 || m_pixels == nullptr) {
        return;
    }
    std::memset(m_pixels, 0, m_size);
}

void CSurface::Free() {
    delete[] m_pixels;
    m_pixels = nullptr;
    m_size = 0;
    m_allocated = 0;
}

// Reads outside the surface, or from an unallocated surface, give 0. A 15-bit pixel stored as
// bytes 0x12, 0x34 comes back as 0x12340000.
uint32_t CSurface::GetPixel(int32_t x, int32_t y) const {
    if (m_pixels == nullptr || !Inside(x, 0, m_width) || !Inside(y, 0, m_height)) {
        return 0;
    }
    const uint32_t index = uint32_t(y) * uint32_t(m_width) + uint32_t(x);
    switch (m_bitsPerPixel) {
        case 1:
            return m_pixels[index] != 0 ? kOneBitLit : 0;
        // A 2-bit pixel keeps red in bit 0 and green in bit 1 of its byte.
        case 2: {
            uint32_t colour = 0;
            if (m_pixels[index] & 1) {
                colour |= kTwoBitRed;
            }
            if (m_pixels[index] & 2) {
                colour |= kTwoBitGreen;
            }
            return colour;
        }
        case 8:
            return m_pixels[index];
        case 15:
            return (uint32_t(m_pixels[2 * index]) << 8 | m_pixels[2 * index + 1]) << 16;
        default:
            return 0;
    }
}

void CSurface::SetPixel(int32_t x, int32_t y, uint32_t colour) {
    if (m_pixels == nullptr || !Inside(x, 0, m_width) || !Inside(y, 0, m_height)) {
        return;
    }
    const uint32_t index = uint32_t(y) * uint32_t(m_width) + uint32_t(x);
    switch (m_bitsPerPixel) {
        case 1:
            m_pixels[index] = colour != 0 ? 1 : 0;
            break;
        case 2:
            m_pixels[index] =
                ((colour & kTwoBitRed) != 0 ? 1 : 0) | ((colour & kTwoBitGreen) != 0 ? 2 : 0);
            break;
        case 8:
            m_pixels[index] = static_cast<uint8_t>(colour);
            break;
        // Only the low 16 bits of colour are stored, high byte first.
        case 15:
            m_pixels[2 * index] = static_cast<uint8_t>(colour >> 8);
            m_pixels[2 * index + 1] = static_cast<uint8_t>(colour);
            break;
        default:
            break;
    }
}

// In simulation mode black still clears the image, but any other colour is skipped.
void CSurface::Fill(uint32_t colour) {
    if (colour != 0 && sign_objects::ControlMode() == sign_objects::kControlModeSimulation) {
        return;
    }
    for (int32_t y = 0; y < m_height && m_pixels != nullptr; ++y) {
        FillRow(y, colour);
    }
}

void CSurface::FillColumn(int32_t x, uint32_t colour) {
    for (int32_t y = 0; y < m_height; ++y) {
        SetPixel(x, y, colour);
    }
}

void CSurface::FillRow(int32_t y, uint32_t colour) {
    if (m_pixels == nullptr || m_width <= 0 || !Inside(y, 0, m_height)) {
        return;
    }
    // The first pixel encoded as SetPixel does, then copied along the row.
    SetPixel(0, y, colour);
    const size_t width = size_t(m_width);
    switch (m_bitsPerPixel) {
        case 1:
        case 2:
        case 8: {
            uint8_t* row = m_pixels + size_t(y) * width;
            std::memset(row + 1, row[0], width - 1);
            break;
        }
        case 15: {
            uint8_t* row = m_pixels + 2 * size_t(y) * width;
            for (size_t x = 1; x < width; ++x) {
                row[2 * x] = row[0];
                row[2 * x + 1] = row[1];
            }
            break;
        }
        default:
            break;
    }
}

// A non-negative argument is used as given, and a negative one takes the font's spacing. With -1
// the first gap averages in the remembered spacing, so a remembered 1 and a new 2 give (1 + 2 + 1)
// / 2 = 2. The remembered value is updated before character matrix signs zero both gaps.
CSurface::RunSpacing CSurface::WorkOutSpacing(CFontBase& font, int32_t spacingArgument,
                                              int32_t& remembered) {
    RunSpacing run;
    run.spacing = spacingArgument >= 0 ? spacingArgument : font.CharSpacing();
    run.first = run.spacing;
    if (spacingArgument == -1) {
        // A font change spaces the boundary by the rounded-up average of both spacings.
        run.first = (remembered + run.spacing + 1) / 2;
    }
    remembered = run.spacing;
    if (sign_objects::IsCharacterMatrix()) {
        run.spacing = 0;
        run.first = 0;
    }
    return run;
}

// Advances x by each character's width plus its gap. At a line start in a rectangle 20 wide,
// 6-pixel characters with spacing 2 reach 6, 14 and then 22, so non-moving text stops at index 2
// and adds 2 to overflow. Ending within the width resets overflow to 0. A spacing of -1 is
// replaced by the first gap worked out.
int CSurface::MeasureText(CFontBase& font, const char* text, uint32_t count, int32_t& x,
                          const SurfaceRect& rect, int32_t& spacing, uint8_t& largestLineSpacing,
                          uint32_t& overflow, bool movingText, bool lineStart) {
    const RunSpacing run = WorkOutSpacing(font, spacing, m_measuredSpacing);
    if (spacing == -1) {
        spacing = run.first;
    }
    if (lineStart) {
        spacing = 0;
        largestLineSpacing = 0;
    }
    // largestLineSpacing ends up as the largest line spacing among the fonts used on the line.
    const int lineSpacing = font.LineSpacing();
    if (lineSpacing > largestLineSpacing) {
        largestLineSpacing = static_cast<uint8_t>(lineSpacing);
    }

    const int64_t width = int64_t(rect.x1) - rect.x0;
    bool atLineStart = lineStart;
    for (uint32_t i = 0; i < count && text != nullptr; ++i) {
        const int gap = atLineStart ? 0 : (i == 0 ? run.first : run.spacing);
        atLineStart = false;
        x += font.CharWidth(static_cast<uint8_t>(text[i])) + gap;
        if (!movingText && x > width) {
            overflow += i;
            break;
        }
    }
    if (x <= width) {
        overflow = 0;
    }
    return font.Height();
}

void CSurface::DrawText(CFontBase& font, const char* text, uint32_t count, int32_t& x, int32_t y,
                        const SurfaceRect& clip, bool hidden, int32_t spacing, bool lineStart,
                        bool movingText, const JustifiedPositions* justified) {
    // Simulation mode draws nothing and leaves x unchanged.
    if (sign_objects::ControlMode() == sign_objects::kControlModeSimulation) {
        return;
    }
    RunSpacing run = WorkOutSpacing(font, spacing, m_drawnSpacing);
    // With full justification, each character's x comes from the justified table through a shared
    // next counter, so consecutive calls carry on where the last one stopped. Drawing ends once
    // the table runs out, gaps are 0, and x is not advanced.
    const bool fullJustification = justified != nullptr && !movingText;
    if (fullJustification) {
        run.spacing = 0;
        run.first = 0;
    }
    const bool background = m_background != kNoColour;
    const int height = font.Height();
    int32_t cursor = x;
    bool atLineStart = lineStart && !movingText;

    for (uint32_t i = 0; i < count && text != nullptr; ++i) {
        const uint8_t code = static_cast<uint8_t>(text[i]);
        if (fullJustification) {
            if (justified->x == nullptr || justified->next == nullptr ||
                *justified->next >= justified->count) {
                break;
            }
            cursor = justified->x[(*justified->next)++];
        }
        const int width = font.CharWidth(code);
        const int gap = atLineStart ? 0 : (i == 0 ? run.first : run.spacing);
        atLineStart = false;

        // With a background colour, the gap before each character is also painted over the font's
        // height.
        if (background) {
            for (int32_t column = cursor; column < cursor + gap; ++column) {
                if (!Inside(column, clip.x0, clip.x1)) {
                    continue;
                }
                for (int row = 0; row < height; ++row) {
                    if (Inside(y + row, clip.y0, clip.y1)) {
                        SetPixel(column, y + row, m_background);
                    }
                }
            }
        }
        for (int column = 0; column < width; ++column) {
            const int32_t px = cursor + gap + column;
            // Columns are clipped on the right and rows at the top and bottom; lit pixels left of
            // clip.x0 are not drawn.
            if (px >= clip.x1) {
                break;
            }
            for (int row = 0; row < height; ++row) {
                const int32_t py = y + row;
                if (py >= clip.y1) {
                    break;
                }
                if (py < clip.y0) {
                    continue;
                }
                // Hidden text leaves glyph pixels unlit but still paints the background where one
                // is set.
                if (!hidden && font.PixelIsSet(code, column, row)) {
                    if (px < clip.x0) {
                        DebugPrintLevel1("error1\r");
                    } else {
                        SetPixel(px, py, m_foreground);
                    }
                } else if (background && px >= clip.x0) {
                    SetPixel(px, py, m_background);
                }
            }
        }
        if (!fullJustification) {
            cursor += width + gap;
        }
    }
    if (!fullJustification) {
        x = cursor;
    }
}

// Decodes the image and copies it pixel by pixel at x, y, clipped only to the whole surface;
// 64-bit sums keep x + column from overflowing. A decode failure returns false with nothing drawn.
bool CSurface::DrawBmp(const uint8_t* image, uint32_t size, int32_t x, int32_t y,
                       uint32_t /*flag*/) {
    BmpImage bmp;
    if (BmpDecode(image, size, bmp) != BmpResult::kOk) {
        return false;
    }
    for (int32_t row = 0; row < bmp.height; ++row) {
        const int64_t py = int64_t(y) + row;
        for (int32_t column = 0; column < bmp.width; ++column) {
            const int64_t px = int64_t(x) + column;
            if (px >= 0 && px < m_width && py >= 0 && py < m_height) {
                SetPixel(int32_t(px), int32_t(py), BmpColour(bmp, column, row));
            }
        }
    }
    return true;
}
