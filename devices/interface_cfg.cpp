/*
 * Builds point claims for DC I/O boards. The constructor unpacks the packed 32-bit words into byte
 * arrays of eight, and each claim draws a process-wide unique id. PointMask and Pack convert
 * between single points, packed words and the byte layout.
 */
#include "devices/interface_cfg.h"

namespace {

uint32_t g_LastUniqueId = 0;

// Byte n of the word goes to set[3 + n]. Point 24 is bit 0 of the word, which lands in bit 0 of
// set[3], where Has(set, 24) looks for it.
void Unpack(uint32_t packed, uint8_t (&set)[8]) {
    for (unsigned n = 0; n < 4; ++n) {
        set[3 + n] = uint8_t(packed >> (8 * n));
    }
}

}  // namespace

interface_cfg::interface_cfg(uint32_t packedPoints, bool outputsClaim,
                             uint32_t packedFunctionPoints, uint8_t kind)
    : functionKind(kind), outputs(outputsClaim ? 1 : 0) {
    Unpack(packedPoints, points);
    Unpack(packedFunctionPoints, functionPoints);
    // When the counter wraps to 0, it is bumped once more, so no claim ever gets id 0.
    if (++g_LastUniqueId == 0) {
        ++g_LastUniqueId;
    }
    uniqueId = g_LastUniqueId;
}

void interface_cfg::PointMask(unsigned point, uint32_t* mask, bool clearFirst) {
    if (mask == nullptr) {
        return;
    }
    if (clearFirst) {
        *mask = 0;
    }
    if (point >= kFirstPoint && point <= kLastPoint) {
        *mask |= 1u << (point - kFirstPoint);
    }
}

uint32_t interface_cfg::Pack(const uint8_t (&set)[8]) {
    uint32_t packed = 0;
    for (unsigned n = 0; n < 4; ++n) {
        packed |= uint32_t(set[3 + n]) << (8 * n);
    }
    return packed;
}
