#pragma once
// The journalled writes one thread makes to one database while a group is open go into the
// journal together when the group commits: after a power cut the next start replays all of them
// or none. When the journal cannot take them (full, closed, failing, or a value longer than its
// longest record) the objects are put back as they were before the group, so nothing stands in
// RAM that a restart would lose. The values journalled are those the objects hold at the commit.
//
// One group per thread; a group opened while another is open on the same thread joins it.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "store/db_journal.h"

class CDataBase;

class DbWriteGroup {
public:
    explicit DbWriteGroup(CDataBase& db);
    // Commits when Commit was not called.
    ~DbWriteGroup();
    DbWriteGroup(const DbWriteGroup&) = delete;
    DbWriteGroup& operator=(const DbWriteGroup&) = delete;

    // Names the writes that follow (the SNMP agent: the varbind being processed).
    void Tag(uint32_t tag) { tag_ = tag; }

    struct Outcome {
        DbGroupResult result = DbGroupResult::kWritten;
        uint32_t tag = 0;       // of the first write of the value that stopped the group
        uint32_t restored = 0;  // objects put back
    };
    // Writes the group's records; on failure restores the objects (with a change notice) that
    // no other thread has written since. Later calls return the first outcome.
    Outcome Commit();

    // The open group of the calling thread on `db`, or null (the store's writers).
    static DbWriteGroup* Open(const CDataBase* db);
    // Before a journalled write of the object: keeps its value from before the group.
    void Capture(uint32_t id, uint32_t width);

private:
    struct Entry {
        uint32_t id = 0;
        uint32_t width = 0;  // 1, 2 or 4; 0 for a string
        uint32_t tag = 0;
        bool unjournalled = false;  // the store's mark before the group
        uint32_t before = 0;
        std::vector<uint8_t> beforeText;
        uint32_t committed = 0;  // the value journalled
        std::vector<uint8_t> committedText;
    };

    void Snapshot(const Entry& entry, uint32_t* value, std::vector<uint8_t>* text) const;
    bool Holds(const Entry& entry) const;
    void Restore(const Entry& entry);

    CDataBase& db_;
    bool joined_ = false;
    bool committed_ = false;
    Outcome outcome_;
    uint32_t tag_ = 0;
    std::vector<Entry> entries_;
    std::unordered_map<uint32_t, size_t> byId_;
};
