/*
 * Keeps trap records in a fixed ring of kTrapBufferRecords slots, in caller-given storage or the
 * buffer's own array. write_ is the next slot to fill, read_ the oldest record, and count_ how
 * many are held. removed_ counts records leaving the oldest end by pop, overwrite or expiry.
 * PeekOldest hands out that count as a ticket, and RemoveOldest takes the oldest record only while
 * the count is unchanged.
 */
#include "ntcip/trap_buffer.h"

CTrapBuffer g_TrapBuffer;

namespace {

void CopyRecord(trap_record* to, const trap_record& from) {
    to->generic_trap = from.generic_trap;
    to->specific_trap = from.specific_trap;
    to->varbind_count =
        from.varbind_count > kTrapMaxVarbinds ? kTrapMaxVarbinds : from.varbind_count;
    for (uint32_t i = 0; i < to->varbind_count; ++i) {
        trap_record_copy_varbind(to, from, i);
    }
}

}  // namespace

CTrapBuffer::CTrapBuffer(trap_record* storage) : records_(storage != nullptr ? storage : own_) {}

void CTrapBuffer::Push(const trap_record& record) {
    if (count_ == kTrapBufferRecords) {
        // Raising the count voids any ticket held for the record being overwritten.
        ++removed_;  // the oldest is overwritten
    }
    trap_record& slot = records_[write_];
    CopyRecord(&slot, record);
    // CopyRecord skips the expiry, so without this the slot would keep its previous occupant's.
    slot.expiry_time = record.expiry_time;
    write_ = (write_ + 1u) % kTrapBufferRecords;
    if (count_ < kTrapBufferRecords) {
        ++count_;
    }
    if (count_ == kTrapBufferRecords) {
        // After ten pushes write_ has wrapped to 0, so read_ becomes 0. An eleventh push writes
        // slot 0 and moves both to 1, where record 2 now is.
        read_ = write_;  // full: the oldest is the next to be overwritten
    }
}

bool CTrapBuffer::Pop(trap_record* out) {
    if (count_ == 0) {
        return false;
    }
    CopyRecord(out, records_[read_]);
    read_ = (read_ + 1u) % kTrapBufferRecords;
    --count_;
    ++removed_;
    return true;
}

bool CTrapBuffer::PeekOldest(trap_record* out, uint32_t* ticket) const {
    if (count_ == 0) {
        return false;
    }
    CopyRecord(out, records_[read_]);
    *ticket = removed_;
    return true;
}

bool CTrapBuffer::RemoveOldest(uint32_t ticket) {
    if (count_ == 0 || ticket != removed_) {
        return false;
    }
    read_ = (read_ + 1u) % kTrapBufferRecords;
    --count_;
    ++removed_;
    return true;
}

void CTrapBuffer::DiscardExpired(uint32_t now) {
    static trap_record scratch;
    // An expiry of 0 (queued while no duration was set) never comes.
    while (count_ > 0 && records_[read_].expiry_time != 0 && records_[read_].expiry_time <= now) {
        Pop(&scratch);
    }
}
