#pragma once
// The ring of the 10 newest queued traps, shared by every interface: a push into
// a full ring drops the oldest record. Takes no lock: Push and Pop make no kernel
// call, and the kernel passes the processor on only at kernel calls, so a push
// and a pop never interleave.

#include <cstdint>

#include "ntcip/trap_record.h"

constexpr uint32_t kTrapBufferRecords = 10;

class CTrapBuffer {
public:
    // Storage for the records, or null to use the buffer's own.
    explicit CTrapBuffer(trap_record* storage = nullptr);
    virtual ~CTrapBuffer() = default;
    CTrapBuffer(const CTrapBuffer&) = delete;
    CTrapBuffer& operator=(const CTrapBuffer&) = delete;

    void Push(const trap_record& record);
    // Copies the oldest record out (its expiry time excepted) and removes it;
    // false when the ring is empty.
    bool Pop(trap_record* out);
    // Copies the oldest record out and leaves it in the ring; its ticket names it for
    // RemoveOldest. False when the ring is empty.
    bool PeekOldest(trap_record* out, uint32_t* ticket) const;
    // Removes the oldest record when it is still the one the ticket names: one that was
    // overwritten, expired or taken meanwhile is not mistaken for the next.
    bool RemoveOldest(uint32_t ticket);
    bool IsEmpty() const { return count_ == 0; }
    uint32_t Count() const { return count_; }
    // Drops records from the oldest on while their expiry time is not later than now; an
    // expiry time of 0 never comes.
    void DiscardExpired(uint32_t now);

private:
    uint32_t write_ = 0;
    uint32_t count_ = 0;
    uint32_t read_ = 0;
    uint32_t removed_ = 0;  // records gone from the oldest end: the oldest one's ticket
    trap_record own_[kTrapBufferRecords]{};
    trap_record* records_;
};

extern CTrapBuffer g_TrapBuffer;
