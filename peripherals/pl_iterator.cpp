/*
 * Reads and edits the peripheral list slots through one shared cursor, slot. Next advances the
 * cursor, and FindPeripheralEntry and AddEntry reset it to 0. Edits run inside an EditBracket that
 * raises the edit flag and restores it when the scope ends. With no store attached, reads see
 * kNoObjects and the public edits do nothing or return false.
 */
#include "peripherals/pl_iterator.h"

#include <cstdarg>
#include <cstdio>

namespace {

// IdAt reads from this empty store when none is attached, instead of dereferencing null.
const PeripheralObjects kNoObjects;

constexpr uint32_t kEditing = 1;

}  // namespace

// saved_ is read before the flag is set, so nested brackets unwind correctly: the outer one saves
// X, the inner one saves 1, and the outer one finally restores X.
pl_iterator::EditBracket::EditBracket(const PeripheralObjects& objects)
    : objects_(objects), saved_(objects.Get(dbo::brenPeripheralListEdit)) {
    objects_.Set(dbo::brenPeripheralListEdit, kEditing, true);
}

pl_iterator::EditBracket::~EditBracket() {
    objects_.Set(dbo::brenPeripheralListEdit, saved_, true);
}

uint16_t pl_iterator::IdAt(uint16_t at) const {
    return uint16_t(
        (objects_ != nullptr ? *objects_ : kNoObjects).Get(dbo::brenPeripheralID.At(at)));
}

// The cursor is left one past the returned slot; with slots 3 and 7 used, calls return 3 (cursor
// 4), then 7 (cursor 8), then false with cursor 255.
bool pl_iterator::Next(Item* out) {
    for (; slot < kSlots; ++slot) {
        const uint16_t id = IdAt(slot);
        if (id == 0) {
            continue;
        }
        if (out != nullptr) {
            out->slot = slot;
            out->id = id;
            // The descriptor is emptied first, so it is a valid empty string when no store is
            // attached.
            out->descriptor[0] = '\0';
            if (objects_ != nullptr) {
                objects_->ReadText(dbo::brenPeripheralParameters.At(slot), out->descriptor,
                                   sizeof out->descriptor);
            }
        }
        ++slot;
        return true;
    }
    return false;
}

bool pl_iterator::NextFree(uint16_t* slotOut) {
    for (uint16_t at = slot; at < kSlots; ++at) {
        if (IdAt(at) == 0) {
            if (slotOut != nullptr) {
                *slotOut = at;
            }
            return true;
        }
    }
    return false;
}

bool pl_iterator::FindPeripheralEntry(uint16_t id, uint16_t* slotOut) {
    // The cursor is reset here, so a caller walking the list with Next loses its place.
    slot = 0;
    Item item;
    while (Next(&item)) {
        if (item.id == id) {
            if (slotOut != nullptr) {
                *slotOut = item.slot;
            }
            return true;
        }
    }
    return false;
}

bool pl_iterator::HasEntry(uint16_t id) {
    return FindPeripheralEntry(id, nullptr);
}

bool pl_iterator::SetPeripheralEntryError(uint16_t id, uint8_t status) {
    uint16_t at = 0;
    if (!FindPeripheralEntry(id, &at)) {
        return false;
    }
    SetSlotStatus(at, status);
    return true;
}

void pl_iterator::SetSlotStatus(uint16_t at, uint8_t status) {
    if (objects_ != nullptr && at < kSlots) {
        objects_->Set(dbo::peripheralListStatus.At(at), status, true);
    }
}

bool pl_iterator::AddEntry(uint16_t id, const char* format, ...) {
    uint16_t at = 0;
    if (objects_ == nullptr || id == 0 || HasEntry(id)) {
        return false;
    }
    // HasEntry moved the cursor, so it is reset to make NextFree search from slot 0.
    slot = 0;
    if (!NextFree(&at)) {
        return false;
    }
    char text[kDescriptorSize] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // vsnprintf stops at 39 characters plus the terminator.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    uint32_t length = 0;
    while (length < sizeof text && text[length] != '\0') {
        ++length;
    }
    // The bracket opens only after every check passes, so a refused add never touches the edit
    // flag.
    EditBracket edit(*objects_);
    objects_->Set(dbo::brenPeripheralID.At(at), id, true);
    objects_->Set(dbo::peripheralListStatus.At(at), 0, true);
    objects_->SetText(dbo::brenPeripheralParameters.At(at), text, length, true);
    return true;
}

void pl_iterator::FreeSlot(uint16_t at) {
    objects_->Set(dbo::brenPeripheralID.At(at), 0, true);
    objects_->Set(dbo::peripheralListStatus.At(at), 0, true);
    objects_->SetText(dbo::brenPeripheralParameters.At(at), "", 0, true);
    objects_->SetText(dbo::brenPeripheralAuxIOTableIndex.At(at), "", 0, true);
}

bool pl_iterator::RemoveEntry(uint16_t id) {
    uint16_t at = 0;
    if (objects_ == nullptr || id == 0 || !FindPeripheralEntry(id, &at)) {
        return false;
    }
    EditBracket edit(*objects_);
    FreeSlot(at);
    return true;
}

void pl_iterator::ClearAll() {
    if (objects_ == nullptr) {
        return;
    }
    EditBracket edit(*objects_);
    for (slot = 0; Next(nullptr);) {
        // Next left the cursor one past the slot it found, so slot - 1 is that slot; freeing it
        // does not disturb the walk.
        FreeSlot(uint16_t(slot - 1));
    }
}
