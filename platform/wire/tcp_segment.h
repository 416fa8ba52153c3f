#pragma once
// TCP segments in Ethernet frames (IPv4, no options but MSS), read from the controller's frames
// and made for it. Reading checks every length before it is used: a frame that is not a whole
// unfragmented IPv4 TCP segment is not one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

struct TcpSegment {
    static constexpr uint8_t kFin = 0x01;
    static constexpr uint8_t kSyn = 0x02;
    static constexpr uint8_t kRst = 0x04;
    static constexpr uint8_t kPsh = 0x08;
    static constexpr uint8_t kAck = 0x10;

    uint32_t source = 0;  // addresses and ports in host order
    uint32_t destination = 0;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t seq = 0;
    uint32_t ack = 0;
    uint8_t flags = 0;
    uint16_t window = 0;
    uint16_t mss = 0;  // the MSS option of a SYN (0: none)
    const uint8_t* data = nullptr;
    size_t length = 0;

    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
    // Sequence space the segment takes: its data, and one each for SYN and FIN.
    uint32_t Span() const { return uint32_t(length) + (Has(kSyn) ? 1 : 0) + (Has(kFin) ? 1 : 0); }
};

struct MacAddress {
    uint8_t octets[6] = {};
};

// The segment of a frame; false when the frame holds none. The segment's data points into the
// frame. sourceMac, when given, gets the frame's sender.
bool ReadTcpFrame(const uint8_t* frame, size_t length, TcpSegment* segment,
                  MacAddress* sourceMac = nullptr);

// The Ethernet frame of a segment, with its IP and TCP checksums.
std::vector<uint8_t> MakeTcpFrame(const MacAddress& to, const MacAddress& from,
                                  const TcpSegment& segment);

// Sequence numbers compared modulo 2^32.
inline bool SeqBefore(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}
inline bool SeqAtOrBefore(uint32_t a, uint32_t b) {
    return int32_t(a - b) <= 0;
}

}  // namespace net
