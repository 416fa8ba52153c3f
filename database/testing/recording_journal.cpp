/*
 * Keeps each write it is handed as a Record, with width 0 and the length in value for strings. The
 * record address given back is the running count, so the first accepted write gets 1. Failing
 * writes return 0 and are neither counted nor kept. Counting continues in count-only mode.
 */
#include "database/testing/recording_journal.h"

#include "database/journal/journal_record.h"

int RecordingJournal::Add(Record record, uint32_t* recordAddress) {
    if (failing_) {
        return 0;
    }
    ++count_;
    if (recordAddress != nullptr) {
        *recordAddress = static_cast<uint32_t>(count_);
    }
    if (!countOnly_) {
        records_.push_back(std::move(record));
    }
    return 1;
}

int RecordingJournal::WriteInt8(uint32_t id, uint8_t value, uint32_t* recordAddress) {
    return Add({id, 1, value, {}}, recordAddress);
}

int RecordingJournal::WriteInt16(uint32_t id, uint16_t value, uint32_t* recordAddress) {
    return Add({id, 2, value, {}}, recordAddress);
}

int RecordingJournal::WriteInt32(uint32_t id, uint32_t value, uint32_t* recordAddress) {
    return Add({id, 4, value, {}}, recordAddress);
}

int RecordingJournal::WriteString(uint32_t id, const uint8_t* text, uint16_t length,
                                  uint32_t* recordAddress) {
    std::string bytes;
    if (length != 0 && text != nullptr) {
        bytes.assign(reinterpret_cast<const char*>(text), length);
    }
    return Add({id, 0, length, std::move(bytes)}, recordAddress);
}

// Every string length is checked before anything is added, so a group with one string that is too
// long writes no record and reports that string's index. Failing reports kNoRoom at index 0, again
// with nothing written.
DbGroupResult RecordingJournal::WriteGroup(const DbJournalValue* values, size_t count,
                                           size_t* failed) {
    for (size_t i = 0; i < count; ++i) {
        if (values[i].width == 0 && values[i].length > journal::kMaxStringLength) {
            *failed = i;
            return DbGroupResult::kTooLong;
        }
    }
    if (failing_) {
        *failed = 0;
        return DbGroupResult::kNoRoom;
    }
    for (size_t i = 0; i < count; ++i) {
        const DbJournalValue& v = values[i];
        std::string bytes;
        // A null text with a non-zero length keeps the length but no bytes.
        if (v.width == 0 && v.length != 0 && v.text != nullptr) {
            bytes.assign(reinterpret_cast<const char*>(v.text), v.length);
        }
        Add({v.id, v.width, v.width == 0 ? v.length : v.value, std::move(bytes)}, nullptr);
    }
    if (!countOnly_) {
        groups_.push_back(count);
    }
    return DbGroupResult::kWritten;
}
