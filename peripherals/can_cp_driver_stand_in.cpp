/*
 * Every write is refused and counted as an error, and nothing is read; DispatchReceived still
 * counts and delivers the frames it is given to every bus.
 */
#include "peripherals/can_cp_driver_stand_in.h"

#include <algorithm>

bool can_cp_driver::WritePacket(uint32_t, uint8_t, uint8_t, const uint8_t*, uint8_t) {
    ++errors;
    return false;
}

bool can_cp_driver::ReadPacket(uint32_t*, uint8_t*, uint8_t*, uint8_t*) {
    return false;
}

bool can_cp_driver::Initialize(uint32_t, uint32_t, uint32_t) {
    return true;
}

void can_cp_driver::DispatchReceived(uint32_t identifier, uint8_t flags, uint8_t length,
                                     const uint8_t* data) {
    ++framesReceived;
    can_packet packet;
    packet.identifier = identifier;
    packet.flags = flags;
    // The length is clamped instead of rejected: a length of 12 delivers the first 8 bytes.
    packet.length = std::min<uint8_t>(length, can_packet::kMaxData);
    if (data != nullptr) {
        std::copy_n(data, packet.length, packet.data);
    } else {
        // Null data with any length delivers an empty frame, still counted as received.
        packet.length = 0;
    }
    Deliver(packet);
}
