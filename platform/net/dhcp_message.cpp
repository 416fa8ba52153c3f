/*
 * Builds DHCP client requests into a caller's buffer and reads server replies. DhcpPayloadOf
 * checks an IPv4 packet's header (version, lengths, checksum, UDP, no fragment) and its UDP
 * destination port, and yields the payload that ParseDhcpReply reads. The parser first matches the
 * reply to this client's transaction and hardware address, then walks the options up to End and
 * fills in defaults for the mask and times. BuildDhcpMessage writes the fixed fields, the cookie
 * and the options in a fixed order. Be32 and Put32 do every multi-octet big-endian access.
 */
#include "platform/net/dhcp_message.h"

#include <cstring>

namespace net {
namespace {

constexpr size_t kFixed = 236;  // op .. file
// Options begin right after the 4-octet magic cookie, at offset 240.
constexpr size_t kOptions = kFixed + 4;
constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
constexpr uint8_t kOptionPad = 0, kOptionEnd = 255;
constexpr uint8_t kOptionMask = 1, kOptionRouter = 3, kOptionRequested = 50, kOptionLease = 51,
                  kOptionType = 53, kOptionServer = 54, kOptionParameters = 55, kOptionRenewal = 58,
                  kOptionRebinding = 59, kOptionClientId = 61;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool ContiguousMask(uint32_t mask) {
    // Adding 1 to the inverted mask must clear all its bits. For 0xFFFFFF00: 0xFF + 1 = 0x100, and
    // 0x100 & 0xFF is 0, so it passes. For 0xFF00FF00 a stray bit stays, so it fails. Zero is
    // excluded explicitly, because ~0 + 1 wraps to 0 and would pass.
    return mask != 0 && ((~mask + 1) & ~mask) == 0;
}

// An address a host may take in its subnet.
bool UsableHost(uint32_t address, uint32_t mask) {
    const uint8_t first = uint8_t(address >> 24);
    // Rejects first octet 0, loopback 127, and everything from 224 up.
    if (first == 0 || first == 127 || first >= 224) {
        return false;
    }
    const uint32_t host = address & ~mask;
    // The host part may be neither all zeros nor all ones. Under a /24, .0 and .255 fail. A /32 or
    // /31 mask leaves no usable host.
    return host != 0 && host != ~mask;
}

}  // namespace

size_t BuildDhcpMessage(const DhcpRequestFields& f, uint8_t* out, size_t room) {
    if (out == nullptr || room < kDhcpMessageRoom) {
        return 0;
    }
    // Zeroing the whole room leaves every unset fixed field at 0 and fills the padding up to 300
    // octets.
    std::memset(out, 0, kDhcpMessageRoom);
    out[0] = 1;  // BOOTREQUEST
    out[1] = 1;  // Ethernet
    out[2] = 6;
    Put32(out + 4, f.xid);
    if (f.broadcast) {
        out[10] = 0x80;
    }
    Put32(out + 12, f.clientAddress);
    std::memcpy(out + 28, f.mac, 6);
    std::memcpy(out + kFixed, kCookie, 4);
    uint8_t* p = out + kOptions;
    *p++ = kOptionType;
    *p++ = 1;
    *p++ = f.type;
    *p++ = kOptionClientId;
    *p++ = 7;
    *p++ = 1;
    std::memcpy(p, f.mac, 6);
    p += 6;
    if (f.requested != 0) {
        *p++ = kOptionRequested;
        *p++ = 4;
        Put32(p, f.requested);
        p += 4;
    }
    if (f.server != 0) {
        *p++ = kOptionServer;
        *p++ = 4;
        Put32(p, f.server);
        p += 4;
    }
    *p++ = kOptionParameters;
    *p++ = 3;
    *p++ = kOptionMask;
    *p++ = kOptionRouter;
    *p++ = kOptionLease;
    *p++ = kOptionEnd;
    // At least the 300 octets of a BOOTP message.
    const size_t used = size_t(p - out);
    // The largest request ends at 270 octets, well inside the 548 zeroed. The octets after End up
    // to 300 are zero, which reads as Pad.
    return used < 300 ? 300 : used;
}

bool ParseDhcpReply(const uint8_t* m, size_t length, uint32_t xid, const uint8_t mac[6],
                    DhcpReply* out) {
    // Requires op 2 (reply), Ethernet, and a 6-octet hardware address.
    if (m == nullptr || out == nullptr || length < kOptions || m[0] != 2 || m[1] != 1 ||
        m[2] != 6 || Be32(m + 4) != xid || std::memcmp(m + 28, mac, 6) != 0 ||
        std::memcmp(m + kFixed, kCookie, 4) != 0) {
        return false;
    }
    DhcpReply r;
    r.address = Be32(m + 16);
    bool haveLease = false, haveRenewal = false, haveRebinding = false;
    bool ended = false;
    for (size_t at = kOptions; at < length && !ended;) {
        const uint8_t code = m[at];
        if (code == kOptionPad) {
            ++at;
            continue;
        }
        if (code == kOptionEnd) {
            ended = true;
            break;
        }
        // The first test keeps the read of the length octet in bounds.
        if (at + 2 > length || at + 2 + m[at + 1] > length) {
            return false;  // an option runs past the message
        }
        const uint8_t n = m[at + 1];
        const uint8_t* v = m + at + 2;
        switch (code) {
            case kOptionType:
                if (n != 1)
                    return false;
                r.type = v[0];
                break;
            case kOptionMask:
                if (n != 4)
                    return false;
                r.mask = Be32(v);
                break;
            case kOptionRouter:
                // Accepts a list of routers but keeps only the first.
                if (n < 4 || n % 4 != 0)
                    return false;
                r.router = Be32(v);
                break;
            case kOptionServer:
                if (n != 4)
                    return false;
                r.server = Be32(v);
                break;
            case kOptionLease:
                if (n != 4)
                    return false;
                r.lease = Be32(v);
                haveLease = true;
                break;
            case kOptionRenewal:
                if (n != 4)
                    return false;
                r.renewal = Be32(v);
                haveRenewal = true;
                break;
            case kOptionRebinding:
                if (n != 4)
                    return false;
                r.rebinding = Be32(v);
                haveRebinding = true;
                break;
            default:
                break;
        }
        at += 2 + size_t(n);
    }
    // A reply without an End option is refused.
    if (!ended) {
        return false;
    }
    // A refusal is returned without checking its address or mask.
    if (r.type == kDhcpNak) {
        *out = r;
        return true;
    }
    if (r.type != kDhcpOffer && r.type != kDhcpAck) {
        return false;
    }
    if (r.mask == 0) {
        // A missing mask option defaults to /24.
        r.mask = 0xFFFFFF00;
    }
    if (!ContiguousMask(r.mask) || !UsableHost(r.address, r.mask) || r.server == 0) {
        return false;
    }
    // Drops a router that is outside the subnet, equal to the client's own address, or not a
    // usable host.
    if (r.router != 0 && ((r.router & r.mask) != (r.address & r.mask) || r.router == r.address ||
                          !UsableHost(r.router, r.mask))) {
        r.router = 0;  // a gateway the controller cannot reach is no gateway
    }
    if (!haveLease || r.lease == 0) {
        r.lease = kDhcpDefaultLease;
    }
    if (!haveRenewal || r.renewal == 0 || r.renewal > r.lease) {
        // A 86400-second lease gives renewal 43200.
        r.renewal = r.lease / 2;
    }
    if (!haveRebinding || r.rebinding < r.renewal || r.rebinding > r.lease) {
        // The 64-bit product avoids overflow; 86400 gives 75600. With lease 1 and renewal 1, 7/8
        // of the lease truncates to 0, so rebinding is raised to 1.
        r.rebinding = uint32_t(uint64_t(r.lease) * 7 / 8);
        if (r.rebinding < r.renewal) {
            r.rebinding = r.renewal;
        }
    }
    *out = r;
    return true;
}

bool DhcpPayloadOf(const uint8_t* packet, size_t length, const uint8_t** payload,
                   size_t* payloadLength) {
    // 28 octets is the smallest IPv4 header plus a UDP header.
    if (packet == nullptr || length < 28 || (packet[0] >> 4) != 4) {
        return false;
    }
    const size_t header = size_t(packet[0] & 0x0F) * 4;
    const size_t total = size_t(packet[2]) << 8 | packet[3];
    // Tests the more-fragments flag and the offset bits; don't-fragment (0x40) is allowed.
    const bool fragment = (packet[6] & 0x3F) != 0 || packet[7] != 0;
    if (header < 20 || header > length || total > length || total < header + 8 || packet[9] != 17 ||
        fragment) {
        return false;
    }
    uint32_t sum = 0;
    // The header length is a multiple of 4, so i + 1 stays in bounds.
    for (size_t i = 0; i < header; i += 2) {
        sum += uint32_t(packet[i]) << 8 | packet[i + 1];
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // An intact header's ones' complement sum, checksum included, folds to 0xFFFF.
    if (sum != 0xFFFF) {
        return false;  // a damaged header
    }
    const uint8_t* udp = packet + header;
    const size_t destination = size_t(udp[2]) << 8 | udp[3];
    const size_t udpLength = size_t(udp[4]) << 8 | udp[5];
    // The UDP length must fit inside the IP total minus the header.
    if (destination != kDhcpClientPort || udpLength < 8 || udpLength > total - header) {
        return false;
    }
    *payload = udp + 8;
    *payloadLength = udpLength - 8;
    return true;
}

}  // namespace net
