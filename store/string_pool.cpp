/*
 * Hands out length-prefixed string blocks from a BlockAllocator and names each block by its offset
 * from the allocator's base, so a handle is a plain 32-bit number. A bit vector with one entry per
 * offset records which offsets are live blocks. Every read, overwrite and release checks that
 * vector first, so a stray handle read from an image gives an empty string and touches no pool
 * byte. Store fills a block before marking it live, and Release unmarks a block before the
 * allocator takes it back.
 */
#include "store/string_pool.h"

#include <cstring>

#include "store/arena_allocator.h"

namespace {
// Big-endian: the bytes 12 34 56 78 read as 0x12345678.
uint32_t ReadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void WriteBe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}
}  // namespace

// Delegates to the allocator constructor, then marks the arena as the pool's own, so the
// destructor skips per-block releases and lets the arena go as a whole.
StringPool::StringPool(const char* name, uint32_t size)
    : StringPool(std::make_unique<ArenaAllocator>(name, size)) {
    ownArena_ = true;
}

// live_ has Size()+1 entries, so any offset from 0 to Size() indexes it; IsLive rejects larger
// handles by its size check before indexing.
StringPool::StringPool(std::unique_ptr<BlockAllocator> allocator)
    : allocator_(std::move(allocator)),
      base_(allocator_->Base()),
      live_(static_cast<size_t>(allocator_->Size()) + 1, false) {}

StringPool::~StringPool() {
    // Blocks of a shared pool go back to it; an own arena goes as a whole.
    for (uint32_t handle = 0; !ownArena_ && liveCount_ != 0 && handle < live_.size(); ++handle) {
        if (live_[handle]) {
            allocator_->Release(handle);
            --liveCount_;
        }
    }
}

bool StringPool::IsLive(StringHandle handle) const {
    // Handle 0 is never live, so the null handle reads as empty without touching byte 0 of the
    // pool.
    return handle != 0 && handle < live_.size() && live_[handle];
}

uint32_t StringPool::Store(const void* bytes, uint32_t length, StringHandle* handle) {
    *handle = 0;
    // Comparing against Size()-5 keeps length+5 from wrapping in 32 bits: with the default
    // 0x200000 bytes, the longest string is 0x1FFFFB bytes.
    if (length > Size() - 5) {
        return kNoMemory;
    }
    uint32_t offset = 0;
    const uint32_t status = allocator_->Allocate(length + 5, &offset);
    if (status != 0) {
        return status;
    }
    // The 64-bit sum cannot wrap, so an offset near 0xFFFFFFFF is still caught as lying outside
    // the pool.
    if (offset == 0 || static_cast<uint64_t>(offset) + length + 5 > Size()) {
        // Not representable as a handle, or not inside the pool.
        allocator_->Release(offset);
        return kNoMemory;
    }
    // The block is not yet visible to anyone: fill it before it becomes live.
    uint8_t* payload = base_ + offset;
    // Layout: the length at +0, the bytes at +4 and the NUL at +4+length, so a 3-byte string fills
    // 8 bytes.
    WriteBe32(payload, length);
    if (length != 0) {
        std::memcpy(payload + 4, bytes, length);
    }
    payload[4 + length] = 0;
    // The block is marked live only after it is filled, so any handle that IsLive accepts points
    // at a complete block.
    live_[offset] = true;
    ++liveCount_;
    *handle = offset;
    return 0;
}

bool StringPool::Overwrite(StringHandle handle, const void* bytes, uint32_t length) {
    // Only an equal length fits, because the block was sized length+5 when it was stored; any
    // other length needs a new Store and a Release of the old handle.
    if (!IsLive(handle) || LengthLocked(handle) != length) {
        return false;
    }
    if (length != 0) {
        std::memcpy(base_ + handle + 4, bytes, length);
    }
    return true;
}

bool StringPool::Release(StringHandle handle) {
    {
        if (!IsLive(handle)) {
            return false;
        }
        // The handle is unmarked before the allocator gets the block, so no later IsLive check can
        // admit it.
        live_[handle] = false;
        --liveCount_;
    }
    // No reader can reach the block any more; the allocator may take it back (a kernel call, so
    // outside the lock).
    allocator_->Release(handle);
    return true;
}

void StringPool::Abandon() {
    // The bits are cleared without calling the allocator, because the memory under the blocks is
    // already gone.
    live_.assign(live_.size(), false);
    liveCount_ = 0;
}

uint32_t StringPool::LengthLocked(StringHandle handle) const {
    return ReadBe32(base_ + handle);
}

uint32_t StringPool::Length(StringHandle handle) const {
    return IsLive(handle) ? LengthLocked(handle) : 0;
}

bool StringPool::CopyOut(StringHandle handle, void* out, uint32_t capacity,
                         uint32_t* length) const {
    return CopyOutLocked(handle, out, capacity, length);
}

bool StringPool::CopyOutSlot(const uint8_t* slot, void* out, uint32_t capacity,
                             uint32_t* length) const {
    return CopyOutLocked(SlotValue(slot), out, capacity, length);
}

void StringPool::SetSlot(uint8_t* slot, StringHandle handle) {
    WriteBe32(slot, handle);
}

StringHandle StringPool::SlotValue(const uint8_t* slot) {
    return ReadBe32(slot);
}

bool StringPool::CopyOutLocked(StringHandle handle, void* out, uint32_t capacity,
                               uint32_t* length) const {
    *length = 0;
    if (!IsLive(handle)) {
        return false;
    }
    *length = LengthLocked(handle);
    // Copies min(length, capacity) bytes but reports the full length: a 10-byte string with
    // capacity 4 copies 4 bytes and reports 10.
    const uint32_t n = *length < capacity ? *length : capacity;
    if (n != 0) {
        std::memcpy(out, base_ + handle + 4, n);
    }
    return true;
}

bool StringPool::Equals(StringHandle handle, const void* bytes, uint32_t length) const {
    // A zero length compares equal without calling memcmp, so the bytes may be null in that case.
    return IsLive(handle) && LengthLocked(handle) == length &&
           (length == 0 || std::memcmp(base_ + handle + 4, bytes, length) == 0);
}

uint32_t StringPool::BlockCount() const {
    return liveCount_;
}
