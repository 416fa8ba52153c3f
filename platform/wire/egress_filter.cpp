/*
 * Decides which of the guest's outgoing Ethernet frames may leave. ARP always passes, and so does
 * anything when the network is allowed. Otherwise IPv4 to the host alias passes, as do TCP to an
 * address and port registered with PassTcp and broadcast UDP to port 67. Every other frame is
 * counted and dropped. The first drop toward each destination is reported through the callback, up
 * to kMaxReported destinations. mutex_ guards the counter, the registered pairs and the reported
 * set.
 */
#include "platform/wire/egress_filter.h"

#include <cstdio>

namespace net {

EgressFilter::EgressFilter(uint32_t hostAlias, bool allowNetwork,
                           std::function<void(const std::string&)> report)
    : hostAlias_(hostAlias), allow_(allowNetwork), report_(std::move(report)) {}

bool EgressFilter::Pass(const uint8_t* frame, size_t length) {
    // A frame shorter than the 14-octet Ethernet header is dropped even when the network is
    // allowed.
    if (length < 14) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++dropped_;
        return false;
    }
    const uint16_t type = uint16_t(frame[12] << 8 | frame[13]);
    if (type == 0x0806) {
        return true;
    }
    if (type != 0x0800 || length < 34) {
        if (!allow_) {
            std::lock_guard<std::mutex> guard(mutex_);
            ++dropped_;
        }
        return allow_;
    }
    const uint8_t* ip = frame + 14;
    const uint32_t destination =
        uint32_t(ip[16]) << 24 | uint32_t(ip[17]) << 16 | uint32_t(ip[18]) << 8 | ip[19];
    if (destination == hostAlias_ || allow_) {
        return true;
    }
    // IHL counts 32-bit words: a value of 5 gives 20 octets, and the length test then covers the
    // first four octets of the TCP header.
    const size_t header = size_t(ip[0] & 0x0F) * 4;
    if (ip[9] == 6 && header >= 20 && length >= 14 + header + 4) {
        const uint8_t* tcp = ip + header;
        const uint16_t port = uint16_t(tcp[2] << 8 | tcp[3]);
        std::lock_guard<std::mutex> guard(mutex_);
        if (devices_.count({destination, port}) != 0) {
            return true;
        }
    }
    if (destination == 0xFFFFFFFFu && ip[9] == 17 && length >= 14 + header + 4) {
        const uint8_t* udp = ip + header;
        if ((udp[2] << 8 | udp[3]) == 67) {
            return true;  // DHCP to slirp's own server
        }
    }
    std::string line;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++dropped_;
        // Later drops toward an address already reported, or any drop once the set is full, are
        // only counted.
        if (reported_.size() < kMaxReported && reported_.insert(destination).second) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "net: dropped traffic to %u.%u.%u.%u (--allow-network lifts this)\n",
                          destination >> 24, (destination >> 16) & 0xFF, (destination >> 8) & 0xFF,
                          destination & 0xFF);
            line = text;
        }
    }
    // The report runs after the lock is released.
    if (!line.empty() && report_) {
        report_(line);
    }
    return false;
}

void EgressFilter::PassTcp(uint32_t address, uint16_t port) {
    std::lock_guard<std::mutex> guard(mutex_);
    devices_.insert({address, port});
}

uint64_t EgressFilter::Dropped() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return dropped_;
}

}  // namespace net
