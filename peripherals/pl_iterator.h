#pragma once
// pl_iterator: a cursor over the peripheral list of the object store, 255 slots of
// brenPeripheralID (0: free), brenPeripheralParameters (the descriptor text),
// brenPeripheralAuxIOTableIndex and the list status; and its edits. Every edit is bracketed by
// edit flag := 1 and then its previous value, so while the flag stands at 2 each edit makes the
// peripheral task reload the list, and an editor that writes 1 first keeps the live
// peripherals until it writes 2. All writes carry the notify flag.

#include <cstddef>
#include <cstdint>

#include "peripherals/peripheral_objects.h"

class pl_iterator {
public:
    static constexpr uint16_t kSlots = 255;
    // A formatted descriptor: 39 characters at most.
    static constexpr size_t kDescriptorSize = 40;
    // A stored descriptor as read for loading (its parser looks at less).
    static constexpr size_t kStoredDescriptorSize = 256;

    struct Item {
        uint16_t slot;
        uint16_t id;
        char descriptor[kStoredDescriptorSize];
    };

    explicit pl_iterator(const PeripheralObjects* objects = nullptr) : objects_(objects) {}
    void Attach(const PeripheralObjects* objects) { objects_ = objects; }

    // From the cursor, the next used slot: true and its entry (the cursor moves past it);
    // false at the end of the list.
    bool Next(Item* out);
    // The first free slot from the cursor (the cursor stays).
    bool NextFree(uint16_t* slotOut);
    // The slot of the id, searched from slot 0 (the cursor moves past it).
    bool FindPeripheralEntry(uint16_t id, uint16_t* slotOut);
    bool HasEntry(uint16_t id);
    // List status of the id's slot; false when the id is not listed.
    bool SetPeripheralEntryError(uint16_t id, uint8_t status);
    // List status of a slot (nothing for a slot beyond the list).
    void SetSlotStatus(uint16_t slot, uint8_t status);

    // Lists the id in the first free slot with the formatted descriptor (cut at 39
    // characters) and status 0. False, nothing changed, when the id is listed or no slot is free.
    bool AddEntry(uint16_t id, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Frees the id's slot (id, status and both texts); false when the id is not listed.
    bool RemoveEntry(uint16_t id);
    // Frees every used slot.
    void ClearAll();

    uint16_t slot = 0;

private:
    uint16_t IdAt(uint16_t at) const;
    void FreeSlot(uint16_t at);
    // Edit flag := 1 for its lifetime, then back to what it was.
    class EditBracket {
    public:
        explicit EditBracket(const PeripheralObjects& objects);
        ~EditBracket();
        EditBracket(const EditBracket&) = delete;
        EditBracket& operator=(const EditBracket&) = delete;

    private:
        const PeripheralObjects& objects_;
        uint32_t saved_;
    };

    const PeripheralObjects* objects_;
};
