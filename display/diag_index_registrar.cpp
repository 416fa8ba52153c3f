/*
 * Keeps the pixel-test slot table in the global store. Each of kSlots rows holds a name, size,
 * face and type, and a type of kFree marks an unused row. Register fills the first free row, then
 * UpdateFaceRanges recomputes each face's 1-based first and last slot from the runs of used rows.
 * StoreFrame copies a frame into a slot's result chunks through one heap buffer sized to the
 * store's chunk size. Every store write is made with kDbNotify.
 */
#include "display/diag_index_registrar.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "display/frame.h"
#include "store/global_database.h"
#include "store/object_ids.h"

diag_index_registrar g_DiagIndexRegistrar;

namespace {

constexpr uint32_t kFaces = 2;

void SetNotified(const DbObject& object, uint32_t value, uint32_t row = 0) {
    g_DataBase.Set(object, value, kDbNotify, row);
}

}  // namespace

void diag_index_registrar::Clear() {
    for (uint32_t s = 0; s < kSlots; ++s) {
        SetNotified(dbo::pixelTestSlotType, kFree, s);
    }
    SetNotified(dbo::pixelTestSlotsInUse, 0);
}

bool diag_index_registrar::Register(uint32_t face, const char* name, uint32_t rows,
                                    uint32_t columns, uint32_t depth, uint32_t kind,
                                    uint32_t* slot) {
    if (name == nullptr) {
        return false;
    }
    uint32_t s = 0;
    // The first free slot wins; with all kSlots taken, Register fails without writing anything.
    while (s < kSlots && g_DataBase.Get(dbo::pixelTestSlotType, s) != kFree) {
        ++s;
    }
    if (s == kSlots) {
        return false;
    }
    g_DataBase.SetText(dbo::pixelTestSlotName, name, uint32_t(std::strlen(name)), kDbNotify, s);
    // Each field is masked to its stored width, so 300 rows is stored as 300 & 0xFF = 44.
    SetNotified(dbo::pixelTestSlotRows, rows & 0xFF, s);
    SetNotified(dbo::pixelTestSlotColumns, columns & 0xFFFF, s);
    SetNotified(dbo::pixelTestSlotDepth, depth & 0xFF, s);
    SetNotified(dbo::pixelTestSlotFace, face & 0xFF, s);
    // The type is written after the other fields, so the slot turns from free to used only once
    // they hold the new values.
    SetNotified(dbo::pixelTestSlotType, kind & 0xFF, s);
    SetNotified(dbo::pixelTestSlotsInUse, g_DataBase.Get(dbo::pixelTestSlotsInUse) + 1);
    if (slot != nullptr) {
        *slot = s;
    }
    UpdateFaceRanges();
    return true;
}

void diag_index_registrar::UpdateFaceRanges() {
    uint32_t ranges = 0;
    uint32_t face = 0;  // face of the open range, 0: none
    uint32_t first = 0;
    uint32_t last = 0;
    // close records the open range at row face - 1 for faces 1 and 2 and counts it. A range of a
    // higher face is counted but not recorded.
    const auto close = [&] {
        if (face != 0 && face <= kFaces) {
            SetNotified(dbo::pixelTestFaceFirstSlot, first, face - 1);
            SetNotified(dbo::pixelTestFaceLastSlot, last, face - 1);
        }
        if (face != 0) {
            ++ranges;
        }
        face = 0;
    };
    // Example: slots 0 and 1 of face 1, slot 2 of face 2 and slot 3 free give face 1 first 1, last
    // 2, and face 2 first 3, last 3, with a count of 2. A used slot of face 0 opens no range, and
    // a face with no range keeps its previous rows.
    for (uint32_t s = 0; s < kSlots; ++s) {
        if (g_DataBase.Get(dbo::pixelTestSlotType, s) == kFree) {
            close();
            continue;
        }
        const uint32_t slotFace = g_DataBase.Get(dbo::pixelTestSlotFace, s);
        // A slot of a higher face closes the range; a slot of a lower or equal face extends it.
        if (face != 0 && slotFace > face) {
            close();
        }
        if (face == 0) {
            face = slotFace;
            first = s + 1;
        }
        last = s + 1;
    }
    close();
    SetNotified(dbo::pixelTestFaceCount, ranges);
}

uint8_t* diag_index_registrar::ChunkBuffer(uint32_t size) {
    if (size == 0) {
        return nullptr;
    }
    if (buffer_size_ != size) {
        // The buffer is reallocated only when the requested size changes. A failed allocation
        // leaves no buffer and a size of 0, so the next call tries again.
        buffer_.reset(new (std::nothrow) uint8_t[size]);
        buffer_size_ = buffer_ != nullptr ? size : 0;
    }
    return buffer_.get();
}

void diag_index_registrar::StoreFrame(uint32_t slot, disp::frame* frame, uint32_t current,
                                      uint32_t currentSlot, uint32_t frameState) {
    const uint32_t size = g_DataBase.Get(dbo::pixelTestChunkSize);
    uint8_t* chunk = frame != nullptr ? ChunkBuffer(size) : nullptr;
    // Nothing is stored without a frame, with a chunk size of 0, after a failed allocation, or
    // with a slot out of range.
    if (chunk == nullptr || slot >= kSlots || (current != 0 && currentSlot >= kSlots)) {
        return;
    }
    if (current != 0) {
        char timing[16];
        // The page times as "on,off", for example "30,0", go to both slots.
        const int length =
            std::snprintf(timing, sizeof timing, "%d,%d", int(frame->attributes.page_on_time),
                          int(frame->attributes.page_off_time));
        g_DataBase.SetText(dbo::pixelTestSlotDimension, timing, uint32_t(length), kDbNotify,
                           currentSlot);
        g_DataBase.SetText(dbo::pixelTestSlotDimension, timing, uint32_t(length), kDbNotify, slot);
    }
    // The slot itself gets the chunks only in frame states 3 and 5 or when current is 0; the
    // current slot gets them whenever current is nonzero.
    const bool toSlot = frameState == 3 || frameState == 5 || current == 0;
    uint32_t offset = 0;
    for (uint32_t j = 0; j < kChunks; ++j) {
        uint32_t count = 0;
        if (!frame->ReadChunk(offset, chunk, size, count) || count == 0) {
            break;
        }
        if (toSlot) {
            // Chunk j of slot s goes to row kChunkStride * s + j. The loop stops at the first
            // failed or empty read, so later rows keep their older content.
            g_DataBase.SetText(dbo::pixelTestResultChunk, chunk, count, kDbNotify,
                               kChunkStride * slot + j);
        }
        if (current != 0) {
            g_DataBase.SetText(dbo::pixelTestResultChunk, chunk, count, kDbNotify,
                               kChunkStride * currentSlot + j);
        }
    }
}
