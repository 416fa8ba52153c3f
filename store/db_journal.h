#pragma once
// What the object store needs of the flash journal: one record writer per value kind, and the
// writer of a group of values that must survive a power cut together. The journal implements it;
// the store hands it every journalled NV write.

#include <cstddef>
#include <cstdint>

// One value of a group: an integer of 1, 2 or 4 bytes, or a string (width 0).
struct DbJournalValue {
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t value = 0;
    const uint8_t* text = nullptr;
    uint32_t length = 0;
};

enum class DbGroupResult {
    kWritten,  // every value is in the journal
    kTooLong,  // a value the journal cannot record (a string above its longest record)
    kNoRoom,   // the journal is full, closed or its flash refused the write: nothing written
};

class DbJournal {
public:
    virtual ~DbJournal() = default;
    // Each appends one record and returns non-zero when it was written. The record's address in
    // the journal goes to `recordAddress` when it is not null.
    virtual int WriteInt8(uint32_t id, uint8_t value, uint32_t* recordAddress) = 0;
    virtual int WriteInt16(uint32_t id, uint16_t value, uint32_t* recordAddress) = 0;
    virtual int WriteInt32(uint32_t id, uint32_t value, uint32_t* recordAddress) = 0;
    // Length 0 writes no record and retires every earlier record of the object.
    virtual int WriteString(uint32_t id, const uint8_t* text, uint16_t length,
                            uint32_t* recordAddress) = 0;
    // Appends the values as one: after a power cut the next start replays all of them or none.
    // Unless the result is kWritten nothing was written, and `failed` names the value that
    // stopped the group (the one that cannot be recorded or that does not fit; 0 when the flash
    // refused the write).
    virtual DbGroupResult WriteGroup(const DbJournalValue* values, size_t count,
                                     size_t* failed) = 0;
};
