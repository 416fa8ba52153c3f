#include "render/ntcip_font.h"

#include "render/sign_objects.h"
#include "store/object_ids.h"

uint8_t CNTCIPFont::FindSlot(uint32_t fontNumber) {
    return FindSlot(fontNumber, [](uint32_t slot) { return sign_objects::Get(FontNumber(slot)); });
}

uint8_t CNTCIPFont::FindSlot(uint32_t fontNumber, SlotNumberReader numberOf) {
    // Font numbers run from 1 to 255; an empty slot holds 0.
    if (fontNumber == 0 || fontNumber > 255 || numberOf == nullptr) {
        return kNoSlot;
    }
    if (fontNumber <= kSlots && numberOf(fontNumber - 1) == fontNumber) {
        return static_cast<uint8_t>(fontNumber - 1);
    }
    for (uint8_t slot = 0; slot < kSlots; ++slot) {
        if (numberOf(slot) == fontNumber) {
            return slot;
        }
    }
    return kNoSlot;
}

int CNTCIPFont::Height() {
    return ValidSlot() ? static_cast<int>(sign_objects::Get(FontHeight(m_slot))) : 0;
}

int CNTCIPFont::CharWidth(uint8_t code) {
    // Code 0 has no objects of its own (its id would be the previous slot's character 255).
    if (!ValidSlot() || code == 0) {
        return 0;
    }
    return static_cast<int>(sign_objects::Get(CharacterWidth(m_slot, code)));
}

bool CNTCIPFont::PixelIsSet(uint8_t code, int column, int row) {
    const int width = CharWidth(code);
    if (width == 0 || column < 0 || row < 0 || column >= width || row >= Height()) {
        return false;
    }
    const uint32_t bit = static_cast<uint32_t>(row * width + column);
    if (bit / 8 >= kMaxBitmapBytes) {
        return false;
    }
    // Only the bytes up to the one holding the pixel are copied.
    uint8_t bitmap[kMaxBitmapBytes];
    const uint32_t length =
        sign_objects::ReadText(CharacterBitmap(m_slot, code), bitmap, bit / 8 + 1);
    if (bit / 8 >= length) {
        return false;
    }
    return (bitmap[bit / 8] >> (7 - bit % 8) & 1) != 0;
}

int CNTCIPFont::CharSpacing() {
    return ValidSlot() ? static_cast<int>(sign_objects::Get(FontCharSpacing(m_slot))) : 0;
}

int CNTCIPFont::LineSpacing() {
    if (!ValidSlot() || sign_objects::IsCharacterOrLineMatrix()) {
        return 0;
    }
    return static_cast<int>(sign_objects::Get(FontLineSpacing(m_slot)));
}

// The character objects of the last slot's last character are the catalogue's last rows.
static_assert(CNTCIPFont::CharacterWidth(0, 1).id == dbo::characterWidth.id);
static_assert(CNTCIPFont::CharacterWidth(19, 255).id == dbo::characterWidth.LastId());
static_assert(CNTCIPFont::CharacterBitmap(19, 255).id == dbo::characterBitmap.LastId());
