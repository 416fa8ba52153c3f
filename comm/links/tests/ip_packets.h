#pragma once
// IPv4 packets with a UDP datagram for the links' IP tests: built with both checksums, read back
// with them verified, and joined from fragments (RFC 791, RFC 768).

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ip_test {

using Bytes = std::vector<uint8_t>;

inline uint16_t Sum(const Bytes& data, size_t begin, size_t end, uint32_t sum = 0) {
    for (size_t i = begin; i < end; i += 2) {
        sum += uint32_t(data[i]) << 8 | (i + 1 < end ? data[i + 1] : 0);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(sum);
}

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, uint16_t(v >> 16));
    Put16(b, at + 2, uint16_t(v));
}
inline uint16_t Get16(const Bytes& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(Get16(b, at)) << 16 | Get16(b, at + 2);
}

inline uint32_t PseudoSum(uint32_t source, uint32_t destination, uint16_t length) {
    return (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + 17 +
           length;
}

// The packet with its header checksum computed anew (after a change to the header).
inline Bytes Resummed(Bytes p) {
    const size_t header = size_t(p[0] & 0x0F) * 4;
    Put16(p, 10, 0);
    Put16(p, 10, uint16_t(~Sum(p, 0, header < p.size() ? header : p.size())));
    return p;
}

// An IPv4 packet with a UDP datagram, both checksums computed.
inline Bytes UdpPacket(uint32_t source, uint16_t sourcePort, uint32_t destination, uint16_t port,
                       const Bytes& payload) {
    Bytes p(28 + payload.size());
    p[0] = 0x45;
    Put16(p, 2, uint16_t(p.size()));
    Put16(p, 4, 0x1234);
    p[8] = 64;
    p[9] = 17;
    Put32(p, 12, source);
    Put32(p, 16, destination);
    Put16(p, 10, uint16_t(~Sum(p, 0, 20)));
    Put16(p, 20, sourcePort);
    Put16(p, 22, port);
    Put16(p, 24, uint16_t(8 + payload.size()));
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    const uint16_t udp = uint16_t(
        ~Sum(p, 20, p.size(), PseudoSum(source, destination, uint16_t(8 + payload.size()))));
    Put16(p, 26, udp == 0 ? 0xFFFF : udp);
    return p;
}

struct Datagram {
    uint32_t source = 0, destination = 0;
    uint16_t sourcePort = 0, port = 0;
    Bytes payload;
};

// The UDP datagram of an IPv4 packet, checksums verified.
inline std::optional<Datagram> ParseUdp(const Bytes& p) {
    if (p.size() < 28 || p[0] != 0x45 || p[9] != 17 || Get16(p, 2) != p.size() ||
        Sum(p, 0, 20) != 0xFFFF) {
        return std::nullopt;
    }
    Datagram d;
    d.source = Get32(p, 12);
    d.destination = Get32(p, 16);
    d.sourcePort = Get16(p, 20);
    d.port = Get16(p, 22);
    const uint16_t length = Get16(p, 24);
    if (length != p.size() - 20 ||
        (Get16(p, 26) != 0 &&
         Sum(p, 20, p.size(), PseudoSum(d.source, d.destination, length)) != 0xFFFF)) {
        return std::nullopt;
    }
    d.payload.assign(p.begin() + 28, p.end());
    return d;
}

// The packet of a datagram that came as fragments (or whole): the fragments of one identifier
// put in order by their offsets, each well formed and following the last without a gap, the
// last with more-fragments clear. None when they do not make a whole packet.
inline std::optional<Bytes> Join(const std::vector<Bytes>& fragments) {
    std::map<uint32_t, Bytes> parts;  // by offset
    Bytes header;
    bool last = false;
    for (const Bytes& f : fragments) {
        if (f.size() < 20 || f[0] != 0x45 || Get16(f, 2) != f.size() || Sum(f, 0, 20) != 0xFFFF) {
            return std::nullopt;
        }
        const uint16_t flags = Get16(f, 6);
        const uint32_t offset = uint32_t(flags & 0x1FFF) * 8;
        if (offset == 0) {
            header.assign(f.begin(), f.begin() + 20);
        }
        last = last || (flags & 0x2000) == 0;
        parts[offset].assign(f.begin() + 20, f.end());
    }
    Bytes payload;
    for (const auto& [offset, data] : parts) {
        if (offset != payload.size()) {
            return std::nullopt;
        }
        payload.insert(payload.end(), data.begin(), data.end());
    }
    if (header.empty() || !last) {
        return std::nullopt;
    }
    Bytes packet = header;
    packet.insert(packet.end(), payload.begin(), payload.end());
    Put16(packet, 2, uint16_t(packet.size()));
    Put16(packet, 6, 0);
    Put16(packet, 10, 0);
    Put16(packet, 10, uint16_t(~Sum(packet, 0, 20)));
    return packet;
}

}  // namespace ip_test
