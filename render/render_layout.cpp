/*
 * Lays out MULTI text on a page using the line cells and text rectangles held in a CMessage.
 * ResetPage starts a page: on a measuring pass it clears the measured geometry, and on a drawing
 * pass it paints the background and restarts each line's character counter. NewLine and
 * NextTextRectangle move the current line or rectangle. EndLine fixes a line's horizontal start
 * from its justification, and LayoutLines stacks the rectangle's lines vertically. Every helper
 * reaches the current cell through indices clamped to the table size, character and line matrix
 * signs snap positions to the character grid, and JustifyLine spreads one line's characters over a
 * span.
 */
#include "render/render_layout.h"

#include <algorithm>

#include "render/multi_environment.h"
#include "render/multi_objects.h"
#include "render/ntcip_font.h"
#include "render/surface.h"

namespace render_layout {

namespace {

// Reads a non-volatile object through the installed MULTI environment.
uint32_t Nv(multi_objects::ObjectRef ref) {
    return MultiEnvironment().GetNv(ref);
}

// Largest multiple of unit not above value (value itself for no unit).
int64_t Lower(int64_t value, int64_t unit) {
    if (unit <= 0) {
        return value;
    }
    // Rounds toward minus infinity rather than toward zero as C++ division does: Lower(-7, 4)
    // starts with q = -1 and remainder -3, so q becomes -2 and the result is -8, while Lower(7, 4)
    // gives 4.
    int64_t q = value / unit;
    if (value % unit != 0 && value < 0) {
        --q;
    }
    return q * unit;
}

// Saturates instead of wrapping, so a position far off the page becomes INT16_MIN or INT16_MAX.
int16_t Clamp16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Clamping keeps a counter that has run past the table on the last rectangle instead of indexing
// beyond it; LineIndex does the same for lines.
uint32_t RectangleIndex(const CMessage& m) {
    return std::min(m.current_text_rectangle, CMessage::kRectangles - 1);
}

uint32_t LineIndex(const CMessage& m) {
    return std::min(m.current_line, CMessage::kLines - 1);
}

// An empty line still takes the current font's height, so it leaves a gap when lines are stacked;
// a negative font height is stored as 0.
void GiveEmptyLineFontHeight(CMessage& m) {
    line_cell& line = Line(m);
    if (line.height == 0) {
        line.height = static_cast<uint16_t>(std::max(CurrentFontHeight(m), 0));
    }
}

void CursorToLine(CMessage& m) {
    const line_cell& line = Line(m);
    m.cursor_x = line.absolute_x;
    m.cursor_y = line.y;
}

}  // namespace

bool CharacterMatrix() {
    return multi_objects::IsCharacterMatrix(Nv(multi_objects::kSignType));
}

bool CharacterOrLineMatrix() {
    return multi_objects::IsCharacterOrLineMatrix(Nv(multi_objects::kSignType));
}

int32_t CharacterHeight() {
    return static_cast<int32_t>(Nv(multi_objects::kCharacterHeightPixels));
}

int CurrentFontHeight(const CMessage& message) {
    CNTCIPFont font(CNTCIPFont::FindSlot(message.current_font));
    return font.Height();
}

line_cell& Line(CMessage& m) {
    return m.line_cells[RectangleIndex(m)][LineIndex(m)];
}

const text_rectangle& Rectangle(const CMessage& m) {
    return m.text_rectangles[RectangleIndex(m)];
}

uint8_t& LineJustification(CMessage& m) {
    return m.line_justification[RectangleIndex(m)];
}

void ResetPage(CMessage& m) {
    m.characters_on_line = 0;
    // Measuring pass: from the current rectangle on, each line's positions, widths, y and height
    // go back to 0, as do the moving text widths and the scan text count, so that they can be
    // measured afresh; earlier rectangles keep their values.
    if (m.measuring_pass) {
        for (uint32_t r = RectangleIndex(m); r < CMessage::kRectangles; ++r) {
            for (line_cell& cell : m.line_cells[r]) {
                cell.left_x = cell.centre_x = cell.right_x = cell.absolute_x = 0;
                cell.left_width = cell.centre_width = cell.right_width = 0;
                cell.y = 0;
                cell.height = 0;
            }
        }
        for (moving_text_entry& entry : m.moving_texts) {
            entry.text_width = 0;
        }
        m.scan_texts.measured = 0;
    } else {
        // Drawing pass: the surface is painted with the page background, and each line restarts at
        // its first character.
        if (m.target_surface != nullptr) {
            m.target_surface->Fill(m.page_background_colour);
        }
        for (auto& rectangle : m.line_cells) {
            for (line_cell& cell : rectangle) {
                cell.next_character = 0;
            }
        }
        // Every redraw fills the MULTI field status table from its first row again.
        m.field_rows_used = 0;
    }
    m.scan_texts.next = 0;
    m.current_line = 0;
    m.current_moving_text = 0;
    // A page begins at the start of a line: no space before its first character.
    m.at_line_start = 1;
    CursorToLine(m);
}

void EndLine(CMessage& m) {
    line_cell& line = Line(m);
    const text_rectangle& rect = Rectangle(m);
    uint8_t& justification = LineJustification(m);
    GiveEmptyLineFontHeight(m);
    line.character_spacing = -1;
    const int64_t width = int64_t{rect.x1} - rect.x0;
    // When the left, centre and right parts together are wider than the rectangle, justification 2
    // is used, which is the left-aligned default branch below. Because the value is written back,
    // later lines of the rectangle also use it.
    if (int64_t{line.left_width} + line.centre_width + line.right_width > width) {
        justification = 2;
    }
    const bool characterMatrix = CharacterMatrix();
    // On a character matrix sign, positions snap down to a whole character cell; otherwise a unit
    // of 0 leaves them unrounded.
    const int64_t cell = characterMatrix ? MultiEnvironment().ModuleType().cell_width : 0;
    switch (justification) {
        // Justifications 1 and 5 leave the line's stored positions as they are.
        case 1:
        case 5:
            break;
        // Centre: for example x0 0, x1 96 and a centre width of 40 give 0 + 56 / 2 = 28, which a
        // cell width of 6 snaps down to 24. A line with no left text starts at its centre part.
        case 3: {
            const int64_t x = Lower(rect.x0 + (width - line.centre_width) / 2, cell);
            line.centre_x = Clamp16(x);
            if (line.left_width == 0) {
                line.absolute_x = line.centre_x;
            }
            break;
        }
        // Right: the right part ends at x1, and the line starts there only when it has no left or
        // centre text.
        case 4: {
            const int64_t x = Lower(int64_t{rect.x1} - line.right_width, cell);
            line.right_x = Clamp16(x);
            if (line.left_width == 0 && line.centre_width == 0) {
                line.absolute_x = line.right_x;
            }
            break;
        }
        // Any other value, 2 included, becomes 2, and the line starts at the rectangle's left
        // edge.
        default:
            justification = 2;
            line.left_x = Clamp16(rect.x0);
            line.absolute_x = line.left_x;
            break;
    }
}

void NewLine(CMessage& m) {
    GiveEmptyLineFontHeight(m);
    // At the last line the index stays where it is, so any further text goes on the last line.
    if (m.current_line < CMessage::kLines - 1) {
        ++m.current_line;
    }
    m.characters_on_line = 0;
    CursorToLine(m);
}

void NextTextRectangle(CMessage& m) {
    // The rectangle left behind has been laid out already (kind 15 comes first): an empty
    // line there keeps height 0 rather than growing below its placed top.
    if (m.current_text_rectangle < CMessage::kRectangles - 1) {
        ++m.current_text_rectangle;
    }
    m.characters_on_line = 0;
    CursorToLine(m);
}

void LayoutLines(CMessage& m) {
    auto& cells = m.line_cells[RectangleIndex(m)];
    const text_rectangle& rect = Rectangle(m);
    const uint32_t page = m.page_justification[RectangleIndex(m)];
    const uint32_t last = LineIndex(m);
    int64_t total = 0;
    // Sums spacing plus height over every line cell of the rectangle, not only the cells up to the
    // current line.
    for (const line_cell& cell : cells) {
        total += int64_t{cell.line_spacing} + cell.height;
    }
    const int64_t y0 = rect.y0;
    const int64_t y1 = rect.y1;

    // On character and line matrix signs the total counts rows instead of heights: two lines with
    // 8-pixel rows take 16, and centred in y0 0 to y1 32 the first line starts at Lower(8, 8) = 8
    // and the second at 16.
    if (CharacterOrLineMatrix()) {
        const int64_t h = CharacterHeight();
        // Lines follow each other a character row apart, so that is what they take up.
        if (h > 0) {
            total = (int64_t{last} + 1) * h;
        }
        int64_t first;
        switch (page) {
            // Page justifications 1 and 5 leave the y positions as they are.
            case 1:
            case 5:
                return;
            case 3:
                first = Lower(y0 + (y1 - y0 - total) / 2, h);
                break;
            case 4:
                first = Lower(y1 - total, h);
                break;
            default:
                // Top: each line sits on the bottom of its character row, counted from the
                // rectangle's top.
                for (uint32_t i = 0; i <= last; ++i) {
                    cells[i].y = Clamp16(y0 + (i + 1) * h - cells[i].height);
                }
                return;
        }
        // More lines than rows start at the top and run out at the bottom (too big).
        cells[0].y = Clamp16(std::max(first, y0));
        for (uint32_t i = 1; i <= last; ++i) {
            cells[i].y = Clamp16(int64_t{cells[i - 1].y} + h);
        }
        return;
    }

    // Full matrix: 1 and 3 centre the block of lines, 4 puts its bottom at y1, and any other value
    // puts its top at y0. For example, a total of 32 centred in y0 0 to y1 40 gives a first y of
    // 4.
    switch (page) {
        case 5:
            return;
        case 1:
        case 3:
            cells[0].y = Clamp16(y0 + (y1 - y0 - total) / 2);
            break;
        case 4:
            cells[0].y = Clamp16(y1 - total);
            break;
        default:
            cells[0].y = Clamp16(y0);
            break;
    }
    // Each later line starts below the previous one by that line's height plus its line spacing.
    for (uint32_t i = 1; i <= last; ++i) {
        const line_cell& before = cells[i - 1];
        cells[i].y = Clamp16(int64_t{before.y} + before.height + before.line_spacing);
    }
}

// Gives the remainder pixels alternately to the last gaps and to the first gaps, so the extra
// space sits evenly at both ends. With remainder 3 and 5 gaps, fromEnd is 2 and fromStart is 1, so
// gaps 0, 3 and 4 each get a pixel.
bool JustifyExtraPixel(int64_t gap, int64_t remainder, int64_t gaps) {
    if (remainder <= 0 || gaps <= 0) {
        return false;
    }
    const int64_t fromEnd = (remainder + 1) / 2;  // extra pixels 0, 2, 4, ...
    const int64_t fromStart = remainder / 2;      // extra pixels 1, 3, 5, ...
    return gap >= gaps - fromEnd || gap < fromStart;
}

// The first character starts at x0, and the room left between x0 and x1 is shared over the gaps.
// Widths 5, 5 and 5 over 0 to 25 leave room 10, so each of the 2 gaps gets 5 and the positions are
// 0, 10 and 20. Only characters that have both a code and a width are placed.
void JustifyLine(line_cell& line, int32_t x0, int32_t x1) {
    const size_t n = std::min(line.characters.size(), line.character_widths.size());
    line.character_positions.resize(n);
    if (n == 0) {
        return;
    }
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        total += line.character_widths[i];
    }
    line.character_positions[0] = x0;
    if (n == 1) {
        return;
    }
    const int64_t gaps = static_cast<int64_t>(n) - 1;
    // Room is negative when the characters are wider than the span; the gap then goes below zero
    // and a negative remainder adds no extra pixels.
    const int64_t room = int64_t{x1} - x0 - total;
    const int64_t gap = room / gaps;
    const int64_t remainder = room % gaps;
    int64_t x = x0;
    for (size_t i = 1; i < n; ++i) {
        const int64_t g = static_cast<int64_t>(i) - 1;
        x += line.character_widths[i - 1] + gap + (JustifyExtraPixel(g, remainder, gaps) ? 1 : 0);
        line.character_positions[i] =
            static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
    }
}

}  // namespace render_layout
