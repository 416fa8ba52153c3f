/*
 * Implements the per-thread write group. The first group a thread constructs registers itself in
 * g_open, and later groups on that thread only mark themselves as joined. The store's writers find
 * the open group through Open and call Capture before each journalled write. Commit takes the
 * objects' current values, hands them to the journal as one WriteGroup, and on any result other
 * than kWritten puts back the values from before the group for the objects that still hold the
 * values it tried to journal.
 */
#include "store/db_write_group.h"

#include "platform/kernel/kernel.h"
#include "store/data_base.h"

namespace {
// Per firmware thread (fibers share a host thread): another thread's writes never join a group.
kernel::ThreadLocal<DbWriteGroup*> g_open;
}  // namespace

DbWriteGroup::DbWriteGroup(CDataBase& db) : db_(db) {
    DbWriteGroup*& open = g_open.get();
    // A nested group leaves g_open pointing at the outer group, so its writes are captured there,
    // and its own Commit returns the default outcome.
    if (open != nullptr) {
        joined_ = true;
        return;
    }
    open = this;
}

DbWriteGroup::~DbWriteGroup() {
    Commit();
}

DbWriteGroup* DbWriteGroup::Open(const CDataBase* db) {
    DbWriteGroup* open = g_open.get();
    return open != nullptr && &open->db_ == db ? open : nullptr;
}

void DbWriteGroup::Capture(uint32_t id, uint32_t width) {
    // Only an object's first write in the group is captured, so before keeps the value from before
    // the group and tag keeps the tag of that first write.
    if (byId_.count(id) != 0) {
        return;
    }
    Entry entry;
    entry.id = id;
    entry.width = width;
    entry.tag = tag_;
    entry.unjournalled = db_.unjournalled_[id];
    Snapshot(entry, &entry.before, &entry.beforeText);
    byId_.emplace(id, entries_.size());
    entries_.push_back(std::move(entry));
}

void DbWriteGroup::Snapshot(const Entry& entry, uint32_t* value, std::vector<uint8_t>* text) const {
    if (entry.width != 0) {
        *value = db_.GetInt(entry.id, entry.width, DbImage::kNv);
        return;
    }
    text->resize(db_.StoredStringLength(entry.id, DbImage::kNv));
    if (!text->empty()) {
        text->resize(db_.CopyFromSlot(entry.id, DbImage::kNv, text->data(),
                                      static_cast<uint32_t>(text->size())));
    }
}

bool DbWriteGroup::Holds(const Entry& entry) const {
    uint32_t value = 0;
    std::vector<uint8_t> text;
    Snapshot(entry, &value, &text);
    return entry.width != 0 ? value == entry.committed : text == entry.committedText;
}

void DbWriteGroup::Restore(const Entry& entry) {
    constexpr uint32_t kFlags = kDbNotify | kDbSkipValidation | kDbNoFlashWrite;
    if (entry.width != 0) {
        db_.SetInt(entry.id, entry.width, entry.before, DbImage::kNv, kFlags);
    } else {
        db_.SetString(entry.id, 4, entry.beforeText.data(),
                      static_cast<uint32_t>(entry.beforeText.size()), DbImage::kNv, kFlags);
    }
    db_.unjournalled_[entry.id] = entry.unjournalled;
}

DbWriteGroup::Outcome DbWriteGroup::Commit() {
    if (committed_ || joined_) {
        return outcome_;
    }
    committed_ = true;
    // Cleared before journalling, so the thread's group ends as soon as Commit starts, whatever
    // the journal returns.
    g_open.get() = nullptr;
    DbJournal* journal = db_.Journal();
    if (entries_.empty() || journal == nullptr || !db_.JournalWriting()) {
        return outcome_;
    }
    std::vector<DbJournalValue> values(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        Snapshot(entry, &entry.committed, &entry.committedText);
        DbJournalValue& v = values[i];
        v.id = entry.id;
        v.width = entry.width;
        v.value = entry.committed;
        v.text = entry.committedText.data();
        v.length = static_cast<uint32_t>(entry.committedText.size());
    }
    size_t failed = 0;
    outcome_.result = journal->WriteGroup(values.data(), values.size(), &failed);
    if (outcome_.result == DbGroupResult::kWritten) {
        for (const Entry& entry : entries_) {
            db_.unjournalled_[entry.id] = false;
        }
        return outcome_;
    }
    ++db_.journalFailures_;
    // failed indexes values, which follow the order of entries_. An index past the end, or 0 for a
    // flash refusal, gives the first entry's tag.
    outcome_.tag = failed < entries_.size() ? entries_[failed].tag : entries_.front().tag;
    for (const Entry& entry : entries_) {
        // An object that no longer holds the journalled value was written again after the commit
        // began, and that later value is left in place.
        if (Holds(entry)) {
            Restore(entry);
            ++outcome_.restored;
        }
    }
    return outcome_;
}
