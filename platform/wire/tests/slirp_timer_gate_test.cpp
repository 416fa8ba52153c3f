// The wire stretches slirp's half-second wake-up only while no TCP connection can have a timer
// running: none held on a host socket and no TCP segment seen for the grace.

#include "platform/wire/slirp_timer_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace slirp_timer_gate_test {
namespace {

using net::SlirpTimerGate;
using Frame = std::vector<uint8_t>;

constexpr int64_t kSecond = 1'000'000'000;

// An IPv4 frame of the protocol given (header fields past the protocol left zero).
Frame Ipv4(uint8_t protocol) {
    Frame f(14 + 20, 0);
    f[12] = 0x08;
    f[14] = 0x45;
    f[14 + 9] = protocol;
    return f;
}

TEST(SlirpTimerGate, StretchesOnlyTheSlowTimerWhileNoConnectionCanNeedIt) {
    struct Case {
        const char* name;
        uint32_t asked;
        size_t connections;
        int64_t sinceTcp;  // from the last TCP segment to the question (-1: none seen)
        uint32_t timeout;
    };
    const int64_t grace = SlirpTimerGate::kGraceNs;
    const Case cases[] = {
        {"never any TCP: listeners only", 499, 0, -1, SlirpTimerGate::kQuietMs},
        {"slirp's one-second cap", 1000, 0, -1, SlirpTimerGate::kQuietMs},
        {"grace passed", 499, 0, grace, SlirpTimerGate::kQuietMs},
        {"a segment within the grace", 499, 0, grace - 1, 499},
        {"a connection open", 499, 1, -1, 499},
        {"delayed acknowledgement", 2, 0, -1, 2},
        {"slirp's own timer soon", 120, 0, -1, 120},
        {"asked longer than the quiet time-out", 60000, 0, -1, 60000},
    };
    for (const Case& c : cases) {
        SlirpTimerGate gate;
        const int64_t now = 1000 * kSecond;
        if (c.sinceTcp >= 0) {
            const Frame tcp = Ipv4(6);
            gate.Saw(tcp.data(), tcp.size(), now - c.sinceTcp);
        }
        EXPECT_EQ(gate.Timeout(c.asked, c.connections, now), c.timeout) << c.name;
    }
}

TEST(SlirpTimerGate, OnlyTcpSegmentsCount) {
    struct Case {
        const char* name;
        Frame frame;
        bool counts;
    };
    Frame arp(42, 0);
    arp[12] = 0x08;
    arp[13] = 0x06;
    arp[23] = 6;
    Frame ipv6 = Ipv4(6);
    ipv6[12] = 0x86;
    ipv6[13] = 0xDD;
    ipv6[14] = 0x60;
    Frame cut = Ipv4(6);
    cut.resize(23);
    const Case cases[] = {
        {"TCP", Ipv4(6), true},    {"UDP", Ipv4(17), false}, {"ICMP", Ipv4(1), false},
        {"ARP", arp, false},       {"IPv6", ipv6, false},    {"cut short", cut, false},
        {"empty", Frame{}, false},
    };
    for (const Case& c : cases) {
        SlirpTimerGate gate;
        const int64_t now = 1000 * kSecond;
        gate.Saw(c.frame.data(), c.frame.size(), now);
        EXPECT_EQ(gate.Timeout(499, 0, now + kSecond), c.counts ? 499u : SlirpTimerGate::kQuietMs)
            << c.name;
    }
}

}  // namespace
}  // namespace slirp_timer_gate_test
