/*
 * Caches character widths and bitmaps for two font slots at a time, reading each glyph from the
 * sign's stored objects the first time it is used. Select names the slot. Every query then goes
 * through Current, which finds or claims one of the two cache slots, and through Read, which fills
 * a glyph on first use. Glyphs too large for the cache are flagged and answered from the
 * underlying font each time. Forget empties both slots so the next use reads from storage again.
 */
#include "render/render_glyph_cache.h"

#include "render/sign_objects.h"

void CRenderGlyphCache::Forget() {
    for (Slot& slot : m_slots) {
        if (!slot.read) {
            continue;
        }
        slot.read = false;
        for (Glyph& glyph : slot.glyphs) {
            glyph.state = 0;
        }
    }
    // kNoSlot ids make sure neither slot matches until Current claims one again.
    m_slotIds[0] = m_slotIds[1] = CNTCIPFont::kNoSlot;
}

void CRenderGlyphCache::Select(uint8_t slot) {
    m_slot = slot;
    m_font.SetSlot(slot);
}

CRenderGlyphCache::Slot& CRenderGlyphCache::Current() {
    for (int i = 0; i < 2; ++i) {
        if (m_slots[i].read && m_slotIds[i] == m_slot) {
            return m_slots[i];
        }
    }
    // When neither slot holds the font, the slots are reused in turn, so three fonts used
    // alternately reload their glyphs on every switch.
    Slot& slot = m_slots[m_next];
    m_slotIds[m_next] = m_slot;
    m_next ^= 1;
    for (Glyph& glyph : slot.glyphs) {
        glyph.state = 0;
    }
    slot.read = true;
    slot.height = m_font.Height();
    slot.spacing = m_font.CharSpacing();
    slot.lineSpacing = m_font.LineSpacing();
    return slot;
}

CRenderGlyphCache::Glyph& CRenderGlyphCache::Read(uint8_t code) {
    Slot& slot = Current();
    Glyph& glyph = slot.glyphs[code];
    // state 0 means unread, 1 means width and bits are cached, and 2 means too large to cache.
    if (glyph.state != 0) {
        return glyph;
    }
    const int width = m_font.CharWidth(code);
    glyph.width = static_cast<uint8_t>(width);
    const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(slot.height);
    // Example: width 10 and height 16 need 160 bits, (160 + 7) / 8 = 20 bytes; if that exceeds
    // kMaxGlyphBytes, the glyph is marked 2 and served by the font directly.
    if (width > 255 || (bits + 7) / 8 > kMaxGlyphBytes) {
        glyph.state = 2;
        return glyph;
    }
    glyph.length = 0;
    // Code 0 and zero-width glyphs store no bits, so all their pixels read as unset.
    if (width != 0 && code != 0 && m_slot < CNTCIPFont::kSlots) {
        glyph.length = static_cast<uint8_t>(sign_objects::ReadText(
            CNTCIPFont::CharacterBitmap(m_slot, code), glyph.bits, kMaxGlyphBytes));
        if (glyph.length > kMaxGlyphBytes) {
            glyph.length = kMaxGlyphBytes;
        }
    }
    glyph.state = 1;
    return glyph;
}

int CRenderGlyphCache::Height() {
    return Current().height;
}

int CRenderGlyphCache::CharWidth(uint8_t code) {
    const Glyph& glyph = Read(code);
    return glyph.state == 2 ? m_font.CharWidth(code) : glyph.width;
}

bool CRenderGlyphCache::PixelIsSet(uint8_t code, int column, int row) {
    const Glyph& glyph = Read(code);
    if (glyph.state == 2) {
        return m_font.PixelIsSet(code, column, row);
    }
    const int width = glyph.width;
    if (width == 0 || column < 0 || row < 0 || column >= width || row >= Current().height) {
        return false;
    }
    // Bits are row-major with the most significant bit first: for width 5, row 1 and column 2 is
    // bit 7, the lowest bit of byte 0.
    const uint32_t bit = static_cast<uint32_t>(row * width + column);
    if (bit / 8 >= glyph.length) {
        return false;
    }
    return (glyph.bits[bit / 8] >> (7 - bit % 8) & 1) != 0;
}

int CRenderGlyphCache::CharSpacing() {
    return Current().spacing;
}

int CRenderGlyphCache::LineSpacing() {
    return Current().lineSpacing;
}
