#pragma once
// Two IP instances of the stack joined by a wire on which every frame one sends arrives at the
// other, at once or after a delay (a far link), for tests of the socket API and of what is built
// on it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernel/kernel.h"
#include "platform/net/nx_api.h"
#include "platform/net/stack_core.h"

namespace net_test {

inline constexpr ULONG kAddress[2] = {0x0A000001, 0x0A000002};
// lwIP's TCP timer interval (250 ms) in ticks.
inline constexpr ULONG kTcpTimerTicks = kernel::kTicksPerSecond / 4;

inline NX_IP g_ips[2];
inline NX_PACKET_POOL g_pools[2];
alignas(16) inline uint8_t g_poolMemory[2][64 * 1024];
alignas(16) inline uint8_t g_ipStacks[2][8192];
// Point-to-point links (no address mapping: frames are bare IP packets) instead of Ethernet.
inline bool g_pointToPoint = false;
// Frames each instance has sent on the wire.
inline unsigned g_framesSent[2] = {};
// Ticks each frame takes on the wire (0: none); set before the test's kernel starts.
inline ULONG g_wireDelay = 0;

// Frames on their way along a wire with a delay. The stack sends from its helper threads too.
struct DelayedFrame {
    std::uint64_t due;
    NX_IP* to;
    NX_PACKET* packet;
    bool arp;
};
inline std::mutex g_delayedLock;
inline std::deque<DelayedFrame> g_delayed;
inline TX_TIMER g_delayTimer;

inline void Arrive(NX_IP* to, NX_PACKET* packet, bool arp) {
    if (arp) {
        _nx_arp_packet_deferred_receive(to, packet);
    } else {
        _nx_ip_driver_deferred_receive(to, packet);
    }
}

// Every tick: the frames whose time on the wire is over arrive.
inline void ArriveDelayed(ULONG_PTR) {
    for (;;) {
        DelayedFrame frame{};
        {
            std::lock_guard<std::mutex> guard(g_delayedLock);
            if (g_delayed.empty() || g_delayed.front().due > kernel::TickCount()) {
                return;
            }
            frame = g_delayed.front();
            g_delayed.pop_front();
        }
        Arrive(frame.to, frame.packet, frame.arp);
    }
}
// A frame (an IP packet) the sending instance `from` put on the wire is lost when this says so
// (null: none is).
using FrameDrop = bool (*)(int from, const uint8_t* packet, ULONG length);
inline std::atomic<FrameDrop> g_dropFrame{nullptr};

inline void WireDriver(NX_IP_DRIVER* request) {
    NX_IP* ip = request->nx_ip_driver_ptr;
    const int self = ip == &g_ips[0] ? 0 : 1;
    request->nx_ip_driver_status = NX_SUCCESS;
    switch (request->nx_ip_driver_command) {
        case NX_LINK_INITIALIZE:
            ip->nx_ip_driver_mtu = g_pointToPoint ? 1500 : 1518;
            ip->nx_ip_driver_mapping_needed = g_pointToPoint ? 0 : 1;
            ip->nx_ip_arp_physical_address_msw = 0x0200;
            ip->nx_ip_arp_physical_address_lsw = ULONG(self + 1);
            break;
        case NX_LINK_ENABLE:
            ip->nx_ip_driver_link_up = 1;
            break;
        case NX_LINK_PACKET_SEND:
        case NX_LINK_PACKET_BROADCAST:
        case NX_LINK_ARP_SEND:
        case NX_LINK_ARP_RESPONSE_SEND: {
            NX_PACKET* sent = request->nx_ip_driver_packet;
            NX_IP* peer = &g_ips[1 - self];
            ++g_framesSent[self];
            const FrameDrop drop = g_dropFrame.load();
            NX_PACKET* copy = nullptr;
            if ((drop == nullptr ||
                 !drop(self, sent->nx_packet_prepend_ptr, sent->nx_packet_length)) &&
                nx_packet_allocate(&g_pools[1 - self], &copy, NX_RECEIVE_PACKET, TX_NO_WAIT) ==
                    NX_SUCCESS) {
                nx_packet_data_append(copy, sent->nx_packet_prepend_ptr, sent->nx_packet_length,
                                      nullptr, TX_NO_WAIT);
                const UINT c = request->nx_ip_driver_command;
                const bool arp = c == NX_LINK_ARP_SEND || c == NX_LINK_ARP_RESPONSE_SEND;
                if (g_wireDelay != 0) {
                    // The kernel's ticks, read without a kernel call (the stack may hold its
                    // lock here).
                    std::lock_guard<std::mutex> guard(g_delayedLock);
                    g_delayed.push_back({kernel::TickCount() + g_wireDelay, peer, copy, arp});
                } else {
                    Arrive(peer, copy, arp);
                }
            }
            nx_packet_transmit_release(sent);
            break;
        }
        default:
            request->nx_ip_driver_status = NX_UNHANDLED_COMMAND;
            break;
    }
}

// Both instances with their pools, UDP and TCP enabled (in a thread of the kernel's start-up).
inline void CreateWireInstances() {
    {
        std::lock_guard<std::mutex> guard(g_delayedLock);
        g_delayed.clear();  // of a kernel that has gone
    }
    if (g_wireDelay != 0) {
        ASSERT_EQ(tx_timer_create(&g_delayTimer, const_cast<CHAR*>("wire"), &ArriveDelayed, 0, 1, 1,
                                  TX_AUTO_ACTIVATE),
                  TX_SUCCESS);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(nx_packet_pool_create(&g_pools[i], "NetX", 1568, g_poolMemory[i],
                                        sizeof g_poolMemory[i]),
                  NX_SUCCESS);
        ASSERT_EQ(nx_ip_create(&g_ips[i], "ip", kAddress[i], 0xFFFFFF00, &g_pools[i], &WireDriver,
                               g_ipStacks[i], sizeof g_ipStacks[i], 1),
                  NX_SUCCESS);
        nx_udp_enable(&g_ips[i]);
        nx_tcp_enable(&g_ips[i]);
    }
}

// A test of what is built on the socket API: the kernel on the stepped clock with both instances
// (atStart runs in the start-up after them), test threads in three slots, and what the boot
// leaves behind forgotten once the kernel has gone (afterKernel first). lwIP's TCP timer runs on
// the stepped clock too, every 250 ms of ticks through Step, never in the host's real time: a
// peer's delayed acknowledgement comes at the same tick however fast the host runs.
class WireTest : public ::testing::Test {
protected:
    explicit WireTest(std::function<void()> atStart = {}, std::function<void()> afterKernel = {})
        : afterKernel_(std::move(afterKernel)) {
        net::StepTcpTimer(true);
        k_->Start([&atStart](void*) {
            CreateWireInstances();
            if (atStart) {
                atStart();
            }
        });
        k_->Advance(1);
    }
    ~WireTest() override {
        k_.reset();
        if (afterKernel_) {
            afterKernel_();
        }
        net::EndOfBoot();
        net::StepTcpTimer(false);
    }

    void Run(int slot, void (*fn)(ULONG_PTR), UINT priority = 5) {
        ASSERT_EQ(tx_thread_create(&threads_[slot], const_cast<CHAR*>("test"), fn, 0, stacks_[slot],
                                   sizeof stacks_[slot], priority, priority, TX_NO_TIME_SLICE,
                                   TX_AUTO_START),
                  TX_SUCCESS);
    }
    void Step(ULONG ticks) {
        for (ULONG i = 0; i < ticks; ++i) {
            k_->Advance(1);
            if (kernel::TickCount() % kTcpTimerTicks == 0) {
                net::RunTcpTimer();
            }
        }
    }

    std::unique_ptr<kernel::Kernel> k_ = std::make_unique<kernel::Kernel>();
    TX_THREAD threads_[3]{};

private:
    std::function<void()> afterKernel_;
    alignas(16) uint8_t stacks_[3][8192] = {};
};

}  // namespace net_test
