#pragma once
// The radio's side of the RDI records, written from the record tables for the tests: transfer
// headers, the three compressed IP header forms, UDP headers and acknowledgements going in, and
// the station's transfer headers and fragments coming out, each fragment's UDP checksum
// verified over the pseudo-header independently of the link's code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rdi_test {

using Bytes = std::vector<uint8_t>;

inline const Bytes kStation = {10, 0, 2, 15};  // the agent's own address in the fixture
inline const Bytes kCentral = {10, 0, 2, 2};
inline const std::string kLogicalId = "04021";

inline Bytes Ack(int digit) {
    return {0x06, uint8_t('0' + digit), 0x0A, 0x0D};
}
inline const Bytes kAbort = {0x06, 'A', 0x0A, 0x0D};

inline Bytes Digits(uint32_t value, int count) {
    Bytes out(size_t(count), '0');
    for (int i = count - 1; i >= 0; --i) {
        out[size_t(i)] = uint8_t('0' + value % 10);
        value /= 10;
    }
    return out;
}

// EOT, five ignored characters, the logical id, the count in four digits, CR.
inline Bytes TransferHeader(uint32_t count, const std::string& lid = kLogicalId) {
    Bytes out = {0x04, 'R', 'A', 'D', 'I', 'O'};
    out.insert(out.end(), lid.begin(), lid.end());
    const Bytes digits = Digits(count, 4);
    out.insert(out.end(), digits.begin(), digits.end());
    out.push_back(0x0D);
    return out;
}

struct IpHeader {
    int form = 2;
    Bytes source = kCentral;
    Bytes destination = kStation;
    uint8_t echoed = 17;
    uint16_t identification = 0x1234;
    bool more = false;
    uint16_t fragment = 0;
};

inline Bytes Encode(const IpHeader& h) {
    const uint8_t flags = uint8_t((h.more ? 0x20 : 0) | ((h.fragment >> 8) & 0x1F));
    const uint8_t number = uint8_t(h.fragment);
    const uint8_t id[2] = {uint8_t(h.identification >> 8), uint8_t(h.identification)};
    Bytes out;
    if (h.form == 0) {
        out = {0x00, id[0], id[1], flags, number};
        out.insert(out.end(), h.source.begin(), h.source.end());
        out.push_back(h.echoed);
        return out;
    }
    out = {0x45, uint8_t(h.form == 1 ? 0x0B : 0x0F)};
    out.insert(out.end(), h.source.begin(), h.source.end());
    out.insert(out.end(), h.destination.begin(), h.destination.end());
    out.push_back(h.echoed);
    if (h.form == 2) {
        out.insert(out.end(), {id[0], id[1], flags, number});
    }
    return out;
}

inline Bytes Udp(uint16_t sourcePort, uint16_t destinationPort, const Bytes& payload) {
    const uint16_t length = uint16_t(payload.size() + 8);
    Bytes out = {uint8_t(sourcePort >> 8),
                 uint8_t(sourcePort),
                 uint8_t(destinationPort >> 8),
                 uint8_t(destinationPort),
                 uint8_t(length >> 8),
                 uint8_t(length),
                 0xAB,
                 0xCD};  // the station does not check it
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The counted octets of one transfer: IP header, UDP header and payload.
inline Bytes Counted(const IpHeader& h, const Bytes& payload, uint16_t sourcePort = 5000,
                     uint16_t destinationPort = 161) {
    Bytes out = Encode(h);
    const Bytes udp = Udp(sourcePort, destinationPort, payload);
    out.insert(out.end(), udp.begin(), udp.end());
    return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A station transfer header: EOT, "11002", the logical id, four digits, CR.
struct StationHeader {
    std::string lid;
    uint32_t size = 0;
};

inline std::optional<StationHeader> ParseStationHeader(const Bytes& b, size_t at = 0) {
    if (b.size() < at + 16 || b[at] != 0x04 || b[at + 15] != 0x0D ||
        std::string(b.begin() + long(at) + 1, b.begin() + long(at) + 6) != "11002") {
        return std::nullopt;
    }
    StationHeader h;
    h.lid.assign(b.begin() + long(at) + 6, b.begin() + long(at) + 11);
    for (size_t i = at + 11; i < at + 15; ++i) {
        if (b[i] < '0' || b[i] > '9') {
            return std::nullopt;
        }
        h.size = h.size * 10 + uint32_t(b[i] - '0');
    }
    return h;
}

// One fragment as sent: form-2 IP header and UDP header.
struct Fragment {
    Bytes source, destination;
    uint8_t echoed = 0;
    uint16_t identification = 0;
    bool more = false;
    uint16_t number = 0;
    uint16_t sourcePort = 0, destinationPort = 0, udpLength = 0;
    bool checksumGood = false;
    Bytes payload;
};

// RFC 768 over the pseudo-header (source, destination, 0, 17, UDP length), the UDP header and
// the data: the sum of everything, checksum included, is all ones.
inline bool UdpChecksumGood(const Bytes& source, const Bytes& destination, const Bytes& udp) {
    uint32_t sum = 0;
    auto add = [&sum](const Bytes& b) {
        for (size_t i = 0; i < b.size(); i += 2) {
            sum += uint32_t(b[i]) << 8 | (i + 1 < b.size() ? b[i + 1] : 0);
        }
    };
    add(source);
    add(destination);
    add({0, 17, uint8_t(udp.size() >> 8), uint8_t(udp.size())});
    add(udp);
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    const bool noChecksum = udp[6] == 0 && udp[7] == 0;
    return !noChecksum && sum == 0xFFFF;
}

inline std::optional<Fragment> ParseFragment(const Bytes& b) {
    if (b.size() < 23 || b[0] != 0x10 || b[1] != 0x0F) {
        return std::nullopt;
    }
    Fragment f;
    f.source.assign(b.begin() + 2, b.begin() + 6);
    f.destination.assign(b.begin() + 6, b.begin() + 10);
    f.echoed = b[10];
    f.identification = uint16_t(b[11] << 8 | b[12]);
    f.more = (b[13] & 0x20) != 0;
    f.number = uint16_t((b[13] & 0x0F) << 8 | b[14]);
    const uint8_t* u = b.data() + 15;
    f.sourcePort = uint16_t(u[0] << 8 | u[1]);
    f.destinationPort = uint16_t(u[2] << 8 | u[3]);
    f.udpLength = uint16_t(u[4] << 8 | u[5]);
    if (f.udpLength != b.size() - 15) {
        return std::nullopt;
    }
    f.checksumGood = UdpChecksumGood(f.source, f.destination, Bytes(b.begin() + 15, b.end()));
    f.payload.assign(b.begin() + 23, b.end());
    return f;
}

}  // namespace rdi_test
