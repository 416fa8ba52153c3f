// Packet pools: data appended across the pool's packets as a chain (the head holding the length),
// read back whole from any offset, an append the pool cannot hold leaving the packet and the pool
// as they were, and the whole chain released at once.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"

namespace nx_packet_test {
namespace {

constexpr ULONG kPayload = 100;
constexpr ULONG kPackets = 5;
alignas(16) uint8_t g_memory[kPackets * (kPayload + NX_PACKET_HEADER_SIZE)];

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = uint8_t(seed + i * 7);
    }
    return out;
}

size_t ChainLength(const NX_PACKET* p) {
    size_t n = 0;
    for (; p != nullptr; p = p->nx_packet_next) {
        ++n;
    }
    return n;
}

class PacketPoolTest : public ::testing::Test {
protected:
    ~PacketPoolTest() override {
        k_.reset();
        net::EndOfBoot();
    }
    // body runs in the kernel's start-up with the pool made (no waits there).
    template <typename Body>
    void Run(Body body) {
        static Body* s_body;
        static bool s_done;
        s_body = &body;
        s_done = false;
        k_->Start([](void*) {
            ASSERT_EQ(nx_packet_pool_create(&pool_, "test", kPayload, g_memory, sizeof g_memory),
                      NX_SUCCESS);
            (*s_body)();
            s_done = true;
        });
        k_->Advance(1);
        EXPECT_TRUE(s_done);
    }
    static ULONG Free() {
        ULONG free = 0;
        nx_packet_pool_info_get(&pool_, nullptr, &free, nullptr, nullptr);
        return free;
    }

    static inline NX_PACKET_POOL pool_{};
    std::unique_ptr<kernel::Kernel> k_ = std::make_unique<kernel::Kernel>();
};

TEST_F(PacketPoolTest, AppendedDataChainsAcrossPacketsAndReadsBackWhole) {
    struct Case {
        const char* what;
        ULONG type;                   // room left before the payload
        std::vector<size_t> appends;  // sizes appended in turn
        size_t packets;               // of the chain afterwards
    };
    const Case cases[] = {
        {"within one packet", NX_RECEIVE_PACKET, {100}, 1},
        {"one octet over", NX_RECEIVE_PACKET, {101}, 2},
        {"behind the headers' room", NX_UDP_PACKET, {56, 150}, 3},
        {"to a chain already made", NX_RECEIVE_PACKET, {150, 1, 149}, 3},
        {"the whole pool", NX_IP_PACKET, {64, 400}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&c] {
            NX_PACKET* packet = nullptr;
            ASSERT_EQ(nx_packet_allocate(&pool_, &packet, c.type, TX_NO_WAIT), NX_SUCCESS);
            std::vector<uint8_t> all;
            for (size_t size : c.appends) {
                const auto data = Pattern(size, uint8_t(all.size()));
                ASSERT_EQ(
                    nx_packet_data_append(packet, data.data(), ULONG(size), nullptr, TX_NO_WAIT),
                    NX_SUCCESS);
                all.insert(all.end(), data.begin(), data.end());
            }
            EXPECT_EQ(packet->nx_packet_length, all.size());
            EXPECT_EQ(ChainLength(packet), c.packets);
            EXPECT_EQ(Free(), kPackets - c.packets);
            std::vector<uint8_t> back(all.size() + 10);
            ULONG copied = 0;
            ASSERT_EQ(nx_packet_data_retrieve(packet, back.data(), &copied), NX_SUCCESS);
            back.resize(copied);
            EXPECT_EQ(back, all);
            // From an offset in the second packet on.
            if (all.size() > 120) {
                std::vector<uint8_t> tail(all.size());
                ASSERT_EQ(nx_packet_data_extract_offset(packet, 120, tail.data(),
                                                        ULONG(tail.size()), &copied),
                          NX_SUCCESS);
                EXPECT_EQ(copied, all.size() - 120);
                EXPECT_TRUE(std::equal(all.begin() + 120, all.end(), tail.begin()));
            }
            EXPECT_EQ(nx_packet_release(packet), NX_SUCCESS);
            EXPECT_EQ(Free(), kPackets);
        });
        k_.reset();
        net::EndOfBoot();
        k_ = std::make_unique<kernel::Kernel>();
    }
}

TEST_F(PacketPoolTest, AnAppendThePoolCannotHoldChangesNothing) {
    Run([] {
        NX_PACKET* packet = nullptr;
        NX_PACKET* held = nullptr;
        ASSERT_EQ(nx_packet_allocate(&pool_, &packet, NX_RECEIVE_PACKET, TX_NO_WAIT), NX_SUCCESS);
        ASSERT_EQ(nx_packet_allocate(&pool_, &held, NX_RECEIVE_PACKET, TX_NO_WAIT), NX_SUCCESS);
        const auto data = Pattern(400, 1);
        ASSERT_EQ(nx_packet_data_append(packet, data.data(), 50, nullptr, TX_NO_WAIT), NX_SUCCESS);
        // 50 more fit, then four packets would be needed of the three left.
        EXPECT_EQ(nx_packet_data_append(packet, data.data(), 400, nullptr, TX_NO_WAIT),
                  NX_NO_PACKET);
        EXPECT_EQ(packet->nx_packet_length, 50u);
        EXPECT_EQ(packet->nx_packet_next, nullptr);
        EXPECT_EQ(packet->nx_packet_append_ptr - packet->nx_packet_prepend_ptr, 50);
        EXPECT_EQ(Free(), kPackets - 2);
        // Once a packet is back it fits.
        nx_packet_release(held);
        EXPECT_EQ(nx_packet_data_append(packet, data.data(), 400, &pool_, TX_NO_WAIT), NX_SUCCESS);
        EXPECT_EQ(packet->nx_packet_length, 450u);
        EXPECT_EQ(Free(), 0u);
        nx_packet_release(packet);
        EXPECT_EQ(Free(), kPackets);
    });
}

}  // namespace
}  // namespace nx_packet_test
