#pragma once
// A scripted DHCP server for tests: replies built as a server would send them (whole IPv4
// packets to the client port), and the fields of a client's request read back.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dhcp_test {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Offer {
    uint8_t type = 2;  // offer; 5 ack, 6 nak
    uint32_t xid = 0;
    uint8_t mac[6] = {};
    uint32_t address = 0x0A00020F;
    uint32_t server = 0x0A000202;
    uint32_t mask = 0xFFFFFF00;
    uint32_t router = 0x0A000202;
    uint32_t lease = 86400;
};

// The BOOTP reply (UDP payload) with the options of a typical server.
inline Bytes ReplyMessage(const Offer& o) {
    Bytes m(240, 0);
    m[0] = 2;
    m[1] = 1;
    m[2] = 6;
    Put32(m, 4, o.xid);
    Put32(m, 16, o.address);
    std::memcpy(&m[28], o.mac, 6);
    m[236] = 99;
    m[237] = 130;
    m[238] = 83;
    m[239] = 99;
    auto option = [&m](uint8_t code, uint32_t value) {
        m.push_back(code);
        m.push_back(4);
        m.resize(m.size() + 4);
        Put32(m, m.size() - 4, value);
    };
    m.push_back(53);
    m.push_back(1);
    m.push_back(o.type);
    option(54, o.server);
    if (o.type != 6) {
        option(1, o.mask);
        option(3, o.router);
        option(51, o.lease);
    }
    m.push_back(255);
    return m;
}

// An IPv4/UDP packet from the server's port 67 to the client's port 68, to destination.
inline Bytes IpPacket(const Bytes& payload, uint32_t source, uint32_t destination,
                      uint16_t port = 68) {
    Bytes p(28, 0);
    p[0] = 0x45;
    const size_t total = 28 + payload.size();
    p[2] = uint8_t(total >> 8);
    p[3] = uint8_t(total);
    p[8] = 64;
    p[9] = 17;
    Put32(p, 12, source);
    Put32(p, 16, destination);
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) {
        sum += uint32_t(p[i]) << 8 | p[i + 1];
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    p[10] = uint8_t(~sum >> 8);
    p[11] = uint8_t(~sum);
    p[20] = 0;
    p[21] = 67;
    p[22] = uint8_t(port >> 8);
    p[23] = uint8_t(port);
    const size_t udp = 8 + payload.size();
    p[24] = uint8_t(udp >> 8);
    p[25] = uint8_t(udp);
    p.resize(28 + payload.size());
    if (!payload.empty()) {
        std::memcpy(&p[28], payload.data(), payload.size());
    }
    return p;
}

// What a client's request (UDP payload) says.
struct Request {
    uint8_t type = 0;
    uint32_t xid = 0;
    uint32_t clientAddress = 0;
    uint32_t requested = 0;
    uint8_t mac[6] = {};
};

inline bool ReadRequest(const uint8_t* m, size_t length, Request* r) {
    if (length < 240 || m[0] != 1) {
        return false;
    }
    r->xid = Get32(m + 4);
    r->clientAddress = Get32(m + 12);
    std::memcpy(r->mac, m + 28, 6);
    for (size_t at = 240; at + 1 < length && m[at] != 255;) {
        if (m[at] == 0) {
            ++at;
            continue;
        }
        const uint8_t n = m[at + 1];
        if (at + 2 + n > length) {
            return false;
        }
        if (m[at] == 53 && n == 1) {
            r->type = m[at + 2];
        } else if (m[at] == 50 && n == 4) {
            r->requested = Get32(m + at + 2);
        }
        at += 2 + n;
    }
    return r->type != 0;
}

}  // namespace dhcp_test
