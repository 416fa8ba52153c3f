/*
 * Keeps each font slot's version ID, either as a CRC-16 over the slot's header values and every
 * character's code, width and bitmap, or as a quick increment when a font changes. Changes are
 * counted per slot. A periodic settle check recomputes the CRC only after a slot's counter has
 * stayed the same across two checks, and then clears the counter.
 */
#include "render/font_table.h"

#include <array>

#include "runtime/crc16.h"
#include "store/data_base.h"

using namespace font_table;

namespace {
// Counter values seen at the previous settle check.
std::array<uint32_t, kSlots> g_seen{};

}  // namespace

void db_update_font_version_id(CDataBase& db, uint32_t slot) {
    if (slot >= kSlots) {
        return;
    }
    const uint32_t height = db.Get(dbo::fontHeight, slot);
    // A slot with zero height counts as empty and keeps its previous ID.
    if (height == 0) {
        return;
    }
    Crc16State crc;
    Crc16Init(&crc, 0xFFFF);
    // Only the low byte of each header value enters the CRC.
    const uint8_t head[4] = {static_cast<uint8_t>(db.Get(dbo::fontNumber, slot)),
                             static_cast<uint8_t>(height),
                             static_cast<uint8_t>(db.Get(dbo::fontCharSpacing, slot)),
                             static_cast<uint8_t>(db.Get(dbo::fontLineSpacing, slot))};
    Crc16Update(&crc, head, sizeof head);
    uint8_t bitmap[CDataBase::kMaxNvStringRead];
    for (uint32_t c = 1; c <= 255; ++c) {
        const uint8_t width =
            static_cast<uint8_t>(db.Get(dbo::characterWidth, CharacterRow(slot, c)));
        // Code and width go in for every character, so even zero-width characters change the
        // result.
        const uint8_t pair[2] = {static_cast<uint8_t>(c), width};
        Crc16Update(&crc, pair, sizeof pair);
        if (width == 0) {
            continue;
        }
        uint32_t length =
            db.ReadText(dbo::characterBitmap, bitmap, sizeof bitmap, CharacterRow(slot, c));
        if (length > sizeof bitmap) {
            length = sizeof bitmap;
        }
        if (length != 0) {
            Crc16Update(&crc, bitmap, length);
        }
    }
    uint16_t value = 0;
    Crc16Final(&crc, &value, 1 | kCrc16Invert | kCrc16Swap);
    Crc16Close(&crc);
    db.Set(dbo::fontVersionID, value, kDbNotify, slot);
}

void db_mark_font_changed(CDataBase& db, uint32_t slot) {
    if (slot >= kSlots) {
        return;
    }
    ++db.fontChangeCounters[slot];
    // Wraps at 65536: a version of 0xFFFF moves on to 0 rather than being refused as too wide.
    const uint32_t version = db.Get(dbo::fontVersionID, slot);
    db.Set(dbo::fontVersionID, (version + 1) & 0xFFFF, kDbNotify, slot);
}

void db_update_settled_font_version_ids(CDataBase& db) {
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const uint32_t counter = db.fontChangeCounters[slot];
        if (counter == 0) {
            continue;
        }
        // A counter equal to the last check's value means no change since then; for example, a
        // counter of 3 seen at two checks in a row triggers the recompute.
        if (counter == g_seen[slot]) {
            db_update_font_version_id(db, slot);
            db.fontChangeCounters[slot] = 0;
            g_seen[slot] = 0;
            continue;
        }
        g_seen[slot] = counter;
    }
}

// Clears the remembered counters, so the next check records values rather than treating any slot
// as settled.
void db_reset_font_settle_state() {
    g_seen.fill(0);
}
