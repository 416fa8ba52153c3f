/*
 * Serves the font definition scalars and the font and character tables over SNMP. Font f maps to
 * database slot f - 1, and character c of font f maps to row 255 * (f - 1) + (c - 1). Sets on
 * writable columns are stored through MibStore, and any refusal is reported into the PDU. A stored
 * change to any column but the name marks the font changed, and a height stored as 0 also wipes
 * the font's characters. After any store the column is answered as a get, and the version column
 * is recomputed before each answer.
 */
#include "ntcip/font_objects.h"

#include <iterator>

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_keyed_objects.h"
#include "render/font_table.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kFonts = 20;
// Characters per font; font slot s owns character rows 255 * s through 255 * s + 254.
constexpr uint32_t kCharacters = 255;

enum FontKey : uint8_t {
    kFontIndexKey = 0,
    kFontNumberKey = 4,
    kFontNameKey = 8,
    kFontHeightKey = 12,
    kFontCharSpacingKey = 16,
    kFontLineSpacingKey = 20,
    kFontVersionKey = 24,
};

const MibKeyedObject kFontScalars[] = {{0, &dbo::numFonts}, {4, &dbo::maxFontCharacters}};

const MibColumn kFontColumns[] = {{kFontIndexKey, nullptr, kMibColumnIndex},
                                  {kFontNumberKey, &dbo::fontNumber, kMibColumnReport},
                                  {kFontNameKey, &dbo::fontName, kMibColumnReport},
                                  {kFontHeightKey, &dbo::fontHeight, kMibColumnReport},
                                  {kFontCharSpacingKey, &dbo::fontCharSpacing, kMibColumnReport},
                                  {kFontLineSpacingKey, &dbo::fontLineSpacing, kMibColumnReport},
                                  {kFontVersionKey, &dbo::fontVersionID, kMibColumnPlain}};

const MibColumn kCharacterColumns[] = {{0, nullptr, kMibColumnIndex},
                                       {4, &dbo::characterWidth, kMibColumnReport},
                                       {8, &dbo::characterBitmap, kMibColumnReport}};

// Linear search by key; returns null when no column has the key.
const MibColumn* FindColumn(const MibColumn* columns, size_t count, uint8_t key) {
    for (size_t c = 0; c < count; ++c) {
        if (columns[c].key == key) {
            return &columns[c];
        }
    }
    return nullptr;
}

// Stores the set value into a writable column and reports a refusal; true when it was stored.
bool StoreColumn(const MibColumn* column, uint32_t db_row, snmp_pdu* pdu, int index) {
    if (column == nullptr || column->object == nullptr) {
        return false;
    }
    const DbResult result = MibStore(*column->object, db_row);
    MibReportStore(pdu, index, result);
    return result == kDbOk;
}

// Every character of the font back to width 0 and no bitmap.
void ClearFont(uint32_t slot) {
    // Font slot 2 clears rows 510 through 764.
    for (uint32_t c = 0; c < kCharacters; ++c) {
        const uint32_t row = kCharacters * slot + c;
        g_DataBase.Set(dbo::characterWidth, 0, kDbNotify, row);
        g_DataBase.SetText(dbo::characterBitmap, "", 0, kDbNotify, row);
    }
}

}  // namespace

uintptr_t* var_fontDefinition(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kFontScalars, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_fontEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                         uint32_t* value_length, snmp_pdu* pdu, int index) {
    // f is the 1-based font number, or 0 when the name is not a valid instance among the 20 fonts.
    const uint32_t f = MibIndexedInstance(row, name, *name_length, mode, value_length, kFonts);
    if (f == 0) {
        return nullptr;
    }
    const uint32_t slot = f - 1u;
    const MibColumn* column = FindColumn(kFontColumns, std::size(kFontColumns), row->key);
    if (column == nullptr) {
        return nullptr;
    }
    // The index and version columns are never stored. A name change is stored but does not mark
    // the font changed; a refused store marks nothing.
    if (MibCommitting(mode) && row->key != kFontIndexKey && row->key != kFontVersionKey &&
        StoreColumn(column, slot, pdu, index) && row->key != kFontNameKey) {
        // A height stored as 0 wipes every character of the font before the font is marked
        // changed.
        if (row->key == kFontHeightKey && g_DataBase.Get(dbo::fontHeight, slot) == 0) {
            ClearFont(slot);
        }
        db_mark_font_changed(g_DataBase, slot);
    }
    // The version is recomputed on every request to this column, whatever the mode, before it is
    // answered.
    if (row->key == kFontVersionKey) {
        db_update_font_version_id(g_DataBase, slot);
    }
    // The column is always answered as a get, with f as the index column's value.
    return MibServeColumn(kFontColumns, row, kMibGet, pdu, index, slot, f, value_length);
}

uintptr_t* var_characterEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Two indexes: font 1..20, then character 1..255.
    static const uint32_t kBounds[2] = {kFonts, kCharacters};
    if (MibHeaderIndexBounds(row, name, *name_length, mode, value_length, kBounds, 2) != 0) {
        return nullptr;
    }
    const uint32_t column_at = row->name_length - 1u;
    const uint32_t f = name[column_at];
    const uint32_t c = name[column_at + 1u];
    // Font 2, character 65 is row 255 * 1 + 64 = 319.
    const uint32_t db_row = kCharacters * (f - 1u) + (c - 1u);
    const MibColumn* column = FindColumn(kCharacterColumns, std::size(kCharacterColumns), row->key);
    if (column == nullptr) {
        return nullptr;
    }
    // The index column has no object and is never stored; a stored character marks its font
    // changed.
    if (MibCommitting(mode) && column->object != nullptr &&
        StoreColumn(column, db_row, pdu, index)) {
        db_mark_font_changed(g_DataBase, f - 1u);
    }
    // The character number is the index column's value.
    return MibServeColumn(kCharacterColumns, row, kMibGet, pdu, index, db_row, c, value_length);
}
