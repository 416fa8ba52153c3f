/*
 * Loads a font file into one of the database's font slots: header values first, then a width and a
 * packed bitmap for each character code from 1 to 255, all under a bulk-write scope. In
 * compatibility mode, slots 0 and 1 then get fixed replacement glyphs for codes 97 to 106, written
 * over the imported ones. The slot's version ID is recomputed last, from what was stored. The
 * default loader imports two built-in font files, one into slot 0 and one into slot 1.
 */
#include "render/font_import.h"

#include <cstring>

#include "render/font_table.h"
#include "render/pavor_font.h"
#include "store/data_base.h"
#include "store/write_mode_scope.h"

using namespace font_table;

namespace {
struct Glyph {
    uint8_t code;
    uint8_t width;
    uint8_t bytes[6];
};

// Replacement glyphs of compatibility mode; the width equals the glyph's byte count.
constexpr Glyph kSlot0Glyphs[] = {
    {97, 5, {0x01, 0x05, 0xF1, 0x10, 0x00}},  {98, 5, {0x01, 0x11, 0xF4, 0x10, 0x00}},
    {99, 5, {0x23, 0xAA, 0x42, 0x10, 0x00}},  {100, 5, {0x01, 0x08, 0x4A, 0xB8, 0x80}},
    {101, 5, {0x03, 0xC6, 0x54, 0xC0, 0x00}}, {102, 5, {0x00, 0x65, 0x4C, 0x78, 0x00}},
    {103, 5, {0x04, 0x12, 0x51, 0xBC, 0x00}}, {104, 5, {0x07, 0xB1, 0x49, 0x04, 0x00}},
    {105, 4, {0x4A, 0x40, 0x00, 0x00}},       {106, 5, {0x22, 0xA3, 0x15, 0x10, 0x00}},
};
// Slot 1's set; codes 105 and 106 reuse slot 0's bytes.
constexpr Glyph kSlot1Glyphs[] = {
    {97, 6, {0x00, 0x41, 0xBF, 0xFC, 0x61, 0x00}},
    {98, 6, {0x00, 0x86, 0x3F, 0xFD, 0x82, 0x00}},
    {99, 6, {0x31, 0xEF, 0xCC, 0x30, 0xC3, 0x00}},
    {100, 6, {0x30, 0xC3, 0x0C, 0xFD, 0xE3, 0x00}},
    {101, 6, {0x3C, 0x71, 0xCD, 0x63, 0x08, 0x00}},
    {102, 6, {0x04, 0x31, 0xAC, 0xE3, 0x8F, 0x00}},
    {103, 6, {0x83, 0x06, 0x0D, 0x1C, 0x73, 0xC0}},
    {104, 6, {0xF3, 0x8E, 0x2C, 0x18, 0x30, 0x40}},
    {105, 4, {0x4A, 0x40, 0x00, 0x00}},
    {106, 5, {0x22, 0xA3, 0x15, 0x10, 0x00}},
};

}  // namespace

bool db_import_font(CDataBase& db, const char* fileName, uint32_t slot) {
    // Slots at or above kSlots are refused before the file is opened, so nothing is written.
    if (slot >= kSlots) {
        return false;
    }
    CPavorFont font;
    if (!font.Load(fileName)) {
        return false;
    }
    DbBulkWriteScope scope(kDbSwapNotify);  // validation off, notices as the database has them
    const int height = font.Height();
    // The stored font number is the slot plus one, so slot 0 holds font 1.
    db.Set(dbo::fontNumber, slot + 1, kDbNotify, slot);
    db.Set(dbo::fontHeight, static_cast<uint32_t>(height), kDbNotify, slot);
    db.Set(dbo::fontCharSpacing, static_cast<uint32_t>(font.CharSpacing()), kDbNotify, slot);
    db.Set(dbo::fontLineSpacing, static_cast<uint32_t>(font.LineSpacing()), kDbNotify, slot);
    const char* name = font.Name();
    db.SetText(dbo::fontName, name, static_cast<uint32_t>(std::strlen(name)), kDbNotify, slot);
    for (uint32_t c = 1; c <= 255; ++c) {
        const uint8_t code = static_cast<uint8_t>(c);
        const int width = font.CharWidth(code);
        const uint32_t row = CharacterRow(slot, c);
        db.Set(dbo::characterWidth, static_cast<uint32_t>(width), kDbNotify, row);
        // A glyph takes width times height bits, row by row; a 10-wide, 14-high glyph is 140 bits,
        // stored in (140 + 7) / 8 = 18 bytes.
        const uint32_t bits = width > 0 && height > 0 ? static_cast<uint32_t>(width * height) : 0;
        // The buffer caps a glyph at 800 bits: at height 14, width 57 (798 bits) fits, but width
        // 58 needs 102 bytes and is stored empty.
        uint8_t bitmap[100] = {};
        // A glyph too large for the character bitmap is stored empty rather than cut.
        if (bits == 0 || (bits + 7) / 8 > sizeof bitmap) {
            db.SetText(dbo::characterBitmap, "", 0, kDbNotify, row);
            continue;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (font.PixelIsSet(code, x, y)) {
                    const uint32_t bit = static_cast<uint32_t>(y * width + x);
                    // Bits are packed most significant first: pixel (3, 1) of a 10-wide glyph is
                    // bit 13, so byte 1 gets the mask 0x80 >> 5 = 0x04.
                    bitmap[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
                }
            }
        }
        db.SetText(dbo::characterBitmap, bitmap, (bits + 7) / 8, kDbNotify, row);
    }
    const bool compatibility = (db.Get(dbo::brenSpecialFeatureSet) & kCompatibilityMode) != 0;
    if (compatibility && slot < 2) {
        for (const Glyph& glyph : slot == 0 ? kSlot0Glyphs : kSlot1Glyphs) {
            const uint32_t row = CharacterRow(slot, glyph.code);
            // The bitmap length is the glyph's width, so a 4-wide replacement writes 4 bytes.
            db.SetText(dbo::characterBitmap, glyph.bytes, glyph.width,
                       kDbNotify | kDbSkipValidation, row);
            db.Set(dbo::characterWidth, glyph.width, kDbNotify | kDbSkipValidation, row);
        }
    }
    // Recomputed after every write, so the ID also covers the replacement glyphs.
    db_update_font_version_id(db, slot);
    return true;
}

void db_load_default_fonts(CDataBase& db) {
    // Results are ignored; a failed load returns before writing, leaving that slot as it was, and
    // the second import is still attempted.
    db_import_font(db, "14X10_FHWA_TYPE_E.FNT", 0);
    db_import_font(db, "14X10_NARROW.FNT", 1);
}
