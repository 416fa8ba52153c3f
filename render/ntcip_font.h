#pragma once
// A font of the font table in the object database: every height, width and glyph pixel is read
// from the non-volatile image when it is needed.

#include <cstdint>

#include "render/font_base.h"
#include "store/object_ids.h"

class CNTCIPFont : public CFontBase {
public:
    static constexpr uint8_t kSlots = 20;
    static constexpr uint8_t kNoSlot = 0xFF;  // an undefined font: height 0, no characters
    // Longest glyph bitmap the database returns (longer NV strings read as empty).
    static constexpr uint32_t kMaxBitmapBytes = 2000;

    // Font table objects (NV image) of slot i and character c (1-255).
    static constexpr DbObject FontNumber(uint32_t i) { return dbo::fontNumber.At(i); }
    static constexpr DbObject FontName(uint32_t i) { return dbo::fontName.At(i); }
    static constexpr DbObject FontHeight(uint32_t i) { return dbo::fontHeight.At(i); }
    static constexpr DbObject FontCharSpacing(uint32_t i) { return dbo::fontCharSpacing.At(i); }
    static constexpr DbObject FontLineSpacing(uint32_t i) { return dbo::fontLineSpacing.At(i); }
    static constexpr DbObject FontVersion(uint32_t i) { return dbo::fontVersionID.At(i); }
    static constexpr DbObject CharacterWidth(uint32_t i, uint32_t c) {
        return dbo::characterWidth.At(255 * i + c - 1);
    }
    static constexpr DbObject CharacterBitmap(uint32_t i, uint32_t c) {
        return dbo::characterBitmap.At(255 * i + c - 1);
    }

    explicit CNTCIPFont(uint8_t slot = kNoSlot) : m_slot(slot) {}

    // The slot read by every operation; anything but 0-19 is an undefined font.
    void SetSlot(uint8_t slot) { m_slot = slot; }
    uint8_t Slot() const { return m_slot; }

    // Slot of font number n: slot n - 1 when its fontNumber is n, else the first slot whose
    // fontNumber is n; kNoSlot when no slot holds n, and for 0 and numbers above 255.
    static uint8_t FindSlot(uint32_t fontNumber);
    // The same over the slots' fontNumber as numberOf reads it from a store of its own.
    using SlotNumberReader = uint32_t (*)(uint32_t slot);
    static uint8_t FindSlot(uint32_t fontNumber, SlotNumberReader numberOf);

    int Height() override;
    // 0 for code 0 and for a character the slot does not define.
    int CharWidth(uint8_t code) override;
    bool PixelIsSet(uint8_t code, int column, int row) override;
    int CharSpacing() override;
    // 0 on character- and line-matrix signs.
    int LineSpacing() override;
    const char* Name() override { return nullptr; }

private:
    bool ValidSlot() const { return m_slot < kSlots; }

    uint8_t m_slot;
};
