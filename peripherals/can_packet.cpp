/*
 * Copies a frame with its length clamped to 8, so at most 8 bytes are read; the sub-address is
 * left as it was.
 */
#include "peripherals/can_packet.h"

#include <algorithm>

void can_packet::Copy(const can_packet& from) {
    identifier = from.identifier;
    flags = from.flags;
    length = std::min(from.length, kMaxData);
    std::copy_n(from.data, length, data);
}
