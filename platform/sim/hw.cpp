/*
 * Routes simulated bus and DCR accesses to device models. Devices register address or DCR ranges;
 * Read, Write, dcr_read and dcr_write pick the smallest registered range that holds the access and
 * call the device outside the global lock. Each host thread keeps a small direct-mapped cache of
 * recent lookups, which is emptied when a global generation counter moves; every register and
 * unregister call bumps that counter. Accesses that reach no device are counted: memory reads give
 * all ones and DCR reads give 0. A separate table maps bus ranges of board RAM to host memory, for
 * translation both ways.
 */
#include "platform/sim/hw.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace hw {
namespace {

struct Region {
    uint32_t base;
    // 64-bit so that base + size can reach exactly 2^32 without wrapping.
    uint64_t size;
    Device* device;
};

struct DcrRegion {
    uint32_t first;
    uint64_t count;
    DcrDevice* device;
};

// Registration happens at device start-up from any host thread; accesses
// look the table up under the same lock and call the model outside it.
std::mutex g_lock;
std::vector<Region> g_regions;
std::vector<DcrRegion> g_dcrs;

// Atomic because accesses from any thread bump it without g_lock.
std::atomic<uint32_t> g_unmapped{0};

// The last lookups, by address, kept by each host thread: a register is looked up again and
// again (a driver's status polls, a UART's characters), and a hit takes no lock. A device
// coming or going bumps the generation (under g_lock), which empties every thread's lookups.
template <typename T>
struct Lookup {
    uint32_t key = 0;
    // DCR entries store 1 here only to mark the slot as filled.
    unsigned width = 0;  // 0: empty
    T* device = nullptr;
    uint32_t offset = 0;
};
// A key hashing to an occupied slot simply replaces the entry there.
constexpr size_t kLookups = 64;
struct Lookups {
    uint64_t generation = 0;
    std::array<Lookup<Device>, kLookups> regions{};
    std::array<Lookup<DcrDevice>, kLookups> dcrs{};
};
// Starts at 1, so each thread's zero-initialised cache is emptied on its first use.
std::atomic<uint64_t> g_generation{1};
thread_local Lookups t_lookups;

size_t Slot(uint32_t key) {
    // Folds higher bits in so neighbouring registers spread out; e.g. 0x40 maps to slot 0 and 0x41
    // to slot 1.
    return (key ^ (key >> 7) ^ (key >> 13)) % kLookups;
}

// This thread's lookups, emptied first when a device came or went since they were made.
Lookups& CurrentLookups() {
    Lookups& mine = t_lookups;
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (mine.generation != generation) {
        mine.regions.fill({});
        mine.dcrs.fill({});
        mine.generation = generation;
    }
    return mine;
}

void ForgetLookups() {
    // The release pairs with the acquire load in CurrentLookups, so a thread that sees the new
    // value sees the changed tables.
    g_generation.fetch_add(1, std::memory_order_release);
}

struct MemoryRegion {
    uint32_t base;
    uint64_t size;
    uint8_t* host;
};
std::vector<MemoryRegion> g_memory;

bool Find(uint32_t address, unsigned width, Device** device, uint32_t* offset) {
    Lookup<Device>& last = CurrentLookups().regions[Slot(address)];
    // Width must match too: the same address with a wider access may not fit inside the cached
    // region.
    if (last.width == width && last.key == address) {
        *device = last.device;
        *offset = last.offset;
        return true;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    const Region* best = nullptr;
    for (const Region& r : g_regions) {
        // 64-bit sums avoid wrap at the top of the address space. Nested ranges are allowed, and
        // the smallest wins, so a device registered inside a larger one takes those addresses.
        if (address >= r.base && uint64_t(address) + width <= r.base + r.size) {
            if (best == nullptr || r.size < best->size) {
                best = &r;
            }
        }
    }
    if (best == nullptr) {
        return false;
    }
    *device = best->device;
    *offset = address - best->base;
    // Kept only if no device came or went since this thread's lookups were checked.
    if (t_lookups.generation == g_generation.load(std::memory_order_relaxed)) {
        last = {address, width, *device, *offset};
    }
    return true;
}

uint32_t Read(uint32_t address, unsigned width) {
    Device* device = nullptr;
    uint32_t offset = 0;
    if (!Find(address, width, &device, &offset)) {
        g_unmapped++;
        // Unmapped reads float high: 0xFF, 0xFFFF or 0xFFFFFFFF by width.
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    }
    return device->Read(offset, width);
}

void Write(uint32_t address, unsigned width, uint32_t value) {
    Device* device = nullptr;
    uint32_t offset = 0;
    if (!Find(address, width, &device, &offset)) {
        g_unmapped++;
        return;
    }
    device->Write(offset, width, value);
}

}  // namespace

bool Register(uint32_t base, uint32_t size, Device* device) {
    // The range may end exactly at the top, e.g. base 0xFFFFFF00 with size 0x100. Overlap with
    // existing ranges is not checked.
    if (device == nullptr || size == 0 || uint64_t(base) + size > 0x100000000ull) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_regions.push_back({base, size, device});
    ForgetLookups();
    return true;
}

void Unregister(Device* device) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Removes every range registered for this device.
    std::erase_if(g_regions, [device](const Region& r) { return r.device == device; });
    ForgetLookups();
}

bool RegisterDcr(uint32_t first, uint32_t count, DcrDevice* device) {
    if (device == nullptr || count == 0 || uint64_t(first) + count > 0x100000000ull) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_dcrs.push_back({first, count, device});
    ForgetLookups();
    return true;
}

void UnregisterDcr(DcrDevice* device) {
    std::lock_guard<std::mutex> guard(g_lock);
    std::erase_if(g_dcrs, [device](const DcrRegion& r) { return r.device == device; });
    ForgetLookups();
}

uint32_t UnmappedAccesses() {
    return g_unmapped.load();
}

uint8_t Read8(uint32_t address) {
    return uint8_t(Read(address, 1));
}
uint16_t Read16(uint32_t address) {
    return uint16_t(Read(address, 2));
}
uint32_t Read32(uint32_t address) {
    return Read(address, 4);
}
void Write8(uint32_t address, uint8_t value) {
    Write(address, 1, value);
}
void Write16(uint32_t address, uint16_t value) {
    Write(address, 2, value);
}
void Write32(uint32_t address, uint32_t value) {
    Write(address, 4, value);
}

static DcrDevice* FindDcr(uint32_t reg) {
    Lookup<DcrDevice>& last = CurrentLookups().dcrs[Slot(reg)];
    // No width check is needed: a DCR access is always one register.
    if (last.width != 0 && last.key == reg) {
        return last.device;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    const DcrRegion* best = nullptr;
    for (const DcrRegion& r : g_dcrs) {
        // first + count is computed in 64 bits, so a range ending at 2^32 does not wrap.
        if (reg >= r.first && reg < r.first + r.count) {
            if (best == nullptr || r.count < best->count) {
                best = &r;
            }
        }
    }
    if (best == nullptr) {
        return nullptr;
    }
    if (t_lookups.generation == g_generation.load(std::memory_order_relaxed)) {
        last = {reg, 1, best->device, 0};
    }
    return best->device;
}

}  // namespace hw

// An unmapped DCR reads as 0, unlike a memory read, and is counted in the same counter.
uint32_t dcr_read(uint32_t reg) {
    hw::DcrDevice* device = hw::FindDcr(reg);
    if (device == nullptr) {
        hw::g_unmapped++;
        return 0;
    }
    return device->DcrRead(reg);
}

void dcr_write(uint32_t reg, uint32_t value) {
    hw::DcrDevice* device = hw::FindDcr(reg);
    if (device == nullptr) {
        hw::g_unmapped++;
        return;
    }
    device->DcrWrite(reg, value);
}

namespace hw {

bool MapMemory(uint32_t base, void* host, uint32_t size) {
    if (host == nullptr || size == 0 || uint64_t(base) + size > 0x100000000ull) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    for (const MemoryRegion& r : g_memory) {
        // Half-open ranges, so adjacent mappings are accepted: base 0x1000 size 0x1000 and base
        // 0x2000 do not overlap. Any real overlap refuses the mapping.
        if (base < r.base + r.size && r.base < uint64_t(base) + size) {
            return false;
        }
    }
    g_memory.push_back({base, size, static_cast<uint8_t*>(host)});
    return true;
}

void UnmapMemory(void* host) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Removes every mapping backed by this host pointer.
    std::erase_if(g_memory, [host](const MemoryRegion& r) { return r.host == host; });
}

uint8_t* HostAddress(uint32_t bus, uint32_t length) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const MemoryRegion& r : g_memory) {
        // The whole span must lie inside one mapping; a span crossing two adjacent mappings gives
        // nullptr.
        if (bus >= r.base && uint64_t(bus) + length <= r.base + r.size) {
            return r.host + (bus - r.base);
        }
    }
    return nullptr;
}

uint32_t BusAddress(const void* host) {
    const auto* p = static_cast<const uint8_t*>(host);
    std::lock_guard<std::mutex> guard(g_lock);
    for (const MemoryRegion& r : g_memory) {
        if (p >= r.host && p < r.host + r.size) {
            return r.base + uint32_t(p - r.host);
        }
    }
    // A host pointer outside every mapping gives 0.
    return 0;
}

}  // namespace hw
