#pragma once
// slirp asks to be woken every half second while it has any TCP socket, its forwards' listeners
// included, to run its TCP timers. A listener has no timer running, and neither has a connection
// that sends nothing: every timer of a connection (retransmission, persist, time-wait, the end
// of an idle half-closed one) is started by a segment and, while it repeats, sends segments of
// its own more often than the grace below. So while slirp holds no connection on a host socket
// and no TCP segment has crossed the wire for the grace, the wire polls with a long time-out.
// Everything else slirp asks for (its delayed acknowledgements, its own timers) is kept.
//
//   SlirpTimerGate gate;
//   gate.Saw(frame, length, now);                         // each frame either way
//   timeout = gate.Timeout(timeout, SlirpConnections(), now);  // after slirp_pollfds_fill

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace net {

class SlirpTimerGate {
public:
    static constexpr uint32_t kSlowTimerMs = 499;  // slirp's period, less its own margin
    static constexpr uint32_t kQuietMs = 10000;
    static constexpr int64_t kGraceNs = 120'000'000'000;  // two minutes

    // Notes the time of a TCP segment (IPv4 over Ethernet); other frames are ignored.
    void Saw(const uint8_t* frame, size_t length, int64_t nowNs);
    // The time-out to poll with, for the one slirp asked, the connections slirp holds on host
    // sockets and the time now.
    uint32_t Timeout(uint32_t asked, size_t connections, int64_t nowNs) const;

private:
    std::atomic<int64_t> lastTcpNs_{INT64_MIN / 2};
};

}  // namespace net
