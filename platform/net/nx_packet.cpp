// Packet pools: payloads carved from the caller's memory, records on the host side, a counting
// semaphore for allocations that wait. The free list is changed with interrupts masked (drivers
// allocate and release in interrupt handlers).

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"

namespace {

constexpr ULONG kPoolId = 0x504B5450;  // "PKTP"

// The records of every pool not deleted, freed at the end of a boot.
std::mutex g_recordsLock;
std::vector<NX_PACKET*> g_records;

// Keeps g_records in step with live pools: create adds the record array and delete removes it
// before freeing, so ForgetPools frees only arrays still owned by a pool.
void Track(NX_PACKET* records, bool add) {
    std::lock_guard<std::mutex> guard(g_recordsLock);
    if (add) {
        g_records.push_back(records);
    } else {
        std::erase(g_records, records);
    }
}

// Maps a semaphore status to a packet status. An empty pool (TX_NO_INSTANCE) becomes NX_NO_PACKET,
// an aborted wait stays aborted, and anything else is a wait error.
UINT FromWait(UINT status) {
    if (status == TX_SUCCESS) {
        return NX_SUCCESS;
    }
    return status == TX_WAIT_ABORTED ? NX_WAIT_ABORTED
                                     : (status == TX_NO_INSTANCE ? NX_NO_PACKET : NX_WAIT_ERROR);
}

}  // namespace

UINT nx_packet_pool_create(NX_PACKET_POOL* pool, const CHAR* name, ULONG payload_size, VOID* memory,
                           ULONG memory_size) {
    if (pool == nullptr || memory == nullptr) {
        return NX_PTR_ERROR;
    }
    // Rounds the payload up to a multiple of four, so 61 becomes 64. A zero size stays zero and is
    // refused below.
    payload_size = (payload_size + 3u) & ~3u;
    // Each packet takes a header-sized gap plus its payload from the caller's memory; a remainder
    // smaller than one stride is left unused.
    const ULONG stride = payload_size + NX_PACKET_HEADER_SIZE;
    const ULONG count = payload_size == 0 ? 0 : memory_size / stride;
    if (count == 0) {
        return NX_SIZE_ERROR;
    }
    // The records are value-initialised, so allocated flags, links and counters start at zero.
    auto* records = new (std::nothrow) NX_PACKET[count]();
    if (records == nullptr) {
        return NX_POOL_ERROR;
    }
    *pool = NX_PACKET_POOL{};
    // The semaphore count mirrors the free-list length: each allocation takes one unit before it
    // pops a record.
    if (tx_semaphore_create(&pool->nx_packet_pool_free, const_cast<CHAR*>("packet pool"), count) !=
        TX_SUCCESS) {
        delete[] records;
        return NX_POOL_ERROR;
    }
    auto* area = static_cast<UCHAR*>(memory);
    // Linking from the last index down leaves record 0 at the head, so a fresh pool hands out
    // packets in address order.
    for (ULONG i = count; i-- > 0;) {
        NX_PACKET& p = records[i];
        p.nx_packet_pool_owner = pool;
        p.nx_packet_data_start = area + i * stride + NX_PACKET_HEADER_SIZE;
        p.nx_packet_data_end = p.nx_packet_data_start + payload_size;
        p.nx_packet_pool_next = pool->nx_packet_pool_free_list;
        pool->nx_packet_pool_free_list = &p;
    }
    pool->nx_packet_pool_name = name;
    pool->nx_packet_pool_total = count;
    pool->nx_packet_pool_available = count;
    pool->nx_packet_pool_payload_size = payload_size;
    pool->nx_packet_pool_records = records;
    pool->nx_packet_pool_id = kPoolId;
    Track(records, true);
    return NX_SUCCESS;
}

UINT nx_packet_pool_delete(NX_PACKET_POOL* pool) {
    if (pool == nullptr || pool->nx_packet_pool_id != kPoolId) {
        return NX_PTR_ERROR;
    }
    // Clearing the id first makes any later allocate, delete or info call on this pool fail its id
    // check.
    pool->nx_packet_pool_id = 0;
    tx_semaphore_delete(&pool->nx_packet_pool_free);
    Track(pool->nx_packet_pool_records, false);
    delete[] pool->nx_packet_pool_records;
    pool->nx_packet_pool_records = nullptr;
    pool->nx_packet_pool_free_list = nullptr;
    return NX_SUCCESS;
}

UINT nx_packet_allocate(NX_PACKET_POOL* pool, NX_PACKET** packet, ULONG packet_type,
                        ULONG wait_option) {
    if (pool == nullptr || pool->nx_packet_pool_id != kPoolId || packet == nullptr) {
        return NX_PTR_ERROR;
    }
    *packet = nullptr;
    // packet_type is the headroom kept in front of the data. Capping it at the payload keeps
    // prepend_ptr inside the packet.
    if (packet_type > pool->nx_packet_pool_payload_size) {
        return NX_OPTION_ERROR;
    }
    // The first try never waits, so an empty pool is counted as one empty request even when the
    // caller then goes on to wait.
    UINT status = FromWait(tx_semaphore_get(&pool->nx_packet_pool_free, TX_NO_WAIT));
    if (status == NX_NO_PACKET) {
        TX_INTERRUPT_SAVE_AREA
        TX_DISABLE
        ++pool->nx_packet_pool_empty_requests;
        TX_RESTORE
        if (wait_option != TX_NO_WAIT) {
            status = FromWait(tx_semaphore_get(&pool->nx_packet_pool_free, wait_option));
        }
    }
    if (status != NX_SUCCESS) {
        return status;
    }
    // A release links its packet before it puts the semaphore, so a unit taken here always has a
    // record on the free list.
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    NX_PACKET* p = pool->nx_packet_pool_free_list;
    pool->nx_packet_pool_free_list = p->nx_packet_pool_next;
    --pool->nx_packet_pool_available;
    TX_RESTORE
    p->nx_packet_pool_next = nullptr;
    p->nx_packet_queue_next = nullptr;
    p->nx_packet_next = nullptr;
    // Data begins packet_type bytes in: with 20, the first 20 bytes stay free in front of
    // prepend_ptr.
    p->nx_packet_prepend_ptr = p->nx_packet_data_start + packet_type;
    p->nx_packet_append_ptr = p->nx_packet_prepend_ptr;
    p->nx_packet_length = 0;
    p->nx_packet_ip = nullptr;
    p->nx_packet_source_ip = 0;
    p->nx_packet_source_port = 0;
    p->nx_packet_allocated = 1;
    *packet = p;
    return NX_SUCCESS;
}

namespace {

// The allocated flag is checked and cleared with interrupts masked. A second release of the same
// packet is therefore counted as invalid instead of being linked twice.
UINT ReleaseOne(NX_PACKET* packet) {
    NX_PACKET_POOL* pool = packet->nx_packet_pool_owner;
    TX_INTERRUPT_SAVE_AREA
    TX_DISABLE
    if (!packet->nx_packet_allocated) {
        ++pool->nx_packet_pool_invalid_releases;
        TX_RESTORE
        return NX_ALREADY_RELEASED;
    }
    packet->nx_packet_allocated = 0;
    packet->nx_packet_pool_next = pool->nx_packet_pool_free_list;
    pool->nx_packet_pool_free_list = packet;
    ++pool->nx_packet_pool_available;
    TX_RESTORE
    tx_semaphore_put(&pool->nx_packet_pool_free);
    return NX_SUCCESS;
}

}  // namespace

// The whole chain goes back to its pools.
UINT nx_packet_release(NX_PACKET* packet) {
    if (packet == nullptr || packet->nx_packet_pool_owner == nullptr) {
        return NX_PTR_ERROR;
    }
    UINT status = NX_SUCCESS;
    // Every packet in the chain is released even after a failure, and the first failing status is
    // the one returned.
    while (packet != nullptr) {
        NX_PACKET* next = packet->nx_packet_next;
        packet->nx_packet_next = nullptr;
        const UINT one = ReleaseOne(packet);
        status = status == NX_SUCCESS ? one : status;
        packet = next;
    }
    return status;
}

UINT nx_packet_transmit_release(NX_PACKET* packet) {
    return nx_packet_release(packet);
}

// Data added behind the chain's last packet; what does not fit goes into further packets of pool
// (the packet's own pool when none is given), taken with the wait option and chained behind it.
// When they cannot all be had the packet is left as it was.
UINT nx_packet_data_append(NX_PACKET* packet, const VOID* data, ULONG size, NX_PACKET_POOL* pool,
                           ULONG wait_option) {
    if (packet == nullptr || (data == nullptr && size != 0)) {
        return NX_PTR_ERROR;
    }
    if (pool == nullptr) {
        pool = packet->nx_packet_pool_owner;
    }
    NX_PACKET* last = packet;
    while (last->nx_packet_next != nullptr) {
        last = last->nx_packet_next;
    }
    // room is the space left in the last packet; only the bytes beyond it need further packets.
    const ULONG room = ULONG(last->nx_packet_data_end - last->nx_packet_append_ptr);
    // The further packets first, so that a failure changes nothing.
    NX_PACKET* more = nullptr;
    NX_PACKET* moreTail = nullptr;
    // With room 10, size 100 and further packets holding 64 each, need goes 90, 26, 0, so two
    // packets are taken.
    for (ULONG need = size > room ? size - room : 0; need != 0;) {
        NX_PACKET* p = nullptr;
        const UINT status = nx_packet_allocate(pool, &p, NX_RECEIVE_PACKET, wait_option);
        // A packet with no room after its headroom would never reduce need, so it ends the append
        // with NX_SIZE_ERROR.
        if (status != NX_SUCCESS || p->nx_packet_data_end == p->nx_packet_append_ptr) {
            if (p != nullptr) {
                nx_packet_release(p);
            }
            // The taken packets form one chain through nx_packet_next, so a single release returns
            // them all.
            if (more != nullptr) {
                nx_packet_release(more);
            }
            return status != NX_SUCCESS ? status : NX_SIZE_ERROR;
        }
        (more == nullptr ? more : moreTail->nx_packet_next) = p;
        moreTail = p;
        const ULONG held = ULONG(p->nx_packet_data_end - p->nx_packet_append_ptr);
        need -= held < need ? held : need;
    }
    auto* from = static_cast<const UCHAR*>(data);
    ULONG left = size;
    // Nothing can fail from here, so the new packets are joined to the chain before any bytes are
    // copied.
    last->nx_packet_next = more;
    // The copy fills the last packet's room first, then each further packet in turn, until no
    // bytes are left.
    for (NX_PACKET* p = last; left != 0; p = p->nx_packet_next) {
        const ULONG free = ULONG(p->nx_packet_data_end - p->nx_packet_append_ptr);
        const ULONG n = free < left ? free : left;
        if (n != 0) {
            std::memcpy(p->nx_packet_append_ptr, from, n);
        }
        p->nx_packet_append_ptr += n;
        from += n;
        left -= n;
    }
    // Only the head packet's length records the chain total.
    packet->nx_packet_length += size;
    return NX_SUCCESS;
}

UINT nx_packet_data_retrieve(NX_PACKET* packet, VOID* buffer, ULONG* size) {
    if (packet == nullptr || buffer == nullptr || size == nullptr) {
        return NX_PTR_ERROR;
    }
    // The buffer is taken to hold the whole chain length, and size receives the number of bytes
    // actually copied.
    return nx_packet_data_extract_offset(packet, 0, buffer, packet->nx_packet_length, size);
}

// Bytes of a packet chain from offset on: the first packet from its prepend pointer, each
// further one from its data start.
UINT nx_packet_data_extract_offset(NX_PACKET* packet, ULONG offset, VOID* buffer,
                                   ULONG buffer_length, ULONG* bytes_copied) {
    if (packet == nullptr || buffer == nullptr || bytes_copied == nullptr) {
        return NX_PTR_ERROR;
    }
    *bytes_copied = 0;
    // An offset equal to the length is allowed and copies nothing.
    if (offset > packet->nx_packet_length) {
        return NX_PACKET_OFFSET_ERROR;
    }
    auto* out = static_cast<UCHAR*>(buffer);
    ULONG copied = 0;
    // Packets that lie wholly before the offset are skipped by subtracting the bytes they hold.
    // For example, offset 70 over packets holding 64 and 100 starts 6 bytes into the second.
    for (NX_PACKET* p = packet; p != nullptr && copied < buffer_length; p = p->nx_packet_next) {
        const UCHAR* from = p->nx_packet_prepend_ptr;
        ULONG held = ULONG(p->nx_packet_append_ptr - from);
        if (offset >= held) {
            offset -= held;
            continue;
        }
        from += offset;
        held -= offset;
        offset = 0;
        // The copy stops at buffer_length, so a short buffer gets only the leading bytes.
        const ULONG n = std::min(held, buffer_length - copied);
        std::memcpy(out + copied, from, n);
        copied += n;
    }
    *bytes_copied = copied;
    return NX_SUCCESS;
}

UINT nx_packet_pool_info_get(NX_PACKET_POOL* pool, ULONG* total, ULONG* free, ULONG* empty_requests,
                             ULONG* invalid_releases) {
    if (pool == nullptr || pool->nx_packet_pool_id != kPoolId) {
        return NX_PTR_ERROR;
    }
    // Each output pointer is optional, and null ones are skipped.
    if (total)
        *total = pool->nx_packet_pool_total;
    if (free)
        *free = pool->nx_packet_pool_available;
    if (empty_requests)
        *empty_requests = pool->nx_packet_pool_empty_requests;
    if (invalid_releases)
        *invalid_releases = pool->nx_packet_pool_invalid_releases;
    return NX_SUCCESS;
}

namespace net {

// Frees the record arrays of every pool still listed and empties the list, under the same lock
// that Track uses.
void ForgetPools() {
    std::lock_guard<std::mutex> guard(g_recordsLock);
    for (NX_PACKET* records : g_records) {
        delete[] records;
    }
    g_records.clear();
}

}  // namespace net
