// A reply's packet: the channel's pool while one of its packets holds the reply, the large pool
// above that up to the agent's transmit buffer, nothing beyond (nor above one small packet
// without a large pool); the packet carries the reply's octets whole.

#include "comm/tcp/reply_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "ntcip/snmp_message.h"
#include "platform/kernel/kernel.h"

namespace reply_packet_test {
namespace {

// Checks which pool ReplyPacket takes for a reply, case by case, inside the thread the kernel
// starts. Each case builds a patterned frame of the given length and asks for a packet from the
// small pool, with or without the large one. It then checks the owning pool, the length and the
// octets. Every packet is released, so both pools must end full before they are deleted.
constexpr ULONG kSmallPayload = 1568;
// Room for four small packets, each with its header.
alignas(16) uint8_t g_smallArea[4 * (kSmallPayload + NX_PACKET_HEADER_SIZE)];
// Room for two packets of up to NX_TCP_PACKET plus kSnmpMessageBufferSize octets, each with its
// header.
alignas(16) uint8_t
    g_largeArea[2 * (NX_TCP_PACKET + kSnmpMessageBufferSize + NX_PACKET_HEADER_SIZE + 4)];

enum class From { kSmall, kLarge, kNone };

struct Case {
    ULONG type;
    size_t length;
    bool large;  // a large pool is given
    From from;
};

TEST(ReplyPacket, TakesTheSmallestPoolThatHoldsTheReply) {
    // A reply fits the small pool while the type's offset plus its length stays within
    // kSmallPayload, as with UDP and kSmallPayload - NX_UDP_PACKET octets. One octet more goes to
    // the large pool, or gets nothing without one. A UDP reply reaching the same total as the
    // largest TCP one still fits the large pool.
    const Case cases[] = {
        {NX_UDP_PACKET, 57, true, From::kSmall},
        {NX_UDP_PACKET, kSmallPayload - NX_UDP_PACKET, true, From::kSmall},
        {NX_UDP_PACKET, kSmallPayload - NX_UDP_PACKET + 1, true, From::kLarge},
        {NX_TCP_PACKET, kSmallPayload - NX_TCP_PACKET + 1, true, From::kLarge},
        {NX_UDP_PACKET, 1554, true, From::kLarge},  // the factory brightness table's response
        {NX_TCP_PACKET, kSnmpMessageBufferSize, true, From::kLarge},
        {NX_UDP_PACKET, kSnmpMessageBufferSize + NX_TCP_PACKET - NX_UDP_PACKET, true, From::kLarge},
        {NX_TCP_PACKET, kSnmpMessageBufferSize + 1, true, From::kNone},
        {NX_UDP_PACKET, kSmallPayload - NX_UDP_PACKET + 1, false, From::kNone},
    };
    kernel::Kernel k;
    // The thread's lambda captures nothing, so it reaches the table through these statics.
    static const Case* s_cases = cases;
    static size_t s_count = std::size(cases);
    k.Start([](void*) {
        NX_PACKET_POOL small{};
        NX_PACKET_POOL large{};
        ASSERT_EQ(
            nx_packet_pool_create(&small, "small", kSmallPayload, g_smallArea, sizeof g_smallArea),
            NX_SUCCESS);
        ASSERT_EQ(nx_packet_pool_create(&large, "large", ReplyPacketPayload(), g_largeArea,
                                        sizeof g_largeArea),
                  NX_SUCCESS);
        for (size_t i = 0; i < s_count; ++i) {
            const Case& c = s_cases[i];
            std::vector<uint8_t> frame(c.length);
            for (size_t n = 0; n < frame.size(); ++n) {
                // The pattern varies by position, so a moved or missing octet fails the
                // comparison.
                frame[n] = uint8_t(n * 7 + 1);
            }
            NX_PACKET* packet =
                ReplyPacket(&small, c.large ? &large : nullptr, c.type, frame.data(), c.length);
            if (c.from == From::kNone) {
                EXPECT_EQ(packet, nullptr) << "case " << i;
                continue;
            }
            ASSERT_NE(packet, nullptr) << "case " << i;
            EXPECT_EQ(packet->nx_packet_pool_owner, c.from == From::kSmall ? &small : &large)
                << "case " << i;
            ASSERT_EQ(packet->nx_packet_length, c.length) << "case " << i;
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), packet->nx_packet_prepend_ptr))
                << "case " << i;
            nx_packet_release(packet);
        }
        // A packet left unreleased would leave its pool short of its total.
        EXPECT_EQ(small.nx_packet_pool_available, small.nx_packet_pool_total);
        EXPECT_EQ(large.nx_packet_pool_available, large.nx_packet_pool_total);
        nx_packet_pool_delete(&small);
        nx_packet_pool_delete(&large);
    });
    k.Advance(1);
}

}  // namespace
}  // namespace reply_packet_test
