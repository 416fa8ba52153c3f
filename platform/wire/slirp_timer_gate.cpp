/*
 * Records when a TCP segment last crossed the wire, and lengthens slirp's poll time-out to
 * kQuietMs only when slirp asked for its slow timer or more, holds no host connection, and the
 * grace has passed.
 */
#include "platform/wire/slirp_timer_gate.h"

#include <algorithm>

namespace net {

void SlirpTimerGate::Saw(const uint8_t* frame, size_t length, int64_t nowNs) {
    constexpr size_t kProtocol = 14 + 9;  // IPv4 header's protocol field
    // Ethertype 0x0800 with version nibble 4 means IPv4, and protocol 6 means TCP; the length test
    // keeps byte 23 within the frame.
    if (length > kProtocol && frame[12] == 0x08 && frame[13] == 0x00 && (frame[14] >> 4) == 4 &&
        frame[kProtocol] == 6) {
        lastTcpNs_.store(nowNs, std::memory_order_relaxed);
    }
}

uint32_t SlirpTimerGate::Timeout(uint32_t asked, size_t connections, int64_t nowNs) const {
    if (asked < kSlowTimerMs || connections != 0 ||
        nowNs - lastTcpNs_.load(std::memory_order_relaxed) < kGraceNs) {
        return asked;
    }
    // For example, with 500 asked, no connections and the last segment three minutes ago, the
    // time-out becomes 10000.
    return std::max(asked, kQuietMs);
}

}  // namespace net
