#pragma once
// interface_cfg: one claim of a DC I/O board's points by a peripheral: the points, the wanted
// level of each claimed output point, the function points and their kind (1 to 5, 0 none),
// whether the claim is for outputs, whether its input points may be shared with other claims,
// and the re-write countdown of outputs the board has not confirmed.
//
// A packed point set (what callers pass) is a 32-bit word: point 24 + n in bit n, so bank 0
// (points 24-31) is bits 0-7 .. bank 3 (points 48-55) bits 24-31.

#include <cstdint>

class interface_cfg {
public:
    static constexpr unsigned kFirstPoint = 24;
    static constexpr unsigned kLastPoint = 55;
    static constexpr uint8_t kRewriteCountdown = 10;

    // Unique ids come from one counter of the process, from 1 (0 is skipped).
    interface_cfg(uint32_t packedPoints, bool outputsClaim, uint32_t packedFunctionPoints = 0,
                  uint8_t kind = 0);

    // Sets the point's bit in the packed word (clearing it first when asked); a point outside
    // 24..55 sets nothing.
    static void PointMask(unsigned point, uint32_t* mask, bool clearFirst);
    // The packed word of a set's points 24..55.
    static uint32_t Pack(const uint8_t (&set)[8]);
    static bool Has(const uint8_t (&set)[8], unsigned point) {
        return point < 64 && (set[point / 8] & (1u << (point % 8))) != 0;
    }

    uint8_t points[8] = {};
    uint8_t outputStates[8] = {};
    uint8_t functionPoints[8] = {};
    uint8_t functionKind = 0;
    uint8_t outputs = 0;
    uint32_t uniqueId = 0;
    uint8_t shared = 0;
    uint8_t countdown = kRewriteCountdown;
    uint8_t changed = 0;
};
