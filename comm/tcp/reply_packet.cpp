/*
 * Picks the pool whose packet payload fits the frame after the header room of type, preferring the
 * channel's pool. It then copies the frame into one packet from that pool and returns it for the
 * caller to send or release.
 */
#include "comm/tcp/reply_packet.h"

#include "ntcip/snmp_message.h"

namespace {

bool Holds(const NX_PACKET_POOL* pool, ULONG type, size_t length) {
    // Tests the payload against type before subtracting, so a type larger than the payload never
    // wraps round: a payload of 1500 with 40 octets of header room holds up to 1460.
    return pool != nullptr && pool->nx_packet_pool_payload_size >= type &&
           pool->nx_packet_pool_payload_size - type >= length;
}

}  // namespace

ULONG ReplyPacketPayload() {
    return NX_TCP_PACKET + kSnmpMessageBufferSize;
}

NX_PACKET* ReplyPacket(NX_PACKET_POOL* pool, NX_PACKET_POOL* large, ULONG type,
                       const uint8_t* frame, size_t length) {
    // The large pool is tried only when pool is null or too small, and it is tested again below
    // since it may be null too.
    NX_PACKET_POOL* from = Holds(pool, type, length) ? pool : large;
    if (!Holds(from, type, length)) {
        return nullptr;
    }
    NX_PACKET* packet = nullptr;
    if (nx_packet_allocate(from, &packet, type, TX_WAIT_FOREVER) != NX_SUCCESS) {
        return nullptr;
    }
    if (nx_packet_data_append(packet, frame, ULONG(length), from, TX_WAIT_FOREVER) != NX_SUCCESS) {
        nx_packet_release(packet);
        return nullptr;
    }
    return packet;
}
