// DHCP messages: the client's requests as a server reads them, and which replies the client
// takes, with what it reads from them.

#include "platform/net/dhcp_message.h"

#include <gtest/gtest.h>

#include "platform/net/tests/dhcp_script.h"

namespace dhcp_message_test {
namespace {

using dhcp_test::Bytes;
using dhcp_test::Offer;

// The first octet 0x02 sets the locally administered bit. Typical and the request both carry this
// MAC, and every reply is parsed against it.
constexpr uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
// Every Typical offer carries this transaction id, and ParseDhcpReply is told to expect it. The
// "other transaction" case changes it to 1 to get a refusal.
constexpr uint32_t kXid = 0x12345678;

// Builds an offer that keeps the script's defaults: address 0x0A00020F, mask 0xFFFFFF00, server
// and router 0x0A000202, lease 86400. Only the type, the xid and the MAC are set here. The checks
// in the reply loop expect exactly these defaults.
Offer Typical(uint8_t type = 2) {
    Offer o;
    o.type = type;
    o.xid = kXid;
    std::memcpy(o.mac, kMac, 6);
    return o;
}

TEST(DhcpMessage, RequestsCarryTheirFields) {
    net::DhcpRequestFields f;
    f.type = net::kDhcpRequest;
    f.xid = kXid;
    std::memcpy(f.mac, kMac, 6);
    // ReadRequest reads this back from option 50.
    f.requested = 0x0A00020F;
    f.server = 0x0A000202;
    uint8_t out[net::kDhcpMessageRoom];
    const size_t n = net::BuildDhcpMessage(f, out, sizeof out);
    // 300 octets is the size of a BOOTP message with its 64-octet vendor area.
    ASSERT_GE(n, 300u);
    dhcp_test::Request r;
    ASSERT_TRUE(dhcp_test::ReadRequest(out, n, &r));
    EXPECT_EQ(r.type, net::kDhcpRequest);
    EXPECT_EQ(r.xid, kXid);
    EXPECT_EQ(r.requested, 0x0A00020Fu);
    EXPECT_EQ(0, std::memcmp(r.mac, kMac, 6));
    // Offering only 100 octets of room makes the build return 0 rather than write part of a
    // message.
    EXPECT_EQ(net::BuildDhcpMessage(f, out, 100), 0u) << "no room";
}

TEST(DhcpMessage, RepliesTakenAndRefused) {
    struct Case {
        const char* what;
        Bytes message;
        bool taken;
        uint32_t router;
    };
    // Applies one change to a Typical offer, so each refused case differs from the accepted offer
    // in a single field.
    auto with = [](auto change) {
        Offer o = Typical();
        change(o);
        return dhcp_test::ReplyMessage(o);
    };
    Bytes badCookie = dhcp_test::ReplyMessage(Typical());
    // The magic cookie sits at octets 236-239, so this zeroes its last octet.
    badCookie[239] = 0;
    Bytes noEnd = dhcp_test::ReplyMessage(Typical());
    // ReplyMessage ends with option 255, so this removes the end option.
    noEnd.pop_back();
    Bytes runOn = dhcp_test::ReplyMessage(Typical());
    // The 255 becomes code 51 and the pushed 200 its length, so the option claims 200 value octets
    // where none follow.
    runOn[runOn.size() - 1] = 51;  // an option whose length lies past the end
    runOn.push_back(200);
    Bytes otherMac = with([](Offer& o) { o.mac[5] = 9; });
    const Case cases[] = {
        {"offer", dhcp_test::ReplyMessage(Typical()), true, 0x0A000202},
        {"ack", dhcp_test::ReplyMessage(Typical(5)), true, 0x0A000202},
        {"nak", dhcp_test::ReplyMessage(Typical(6)), true, 0},
        {"other transaction", with([](Offer& o) { o.xid = 1; }), false, 0},
        {"other client", otherMac, false, 0},
        {"bad cookie", badCookie, false, 0},
        {"no end option", noEnd, false, 0},
        {"option past the end", runOn, false, 0},
        {"request type", with([](Offer& o) { o.type = 3; }), false, 0},
        {"address 0", with([](Offer& o) { o.address = 0; }), false, 0},
        {"loopback", with([](Offer& o) { o.address = 0x7F000001; }), false, 0},
        {"multicast", with([](Offer& o) { o.address = 0xE0000001; }), false, 0},
        {"subnet broadcast", with([](Offer& o) { o.address = 0x0A0002FF; }), false, 0},
        {"holed mask", with([](Offer& o) { o.mask = 0xFF00FF00; }), false, 0},
        {"no server", with([](Offer& o) { o.server = 0; }), false, 0},
        {"gateway elsewhere", with([](Offer& o) { o.router = 0xC0A80001; }), true, 0},
        {"runt", Bytes(100, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::DhcpReply r;
        EXPECT_EQ(net::ParseDhcpReply(c.message.data(), c.message.size(), kXid, kMac, &r), c.taken);
        // ReplyMessage leaves options 1, 3 and 51 out of a NAK, so a taken NAK has no lease fields
        // to check.
        if (c.taken && r.type != net::kDhcpNak) {
            EXPECT_EQ(r.address, 0x0A00020Fu);
            EXPECT_EQ(r.mask, 0xFFFFFF00u);
            EXPECT_EQ(r.router, c.router);
            EXPECT_EQ(r.lease, 86400u);
            // The reply has no renewal or rebinding option, so both come from the lease: 86400 / 2
            // = 43200 and 86400 * 7 / 8 = 75600.
            EXPECT_EQ(r.renewal, 43200u);
            EXPECT_EQ(r.rebinding, 75600u);
        }
    }
}

TEST(DhcpMessage, OnlyWholeDatagramsToTheClientPort) {
    const Bytes payload = dhcp_test::ReplyMessage(Typical());
    const Bytes good = dhcp_test::IpPacket(payload, 0x0A000202, 0xFFFFFFFF);
    Bytes fragment = good;
    // Octet 6 holds the IPv4 flags, and 0x20 is More Fragments.
    fragment[6] = 0x20;
    Bytes damaged = good;
    damaged[8] = 1;  // TTL changed, checksum not
    Bytes tcp = good;
    // The protocol becomes 6 (TCP) in place of 17 (UDP).
    tcp[9] = 6;
    struct Case {
        const char* what;
        Bytes packet;
        bool taken;
    };
    const Case cases[] = {
        {"whole", good, true},
        {"to the server port", dhcp_test::IpPacket(payload, 1, 2, 67), false},
        {"fragment", fragment, false},
        {"damaged header", damaged, false},
        {"not UDP", tcp, false},
        {"cut short", Bytes(good.begin(), good.begin() + 40), false},
    };
    for (const Case& c : cases) {
        const uint8_t* p = nullptr;
        size_t n = 0;
        EXPECT_EQ(net::DhcpPayloadOf(c.packet.data(), c.packet.size(), &p, &n), c.taken) << c.what;
        if (c.taken) {
            // The 20-octet IP header and the 8-octet UDP header are stripped, leaving only the
            // BOOTP message.
            EXPECT_EQ(n, payload.size());
        }
    }
}

}  // namespace
}  // namespace dhcp_message_test
