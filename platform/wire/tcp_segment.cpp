/*
 * Converts between Ethernet frames carrying IPv4 TCP and TcpSegment values. ReadTcpFrame checks
 * the frame's type, IP version, protocol, fragmentation and lengths before filling a segment whose
 * data pointer points into the frame itself, so the frame has to outlive any use of that segment.
 * MakeTcpFrame goes the other way, writing a 20-octet IP header and a TCP header that carries an
 * MSS option only when the segment has one, then both checksums with Sum and Fold.
 */
#include "platform/wire/tcp_segment.h"

#include <cstring>

namespace net {
namespace {

constexpr size_t kEthernetHeader = 14;
constexpr size_t kIpHeader = 20;
constexpr size_t kTcpHeader = 20;
constexpr uint8_t kOptionEnd = 0;
constexpr uint8_t kOptionNop = 1;
constexpr uint8_t kOptionMss = 2;

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v >> 16));
    Put16(p + 2, uint16_t(v));
}

// Adds big-endian 16-bit words to sum; an odd last octet counts as the high half of a word, so the
// octets 0x12, 0x34, 0x56 add 0x1234 and 0x5600.
uint32_t Sum(const uint8_t* p, size_t length, uint32_t sum) {
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    }
    if (length & 1) {
        sum += uint32_t(p[length - 1] << 8);
    }
    return sum;
}
// Folds carries back into the low 16 bits until none remain, then inverts: 0x1FFFE folds to
// 0xFFFF, which inverts to 0x0000.
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(~sum);
}

// The MSS option among the TCP header's options, 0 when there is none.
uint16_t MssOption(const uint8_t* options, size_t length) {
    size_t at = 0;
    while (at < length) {
        const uint8_t kind = options[at];
        if (kind == kOptionEnd) {
            break;
        }
        if (kind == kOptionNop) {
            ++at;
            continue;
        }
        // A length octet below 2, or one that runs past the options, leaves the rest unreadable,
        // so the search stops and reports no MSS.
        if (at + 1 >= length || options[at + 1] < 2 || at + options[at + 1] > length) {
            break;
        }
        if (kind == kOptionMss && options[at + 1] == 4) {
            return Get16(options + at + 2);
        }
        at += options[at + 1];
    }
    return 0;
}

}  // namespace

bool ReadTcpFrame(const uint8_t* frame, size_t length, TcpSegment* segment, MacAddress* sourceMac) {
    if (length < kEthernetHeader + kIpHeader + kTcpHeader || frame[12] != 0x08 ||
        frame[13] != 0x00) {
        return false;
    }
    const uint8_t* ip = frame + kEthernetHeader;
    const size_t ipRoom = length - kEthernetHeader;
    // The IP header length is counted in 32-bit words, so a value of 5 gives 20 octets.
    const size_t ipHeader = size_t(ip[0] & 0x0F) * 4;
    const size_t total = Get16(ip + 2);
    // Version 4, TCP, not a fragment (no more-fragments flag, offset 0), lengths within the frame
    // (what is behind the total length is padding).
    if ((ip[0] >> 4) != 4 || ipHeader < kIpHeader || ip[9] != 6 || (Get16(ip + 6) & 0x3FFF) != 0 ||
        total > ipRoom || total < ipHeader + kTcpHeader) {
        return false;
    }
    const uint8_t* tcp = ip + ipHeader;
    const size_t tcpRoom = total - ipHeader;
    const size_t tcpHeader = size_t(tcp[12] >> 4) * 4;
    if (tcpHeader < kTcpHeader || tcpHeader > tcpRoom) {
        return false;
    }
    TcpSegment s;
    s.source = Get32(ip + 12);
    s.destination = Get32(ip + 16);
    s.sourcePort = Get16(tcp);
    s.destinationPort = Get16(tcp + 2);
    s.seq = Get32(tcp + 4);
    s.ack = Get32(tcp + 8);
    s.flags = tcp[13] & 0x3F;
    s.window = Get16(tcp + 14);
    s.mss = s.Has(TcpSegment::kSyn) ? MssOption(tcp + kTcpHeader, tcpHeader - kTcpHeader) : 0;
    s.data = tcp + tcpHeader;
    // The payload ends at the IP total length rather than at the frame's end, so Ethernet padding
    // behind a short packet is not taken as data.
    s.length = tcpRoom - tcpHeader;
    *segment = s;
    if (sourceMac != nullptr) {
        std::memcpy(sourceMac->octets, frame + 6, 6);
    }
    return true;
}

std::vector<uint8_t> MakeTcpFrame(const MacAddress& to, const MacAddress& from,
                                  const TcpSegment& segment) {
    const size_t options = segment.mss != 0 ? 4 : 0;
    const size_t tcpLength = kTcpHeader + options + segment.length;
    // The vector starts zeroed, so both checksum fields are still 0 while their sums are taken,
    // and header octets never written stay 0.
    std::vector<uint8_t> frame(kEthernetHeader + kIpHeader + tcpLength);
    uint8_t* f = frame.data();
    std::memcpy(f, to.octets, 6);
    std::memcpy(f + 6, from.octets, 6);
    f[12] = 0x08;
    f[13] = 0x00;
    uint8_t* ip = f + kEthernetHeader;
    ip[0] = 0x45;
    Put16(ip + 2, uint16_t(kIpHeader + tcpLength));
    Put16(ip + 6, 0x4000);  // don't fragment
    ip[8] = 64;
    ip[9] = 6;
    Put32(ip + 12, segment.source);
    Put32(ip + 16, segment.destination);
    Put16(ip + 10, Fold(Sum(ip, kIpHeader, 0)));
    uint8_t* tcp = ip + kIpHeader;
    Put16(tcp, segment.sourcePort);
    Put16(tcp + 2, segment.destinationPort);
    Put32(tcp + 4, segment.seq);
    Put32(tcp + 8, segment.ack);
    // The data offset is in 32-bit words: with the MSS option, (20 + 4) / 4 = 6, which is written
    // as 0x60.
    tcp[12] = uint8_t(((kTcpHeader + options) / 4) << 4);
    tcp[13] = segment.flags;
    Put16(tcp + 14, segment.window);
    if (options != 0) {
        tcp[20] = kOptionMss;
        tcp[21] = 4;
        Put16(tcp + 22, segment.mss);
    }
    if (segment.length != 0) {
        std::memcpy(tcp + kTcpHeader + options, segment.data, segment.length);
    }
    // The pseudo-header: addresses, protocol and TCP length.
    uint32_t sum = Sum(ip + 12, 8, 0) + 6 + uint32_t(tcpLength);
    Put16(tcp + 16, Fold(Sum(tcp, tcpLength, sum)));
    return frame;
}

}  // namespace net
