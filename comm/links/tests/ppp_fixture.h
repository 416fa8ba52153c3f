#pragma once
// PPP links on a stepped kernel with the agent's request processing: the port is a memory pipe
// (the PMPP fixture's), and the peer's frames are built and read here from RFC 1661 and 1662
// (FCS computed bit by bit, every control octet escaped on the way in).

#include <gtest/gtest.h>
#include <md5.h>

#include <optional>
#include <string>
#include <vector>

#include "comm/links/ppp_link.h"
#include "comm/links/snmp_over_ppp.h"
#include "comm/links/tests/pmpp_fixture.h"

namespace ppp_test {

using Bytes = std::vector<uint8_t>;
using pmpp_test::BitwiseFcs;
using pmpp_test::Concat;

inline constexpr uint32_t kOwn = 0x0A00020F;      // 10.0.2.15
inline constexpr uint32_t kCentral = 0x0A000202;  // 10.0.2.2
inline const std::string kName = "LANTERNS";
inline const std::string kSecret = "MAPLES";

inline Bytes Be16(uint16_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Content (address field onwards) with its FCS between flags; 7D, 7E and every octet below
// 0x20 escaped.
inline Bytes Framed(const Bytes& content, bool goodFcs = true) {
    return pmpp_test::Framed(content, goodFcs, true);
}

// A frame of a protocol: address and control unless compressed, the protocol in one octet when
// compressed and possible.
inline Bytes Frame(uint16_t protocol, const Bytes& information, bool acfc = false,
                   bool pfc = false) {
    Bytes content = acfc ? Bytes{} : Bytes{0xFF, 0x03};
    if (pfc && protocol < 0x100) {
        content.push_back(uint8_t(protocol));
    } else {
        content = Concat(content, Be16(protocol));
    }
    return Framed(Concat(content, information));
}

// A control-protocol packet: code, identifier, length, data.
inline Bytes Packet(uint8_t code, uint8_t id, const Bytes& data) {
    return Concat({code, id, uint8_t((data.size() + 4) >> 8), uint8_t(data.size() + 4)}, data);
}

inline Bytes Lcp(uint8_t code, uint8_t id, const Bytes& data) {
    return Frame(kPppLcp, Packet(code, id, data));
}

// A frame received from the link: protocol and information.
struct Received {
    uint16_t protocol = 0;
    Bytes info;
    uint8_t code() const { return info.empty() ? 0 : info[0]; }
    uint8_t id() const { return info.size() < 2 ? 0 : info[1]; }
    Bytes data() const { return info.size() < 4 ? Bytes{} : Bytes(info.begin() + 4, info.end()); }
};

// The frames of a byte stream, FCS checked (the PMPP fixture's reader: the link sends both flags
// of every frame); a frame with a bad FCS or without address and control comes back with
// protocol 0.
inline std::vector<Received> Frames(const Bytes& stream) {
    std::vector<Received> frames;
    for (const Bytes& content : pmpp_test::Unframe(stream)) {
        Received r;
        if (content.size() >= 4 && content[0] == 0xFF && content[1] == 0x03) {
            r.protocol = uint16_t(content[2] << 8 | content[3]);
            r.info.assign(content.begin() + 4, content.end());
        }
        frames.push_back(r);
    }
    return frames;
}

inline Bytes Md5(uint8_t id, const std::string& secret, const Bytes& challenge) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, &id, 1);
    MD5Update(&context, reinterpret_cast<const uint8_t*>(secret.data()), secret.size());
    MD5Update(&context, challenge.data(), challenge.size());
    Bytes digest(16);
    MD5Final(digest.data(), &context);
    return digest;
}

// The peer's Configure-Request: ACCM 0 and a magic number, more options after.
inline Bytes PeerRequest(uint8_t id, const Bytes& more = {}) {
    return Lcp(1, id, Concat({0x02, 0x06, 0, 0, 0, 0, 0x05, 0x06, 0x12, 0x34, 0x56, 0x78}, more));
}

class PppTest : public testing_support::KernelTest {
protected:
    PppTest() {
        snmp_test::SeedDatabase();
        g_DataBase.SetText(dbo::chapName, kName.data(), uint32_t(kName.size()), kDbReplayFlags);
        g_DataBase.SetText(dbo::chapSecret, kSecret.data(), uint32_t(kSecret.size()),
                           kDbReplayFlags);
        for (pmpp_test::Pipe& pipe : pmpp_test::g_pipes) {
            pipe = pmpp_test::Pipe{};
        }
        pmpp_test::g_cross = false;
    }
    ~PppTest() override {
        Shutdown();
        SnmpOverPppEndOfBoot();
    }

    // Boots one PPP interface on pipe 0, CHAP on or off, with the agent's dispatch threads when
    // asked; more runs after, in start-up.
    void Start(bool chap = true, const std::function<void(uint8_t*)>& more = {},
               bool dispatch = false) {
        Boot([&, chap, dispatch](uint8_t* next) {
            snmp_entry();
            ASSERT_TRUE(PppTransports().Attach(&agent_, &link_));
            link_.chapEnable = chap ? 1 : 0;
            uint32_t used = 0;
            const uint8_t address[4] = {10, 0, 2, 15};
            ASSERT_EQ(
                snmp_agent_create(&agent_, "ccp_ppp", 1161, 1162, address, memory_.data(), &used,
                                  2048, snmp_process, snmp_agent_null_callback, snmp_ppp_net_drv,
                                  dispatch ? ppp_udp_ip_thread_entry : nullptr,
                                  dispatch ? ppp_tcp_ip_thread_entry : nullptr),
                0);
            link_.callbacks = {pmpp_test::PutChar<0>, pmpp_test::GetChar<0>, nullptr};
            ppp_ipcp_addresses_set(&link_, kOwn, kCentral);
            if (more) {
                more(next);
            }
        });
        kernel_->Advance(0);
    }

    // A fresh boot for the next case.
    void Reboot() {
        Shutdown();
        SnmpOverPppEndOfBoot();
        for (pmpp_test::Pipe& pipe : pmpp_test::g_pipes) {
            pipe = pmpp_test::Pipe{};
        }
        kernel_ = std::make_unique<kernel::Kernel>();
    }

    // Queues octets on the port, wakes the worker and lets it run.
    void Feed(const Bytes& octets) {
        auto& in = pmpp_test::g_pipes[0].in;
        in.insert(in.end(), octets.begin(), octets.end());
        InThread([this] { tx_event_flags_set(link_.workerEvents, link_.workerBit, TX_OR); });
    }

    Bytes SentOctets() {
        Bytes out = pmpp_test::g_pipes[0].out;
        pmpp_test::g_pipes[0].out.clear();
        return out;
    }
    std::vector<Received> Sent() { return Frames(SentOctets()); }

    // The frames of one protocol among those sent.
    static std::vector<Received> Of(const std::vector<Received>& frames, uint16_t protocol) {
        std::vector<Received> out;
        for (const Received& r : frames) {
            if (r.protocol == protocol) {
                out.push_back(r);
            }
        }
        return out;
    }

    // LCP opened both ways: the peer's request acknowledged, ours acknowledged by the peer.
    // Returns what the link sent after our request was acknowledged (the challenge with CHAP).
    std::vector<Received> OpenLcp(const Bytes& peerOptions = {}) {
        Feed(PeerRequest(1, peerOptions));
        const auto first = Of(Sent(), kPppLcp);
        EXPECT_GE(first.size(), 2u);
        Bytes ours;
        for (const Received& r : first) {
            if (r.code() == 1) {
                ours = r.info;
            }
        }
        EXPECT_FALSE(ours.empty());
        ours[0] = 2;  // the peer's Ack: our request as it was
        Feed(Frame(kPppLcp, ours));
        EXPECT_EQ(link_.lcpState, kPppOpened);
        return Sent();
    }

    // LCP open and the peer authenticated with the right secret.
    void Authenticate() {
        const auto challenge = Of(OpenLcp(), kPppChap);
        ASSERT_EQ(challenge.size(), 1u);
        const Bytes value(challenge[0].info.begin() + 5,
                          challenge[0].info.begin() + 5 + challenge[0].info[4]);
        const uint8_t id = challenge[0].id();
        Feed(Frame(kPppChap,
                   Packet(2, id, Concat(Concat({16}, Md5(id, kSecret, value)), {'p', 'c'}))));
        ASSERT_EQ(link_.authenticated, 1);
        Sent();
    }

    // IPCP open: the peer asks for address, then acknowledges our request.
    void OpenIpcp(uint32_t peer = 0x0A010102) {
        Feed(Frame(kPppIpcp, Packet(1, 7, Concat({3, 6}, Be32(peer)))));
        const auto ipcp = Of(Sent(), kPppIpcp);
        Bytes ours;
        for (const Received& r : ipcp) {
            if (r.code() == 1) {
                ours = r.info;
            }
        }
        ASSERT_FALSE(ours.empty());
        ours[0] = 2;
        Feed(Frame(kPppIpcp, ours));
        ASSERT_EQ(link_.ipcpState, kPppOpened);
    }

    snmp_agent agent_{};
    PppLink link_{};
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(32768);
};

}  // namespace ppp_test
