#pragma once
// A journal that only records what it was handed (tests, benchmarks and fuzzing).

#include <cstdint>
#include <string>
#include <vector>

#include "store/db_journal.h"

class RecordingJournal : public DbJournal {
public:
    struct Record {
        uint32_t id;
        uint32_t width;  // 1, 2 or 4; 0 for a string
        uint32_t value;
        std::string text;
        bool operator==(const Record&) const = default;
    };

    int WriteInt8(uint32_t id, uint8_t value, uint32_t* recordAddress) override;
    int WriteInt16(uint32_t id, uint16_t value, uint32_t* recordAddress) override;
    int WriteInt32(uint32_t id, uint32_t value, uint32_t* recordAddress) override;
    int WriteString(uint32_t id, const uint8_t* text, uint16_t length,
                    uint32_t* recordAddress) override;
    // All or nothing, with the flash journal's limits (strings up to its longest record).
    DbGroupResult WriteGroup(const DbJournalValue* values, size_t count, size_t* failed) override;

    const std::vector<Record>& Records() const { return records_; }
    // The number of records of each group written, in order.
    const std::vector<size_t>& Groups() const { return groups_; }
    void Clear() {
        records_.clear();
        groups_.clear();
    }
    // Keeps only a count (benchmarks).
    void SetCountOnly(bool countOnly) { countOnly_ = countOnly; }
    uint64_t Count() const { return count_; }
    // Makes every write report failure.
    void SetFailing(bool failing) { failing_ = failing; }

private:
    int Add(Record record, uint32_t* recordAddress);

    std::vector<Record> records_;
    std::vector<size_t> groups_;
    uint64_t count_ = 0;
    bool countOnly_ = false;
    bool failing_ = false;
};
