// TCP segments in Ethernet frames: a frame made is read back whole with sound checksums, and a
// frame that is not a whole unfragmented IPv4 TCP segment is not taken for one.

#include "platform/wire/tcp_segment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tcp_segment_test {
namespace {

using net::MacAddress;
using net::ReadTcpFrame;
using net::TcpSegment;
using Frame = std::vector<uint8_t>;

constexpr MacAddress kTo{{0x02, 0, 0, 0, 0, 1}};
constexpr MacAddress kFrom{{0x52, 0x55, 0x0A, 0, 2, 2}};

// The ones' complement sum of a range, folded.
uint16_t Fold(const uint8_t* p, size_t length, uint32_t sum = 0) {
    // Reads the range as big-endian 16-bit words; the bound `i + 1 < length` stops before a lone
    // last octet, which the next step takes.
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    }
    // An odd last octet counts as the high half of a word whose low half is zero; for octets 0x12
    // 0x34 0x56 the sum is 0x1234 + 0x5600.
    if (length & 1) {
        sum += uint32_t(p[length - 1] << 8);
    }
    // Adds carries back into the low 16 bits until none remain; 0x1FFFE becomes 0xFFFE + 1 =
    // 0xFFFF.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return uint16_t(sum);
}

Frame Made(const std::string& data, uint16_t mss = 0, uint8_t flags = TcpSegment::kAck) {
    TcpSegment s;
    s.source = 0x0A000202;
    s.destination = 0x0A00020F;
    s.sourcePort = 40000;
    s.destinationPort = 161;
    s.seq = 0x01020304;
    s.ack = 0xA0B0C0D0;
    s.flags = flags;
    s.window = 16384;
    s.mss = mss;
    // The segment only points into `data`, which outlives the `MakeTcpFrame` call that copies it
    // into the frame.
    s.data = reinterpret_cast<const uint8_t*>(data.data());
    s.length = data.size();
    return net::MakeTcpFrame(kTo, kFrom, s);
}

TEST(TcpSegment, AFrameMadeReadsBackWholeWithSoundChecksums) {
    const std::string data = "an odd-length answer";
    const Frame frame = Made(data, 1460, TcpSegment::kSyn | TcpSegment::kAck);
    // The IP header sums to all ones; so does the TCP segment with its pseudo-header.
    EXPECT_EQ(Fold(frame.data() + 14, 20), 0xFFFF);
    // Offset 34 is 14 Ethernet octets plus a 20-octet IP header, so `tcpLength` covers the TCP
    // header, its MSS option and the data.
    const size_t tcpLength = frame.size() - 34;
    // The pseudo-header: the 8 octets at offset 26 are the IP source and destination, 6 is TCP's
    // protocol number, and then the TCP length; the sum is passed on unfolded as the starting sum.
    uint32_t pseudo = Fold(frame.data() + 26, 8) + 6 + uint32_t(tcpLength);
    EXPECT_EQ(Fold(frame.data() + 34, tcpLength, pseudo), 0xFFFF);
    TcpSegment s;
    MacAddress from;
    ASSERT_TRUE(ReadTcpFrame(frame.data(), frame.size(), &s, &from));
    EXPECT_EQ(s.source, 0x0A000202u);
    EXPECT_EQ(s.destination, 0x0A00020Fu);
    EXPECT_EQ(s.sourcePort, 40000);
    EXPECT_EQ(s.destinationPort, 161);
    EXPECT_EQ(s.seq, 0x01020304u);
    EXPECT_EQ(s.ack, 0xA0B0C0D0u);
    EXPECT_EQ(s.flags, TcpSegment::kSyn | TcpSegment::kAck);
    EXPECT_EQ(s.window, 16384);
    EXPECT_EQ(s.mss, 1460);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data), s.length), data);
    // With SYN set, the expected span is one more than the data's length.
    EXPECT_EQ(s.Span(), data.size() + 1);
    EXPECT_EQ(std::vector<uint8_t>(from.octets, from.octets + 6),
              std::vector<uint8_t>(kFrom.octets, kFrom.octets + 6));
}

TEST(TcpSegment, OnlyWholeUnfragmentedIpv4TcpSegmentsAreRead) {
    struct Case {
        const char* what;
        std::function<void(Frame&)> change;
        bool read;
        // `SIZE_MAX` matches no real length, so a case that expects a read must give the length it
        // expects.
        size_t length = SIZE_MAX;  // of the data read
        uint16_t mss = 0;
    };
    // Frame offsets: 13 is the low octet of the EtherType, 14 the IP version and header length, 17
    // the low octet of the total length, 20–21 the flags and fragment offset, 23 the protocol, and
    // 46 the TCP data offset in four-octet words.
    const Case cases[] = {
        {"as made", [](Frame&) {}, true, 4},
        {"padding behind the IP total length", [](Frame& f) { f.resize(f.size() + 20, 0); }, true,
         4},
        {"IP options",
         [](Frame& f) {
             // Puts four option octets, three no-operations and an end, behind the 20-octet IP
             // header, ahead of the TCP header.
             f.insert(f.begin() + 34, {1, 1, 1, 0});
             // A header length of 6 words is 24 octets, to cover the inserted options.
             f[14] = 0x46;
             // The total length grows by the 4 inserted octets; only the low octet is changed, so
             // this relies on no carry into the high octet.
             f[17] = uint8_t(f[17] + 4);
         },
         true, 4},
        {"cut short of the headers", [](Frame& f) { f.resize(50); }, false},
        {"cut short of the IP total length", [](Frame& f) { f.pop_back(); }, false},
        {"an ARP frame", [](Frame& f) { f[13] = 0x06; }, false},
        {"IPv6's version", [](Frame& f) { f[14] = 0x65; }, false},
        {"an IP header under 20 octets", [](Frame& f) { f[14] = 0x44; }, false},
        {"UDP", [](Frame& f) { f[23] = 17; }, false},
        {"more fragments", [](Frame& f) { f[20] |= 0x20; }, false},
        {"a fragment's offset", [](Frame& f) { f[21] = 1; }, false},
        {"a total length under the headers", [](Frame& f) { f[17] = 39; }, false},
        {"a TCP header under 20 octets", [](Frame& f) { f[46] = 0x40; }, false},
        {"a TCP header past the segment", [](Frame& f) { f[46] = 0xF0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame = Made("data");
        c.change(frame);
        TcpSegment s;
        EXPECT_EQ(ReadTcpFrame(frame.data(), frame.size(), &s), c.read);
        if (c.read) {
            EXPECT_EQ(s.length, c.length);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data), s.length), "data");
        }
    }
}

TEST(TcpSegment, TheMssOfASynIsFoundAmongItsOptionsAndBrokenOptionsGiveNone) {
    struct Case {
        const char* what;
        std::vector<uint8_t> options;  // a multiple of four octets
        uint16_t mss;
    };
    const Case cases[] = {
        {"behind no-operations", {1, 1, 2, 4, 0x05, 0xB4, 0, 0}, 1460},
        {"behind window scaling", {3, 3, 7, 1, 2, 4, 0x02, 0x18}, 536},
        {"after the end of the options", {0, 0, 0, 0, 2, 4, 0x05, 0xB4}, 0},
        {"an option of length 0", {8, 0, 2, 4, 0x05, 0xB4, 0, 0}, 0},
        {"an option past the header", {1, 1, 1, 8, 10, 0, 0, 0}, 0},
        {"an MSS option of the wrong length", {2, 3, 5, 1, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame = Made({}, 0, TcpSegment::kSyn);
        frame.insert(frame.end(), c.options.begin(), c.options.end());
        // The data offset counts four-octet words: 8 option octets give 5 + 2 = 7, which is
        // written into the high nibble as 0x70.
        frame[46] = uint8_t((5 + c.options.size() / 4) << 4);
        // Once the options are appended, the IP total length has to cover them, or the frame would
        // fail to read.
        const size_t total = frame.size() - 14;
        frame[16] = uint8_t(total >> 8);
        frame[17] = uint8_t(total);
        TcpSegment s;
        ASSERT_TRUE(ReadTcpFrame(frame.data(), frame.size(), &s));
        EXPECT_EQ(s.mss, c.mss);
        EXPECT_EQ(s.length, 0u);
    }
}

TEST(TcpSegment, SequenceNumbersCompareAcrossTheWrap) {
    // Seen across the wrap, 0xFFFFFFF0 lies 0x20 before 0x10.
    EXPECT_TRUE(net::SeqBefore(0xFFFFFFF0u, 0x10u));
    EXPECT_FALSE(net::SeqBefore(0x10u, 0xFFFFFFF0u));
    EXPECT_TRUE(net::SeqAtOrBefore(5, 5));
    EXPECT_FALSE(net::SeqBefore(5, 5));
}

}  // namespace
}  // namespace tcp_segment_test
