/*
 * Keeps the deletion index as a list of entries plus an open-addressed table of entry numbers,
 * probed linearly from a hashed slot. Record and Find go through the table; Clear, MoveTo and
 * KeepFile rebuild it.
 */
#include "database/journal/journal_index.h"

#include <utility>

JournalIndex::JournalIndex(uint32_t capacity) : capacity_(capacity) {
    // The table is the smallest power of two that is at least 16 and twice the capacity (8000
    // gives 16384), so it is at most half full and each probe loop reaches an empty slot.
    uint32_t size = 16;
    while (size < 2 * capacity_) {
        size <<= 1;
    }
    mask_ = size - 1;
    table_.assign(size, 0);
    entries_.reserve(capacity_);
}

uint32_t JournalIndex::Slot(uint32_t id) const {
    return (id * 0x9E3779B1u) >> 7 & mask_;
}

void JournalIndex::Insert(uint32_t id, uint32_t entry) {
    uint32_t slot = Slot(id);
    while (table_[slot] != 0) {
        slot = (slot + 1) & mask_;
    }
    // Entry numbers are stored plus one, so 0 can mark an empty slot.
    table_[slot] = entry + 1;
}

const JournalIndex::Entry* JournalIndex::Find(uint32_t id) const {
    for (uint32_t slot = Slot(id);; slot = (slot + 1) & mask_) {
        const uint32_t entry = table_[slot];
        if (entry == 0) {
            return nullptr;
        }
        if (entries_[entry - 1].id == id) {
            return &entries_[entry - 1];
        }
    }
}

JournalIndex::Entry* JournalIndex::Find(uint32_t id) {
    return const_cast<Entry*>(std::as_const(*this).Find(id));
}

JournalIndex::Put JournalIndex::Record(uint32_t id, uint32_t address, uint8_t file) {
    if (Entry* entry = Find(id); entry != nullptr) {
        entry->address = address;
        entry->file = file;
        return Put::kReplaced;
    }
    if (Full()) {
        return Put::kFull;
    }
    entries_.push_back({address, id, file});
    Insert(id, Count() - 1);
    return Put::kAdded;
}

void JournalIndex::Clear() {
    for (const Entry& entry : entries_) {
        // Only the probe runs that start at the entries' home slots are zeroed, so the cost
        // follows the entry count rather than the table size.
        for (uint32_t slot = Slot(entry.id); table_[slot] != 0; slot = (slot + 1) & mask_) {
            table_[slot] = 0;
        }
    }
    entries_.clear();
}

void JournalIndex::MoveTo(JournalIndex& other) {
    other.Clear();
    for (const Entry& entry : entries_) {
        other.Record(entry.id, entry.address, entry.file);
    }
    Clear();
}

void JournalIndex::KeepFile(uint8_t file) {
    std::vector<Entry> kept;
    for (const Entry& entry : entries_) {
        if (entry.file == file) {
            kept.push_back(entry);
        }
    }
    // The kept entries get new numbers once the list is compacted, so the table is rebuilt through
    // Record.
    Clear();
    for (const Entry& entry : kept) {
        Record(entry.id, entry.address, entry.file);
    }
}
