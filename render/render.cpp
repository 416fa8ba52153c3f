/*
 * Renders parsed message elements in two passes, a measuring pass and a drawing pass, both driven
 * by the parser through a callback. The public parse methods pass RenderElement to the parser,
 * with this object as context, after copying frame_rate into the message. Each element goes to
 * Element. In the measuring pass it checks justification and fit and records widths and heights in
 * line cells. In the drawing pass it draws text at the positions fixed by that layout. Produced
 * field text is kept from the measuring pass so both passes see the same text, and the glyph cache
 * m_glyphs is shared by both passes.
 */
#include "render/render.h"

#include <algorithm>
#include <cstring>

#include "render/multi_environment.h"
#include "render/multi_objects.h"
#include "render/ntcip_font.h"
#include "render/render_fields.h"
#include "render/render_graphics.h"
#include "render/render_layout.h"
#include "render/render_moving_text.h"

using namespace render_layout;

CRender g_Render;

namespace {

// Element kinds that open a page; the first of them in each pass triggers the page reset in
// Element.
bool StartsPage(uint32_t kind) {
    return (kind >= 1 && kind <= 9) || (kind >= 11 && kind <= 16) || kind == 21 || kind == 22;
}

// Kinds whose text is made at render time by RenderProduceText rather than carried in the element:
// the whole range from kElementRemoteText to kElementSpeedKmhField, plus single characters and
// sensor speeds.
bool ProducesText(uint32_t kind) {
    return (kind >= kElementRemoteText && kind <= kElementSpeedKmhField) ||
           kind == kElementCharacter || kind == kElementSpeedSensor;
}

// Field kinds are the produced kinds whose drawn text is also written to the field status table.
bool IsField(uint32_t kind) {
    return kind >= kElementTimeField && kind <= kElementSpeedKmhField;
}

moving_text_entry& CurrentMovingText(CMessage& m) {
    // The index is clamped because Element's end-of-moving-text step can raise current_moving_text
    // to kMovingTexts, one past the last slot; that value still selects the last slot.
    return m.moving_texts[std::min(m.current_moving_text, CMessage::kMovingTexts - 1)];
}

// The produced text of the element: read once in the measuring pass, the same text again in
// the drawing pass.
uint32_t TakeProducedText(CMessage& m, char* out, uint32_t size) {
    render_scan_texts& kept = m.scan_texts;
    // Each call consumes one index, so the Nth produced text in the drawing pass reuses the Nth
    // text stored while measuring; this matches only if both passes visit produced-text elements
    // in the same order.
    const uint32_t index = kept.next++;
    // Only stored texts are reused; past kTexts, or beyond what was measured, the text is produced
    // afresh.
    if (!m.measuring_pass && index < kept.measured && index < render_scan_texts::kTexts) {
        const uint32_t length = std::min<uint32_t>(kept.length[index], size - 1);
        std::memcpy(out, kept.text[index], length);
        out[length] = '\0';
        return length;
    }
    const uint32_t length = RenderProduceText(m, out, size);
    if (m.measuring_pass && index < render_scan_texts::kTexts) {
        // Stored copies are cut to kSize - 1 bytes, so the drawing pass reuses at most that many
        // characters.
        const uint32_t stored = std::min<uint32_t>(length, render_scan_texts::kSize - 1);
        std::memcpy(kept.text[index], out, stored);
        kept.text[index][stored] = '\0';
        kept.length[index] = static_cast<uint8_t>(stored);
        // measured counts how many leading indices hold a stored text.
        kept.measured = index + 1;
    }
    return length;
}

}  // namespace

CRender::~CRender() {
    m_surface.Free();
}

// Returns true in every case, whatever Allocate does.
bool CRender::AllocateSurface(int32_t height, int32_t width, uint8_t bitsPerPixel) {
    m_surface.Allocate(height, width, bitsPerPixel);
    return true;
}

// Static entry matching the parser's callback signature; context is the CRender that SetMessage,
// ParsePage or Validate passed as this.
MultiParseResult CRender::RenderElement(void* context, CMessage* message) {
    if (context == nullptr || message == nullptr) {
        return kMultiBadArguments;
    }
    return static_cast<CRender*>(context)->Element(*message);
}

CSurface& CRender::MeasuringSurface(CMessage& message) {
    // When the message has no target surface, measuring still needs a surface, so it goes through
    // m_scratch.
    return message.target_surface != nullptr ? *message.target_surface : m_scratch;
}

// Layout-only kinds are handled inside the switch; text-carrying kinds then go through TextRules
// and then Measure or Draw. On success the element is cleared; on failure it is left as it is and
// the result is returned to the parser.
MultiParseResult CRender::Element(CMessage& m) {
    const uint32_t kind = m.element_kind;
    // page_started makes the reset happen once per page in each pass, and kElementStartDrawing
    // clears it so the drawing pass resets the page again. Glyphs are forgotten only when
    // measuring, so drawing reuses glyphs read during measuring.
    if (StartsPage(kind) && !m.page_started) {
        m.page_started = 1;
        if (m.measuring_pass) {
            m_glyphs.Forget();
        }
        ResetPage(m);
    }

    char produced[kProducedTextSize];
    const char* text = nullptr;
    uint32_t count = 0;
    // Error position used for produced text; literal text uses the offset after the element plus
    // one.
    uint32_t errorPosition = 1;
    MultiParseResult result = kMultiOk;

    switch (kind) {
        case kElementText:
            text = m.element.text;
            count = text != nullptr ? m.element.count : 0;
            errorPosition = m.element.offset_after + 1;
            break;
        case kElementBitmapFile:
            RenderBitmapElement(m);
            break;
        case kElementGraphic:
            result = RenderGraphicElement(m);
            break;
        case kElementMovingTextEnd:
            // Stops at kMovingTexts; CurrentMovingText maps that value to the last slot.
            if (m.current_moving_text < CMessage::kMovingTexts) {
                ++m.current_moving_text;
            }
            break;
        case kElementMovingTextStart:
            RenderStartMovingText(m);
            break;
        case kElementEndSegment:
            EndLine(m);
            break;
        case kElementEndMeasuring:
            LayoutLines(m);
            break;
        case kElementNewLine:
            m.at_line_start = 1;
            NewLine(m);
            break;
        case kElementStartDrawing:
            m.at_line_start = 1;
            m.page_started = 0;
            break;
        case kElementTextRectangle:
            m.at_line_start = 1;
            NextTextRectangle(m);
            break;
        default:
            if (ProducesText(kind)) {
                count = TakeProducedText(m, produced, sizeof produced);
                text = produced;
            }
            break;
    }

    if (result == kMultiOk && text != nullptr) {
        result = TextRules(m, errorPosition);
        if (result == kMultiOk) {
            m_glyphs.Select(m.font.Slot());
            if (m.measuring_pass) {
                result = Measure(m, m_glyphs, text, count);
            } else {
                // Field status is written only while drawing, so each field is recorded once per
                // render.
                if (IsField(kind)) {
                    RenderRecordFieldStatus(m, text, count);
                }
                Draw(m, m_glyphs, text, count);
            }
        }
    }
    if (result != kMultiOk) {
        return result;
    }
    m.ClearElement();
    return kMultiOk;
}

// Checks the line's justification and the font before text is measured or drawn, and stores
// errorPosition in the message on any failure. Justification 5 cannot share a line with another
// justification, with moving text on the line or with an open moving text, and is refused on
// character-matrix signs. The first text on a line records its justification; a recorded value of
// 0 means none yet.
MultiParseResult CRender::TextRules(CMessage& m, uint32_t errorPosition) {
    line_cell& line = Line(m);
    const uint32_t j = LineJustification(m);
    const uint32_t recorded = line.recorded_justification;
    auto fail = [&](MultiParseResult value) {
        m.error_position = errorPosition;
        return value;
    };
    // Example: a line recorded as 2 accepts text of justification 3, but a line recorded as 5
    // rejects text of justification 2, and a line recorded as 2 rejects text of justification 5.
    if (recorded != 0 && ((recorded == 5) != (j == 5))) {
        return fail(kMultiTagConflict);
    }
    if (line.moving_text && (recorded == 5 || j == 5)) {
        return fail(kMultiTagConflict);
    }
    if (j == 5 && m.moving_text_open) {
        return fail(kMultiTagConflict);
    }
    if (j == 5 && CharacterMatrix()) {
        return fail(kMultiUnsupportedTag);
    }
    line.recorded_justification = static_cast<uint8_t>(j & 7);

    // The font slot is looked up again for every text element, so a font change partway through a
    // line takes effect. A font whose height is 0 is reported as not defined.
    m.font.SetSlot(CNTCIPFont::FindSlot(m.current_font));
    const int height = m.font.Height();
    // On character-matrix or line-matrix signs, a font taller than the fixed character height
    // cannot fit.
    if (CharacterOrLineMatrix() && height > CharacterHeight()) {
        return fail(kMultiTextTooBig);
    }
    if (height == 0) {
        return fail(kMultiFontNotDefined);
    }
    return kMultiOk;
}

// Advances the measuring cursor over the text and records widths and heights for later layout.
// Moving text adds to its own entry. Other text grows the line's left, centre or right width
// according to the justification, and fails when the cursor passes the rectangle's width. In both
// cases the summed line heights of the rectangle are then checked against the surface height.
MultiParseResult CRender::Measure(CMessage& m, CFontBase& font, const char* text, uint32_t count) {
    line_cell& line = Line(m);
    const text_rectangle& rect = Rectangle(m);
    const uint32_t j = LineJustification(m);
    CSurface& surface = MeasuringSurface(m);
    int32_t spacing = m.character_spacing;
    // Only literal text carries an offset for overflow reporting; produced text passes 0.
    uint32_t overflow = m.element_kind == kElementText ? m.element.offset_after : 0;

    if (m.moving_text_open) {
        moving_text_entry& entry = CurrentMovingText(m);
        // Moving text is measured from x = 0, so the advance is this text's width alone, which is
        // added to the entry's running text_width.
        int32_t x = 0;
        m.characters_on_line += count;
        const int height =
            surface.MeasureText(font, text, count, x, rect, spacing, line.largest_font_line_spacing,
                                overflow, true, false);
        entry.text_width += static_cast<uint32_t>(std::max(x, 0));
        line.height = std::max<uint16_t>(line.height, static_cast<uint16_t>(height));
        entry.height = std::max<uint32_t>(entry.height, static_cast<uint32_t>(height));
    } else {
        // Justification 5 keeps each character and its width so JustifyLine can place them across
        // the rectangle in the drawing pass.
        if (j == 5) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t c = static_cast<uint8_t>(text[i]);
                line.characters.push_back(c);
                line.character_widths.push_back(font.CharWidth(c));
            }
        }
        m.characters_on_line += count;
        const int32_t before = m.cursor_x;
        const int height = surface.MeasureText(font, text, count, m.cursor_x, rect, spacing,
                                               line.largest_font_line_spacing, overflow, false,
                                               m.at_line_start != 0);
        m.at_line_start = 0;
        // The space before a segment's first character is not drawn (the segment starts a
        // line there), so a segment's width leaves it out.
        const int64_t advance = int64_t{m.cursor_x} - before;
        const bool characterMatrix = CharacterMatrix();
        const int64_t lead = characterMatrix ? 0 : spacing;
        auto grow = [&](uint16_t& width) {
            // Example: with spacing 1, a first segment that moves the cursor by 12 gives width 11,
            // and a following segment that moves it by 5 gives 16. On character-matrix signs lead
            // is 0, so nothing is left out.
            const int64_t grown = width == 0 ? advance - lead : width + advance;
            width = static_cast<uint16_t>(std::clamp<int64_t>(grown, 0, UINT16_MAX));
        };
        switch (j) {
            case 2:
                // Justification 2 takes the absolute cursor position as its width. Justification 2
                // text that follows centre or right text on the same line is a conflict.
                line.left_width =
                    static_cast<uint16_t>(std::clamp<int32_t>(m.cursor_x, 0, UINT16_MAX));
                if (line.centre_width != 0 || line.right_width != 0) {
                    m.error_position = m.element.offset_after;
                    return kMultiTagConflict;
                }
                break;
            case 3:
                // The first centre segment on a line of a non-character-matrix sign stores the
                // spacing it left out, masked to 5 bits.
                if (line.centre_width == 0 && !characterMatrix) {
                    line.trailing_spacing = static_cast<uint8_t>(lead & 31);
                }
                grow(line.centre_width);
                if (line.right_width != 0) {
                    m.error_position = m.element.offset_after;
                    return kMultiTagConflict;
                }
                break;
            case 4:
                grow(line.right_width);
                break;
            default:
                break;
        }
        line.height = std::max<uint16_t>(line.height, static_cast<uint16_t>(std::max(height, 0)));
        // Fit is judged against the rectangle's width x1 - x0: with x0 10 and x1 90, the text
        // fails once cursor_x passes 80.
        const bool overflowed = int64_t{m.cursor_x} > int64_t{rect.x1} - rect.x0;
        if (overflowed) {
            m.error_position = overflow != 0 ? overflow : m.element.offset_after;
            return kMultiTextTooBig;
        }
    }

    int64_t total = 0;
    const auto& cells = m.line_cells[std::min(m.current_text_rectangle, CMessage::kRectangles - 1)];
    for (uint32_t i = 0; i <= std::min(m.current_line, CMessage::kLines - 1); ++i) {
        total += cells[i].height;
    }
    const int64_t surfaceHeight = m.target_surface != nullptr
                                      ? m.target_surface->Height()
                                      : MultiEnvironment().GetNv(multi_objects::kSignHeightPixels);
    if (total > surfaceHeight) {
        m.error_position = m.element.offset_after;
        return kMultiTextTooBig;
    }
    return kMultiOk;
}

// Does nothing without a target surface. Text is aligned to the bottom of the line: top = line top
// + line height - font height, so a 7-pixel font on a 10-pixel line starts 3 rows down.
void CRender::Draw(CMessage& m, CFontBase& font, const char* text, uint32_t count) {
    CSurface* surface = m.target_surface;
    if (surface == nullptr) {
        return;
    }
    line_cell& line = Line(m);
    const text_rectangle& rect = Rectangle(m);
    const uint32_t j = LineJustification(m);
    const int height = font.Height();

    surface->SetForeground(m.foreground_colour);
    surface->SetBackground(m.character_background_colour);
    // A non-negative spacing stored on the line overrides the message's spacing.
    const int32_t spacing =
        line.character_spacing >= 0 ? line.character_spacing : m.character_spacing;
    bool hidden = false;
    if (m.flash_mode != 0) {
        // A current_flash_region n above 0 selects flash_regions[n - 1], and 0 also selects entry
        // 0. Hidden text is still passed to the drawer, with hidden set.
        const uint32_t stepped = m.current_flash_region == 0 ? 0 : m.current_flash_region - 1;
        hidden =
            m.flash_regions[std::min(stepped, CMessage::kFlashRegions - 1)].phase != kFlashShowing;
    }

    if (m.moving_text_open) {
        const int32_t top = m.moving_cursor_y + line.height - height;
        RenderDrawMovingText(m, font, text, count, top, hidden, spacing);
        m.at_line_start = 0;
        return;
    }

    // If the cursor is left of the line's stored centre or right start, it jumps there, and the
    // jump counts as a line start so no spacing is drawn before the first character.
    if (j == 3 && m.cursor_x < line.centre_x) {
        m.cursor_x = line.centre_x;
        m.at_line_start = 1;
    } else if (j == 4 && m.cursor_x < line.right_x) {
        m.cursor_x = line.right_x;
        m.at_line_start = 1;
    }
    const int32_t top = m.cursor_y + line.height - height;
    JustifiedPositions positions{};
    const JustifiedPositions* justified = nullptr;
    // Justification 5 draws each character at a computed position; next_character is shared, so
    // later segments on the line continue from where the previous one stopped.
    if (j == 5) {
        JustifyLine(line, rect.x0, rect.x1);
        positions = {line.character_positions.data(),
                     static_cast<uint32_t>(line.character_positions.size()), &line.next_character};
        justified = &positions;
    }
    surface->DrawText(font, text, count, m.cursor_x, top, rect, hidden, spacing,
                      m.at_line_start != 0, false, justified);
    m.at_line_start = 0;
}

// frame_rate is copied into the message before parsing so that elements see the renderer's rate;
// the other entry points below do the same where they take a message.
MultiParseResult CRender::SetMessage(CParser& parser, CMessage* message, const char* text,
                                     uint32_t length) {
    if (message != nullptr) {
        message->frame_rate = frame_rate;
    }
    return parser.SetMessage(this, &CRender::RenderElement, message, text, length);
}

uint8_t CRender::ParsePage(CParser& parser, CMessage* message, uint32_t page) {
    if (message != nullptr) {
        message->frame_rate = frame_rate;
    }
    return parser.ParsePage(this, &CRender::RenderElement, message, page) ? 1 : 0;
}

uint8_t CRender::ParseNextPage(CParser& parser, CMessage* message) {
    if (message != nullptr) {
        message->frame_rate = frame_rate;
    }
    return parser.ParseNextPage(message) ? 1 : 0;
}

uint8_t CRender::ReparsePage(CParser& parser, CMessage* message) {
    if (message != nullptr) {
        message->frame_rate = frame_rate;
    }
    return parser.ReparsePage(message) ? 1 : 0;
}

bool CRender::ResetDefaults(CParser& parser, CMessage* message) {
    return parser.ResetDefaults(message);
}

uint8_t CRender::CountPages(CParser& parser, const char* text, uint32_t length) {
    return parser.CountPages(text, length);
}

MultiParseResult CRender::Validate(CParser& parser, CMessage* message, const char* text,
                                   uint32_t length) {
    if (message != nullptr) {
        message->frame_rate = frame_rate;
    }
    return parser.Validate(this, &CRender::RenderElement, message, text, length);
}
