// The monitor's address texts parse only in their exact forms, an address set the wire cannot
// reach falls back to slirp's usual network, and the panel's speed and duplex become the link
// mode codes of the EMAC driver.

#include "comm/ethernet/ethernet_network.h"

#include <gtest/gtest.h>

#include "comm/drivers/emac_driver.h"
#include "comm/ethernet/address_text.h"

namespace ethernet_network_test {
namespace {

TEST(NetworkAddresses, DottedQuads) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"10.0.2.15", true, 0x0A00020F},
        {"255.255.255.0", true, 0xFFFFFF00},
        {"0.0.0.0", true, 0},
        {"10.0.2", false, 0},
        {"10.0.2.256", false, 0},
        {"10.0.2.15.", false, 0},
        {"10..2.15", false, 0},
        {"010.0.2.0015", false, 0},
        {"a.b.c.d", false, 0},
        {"", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // The output starts nonzero, so a successful parse must overwrite it.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ParseDottedQuad(c.text, &value), c.ok) << (c.text ? c.text : "null");
        // A failed parse's output is never checked, so what it leaves there is not part of the
        // contract tested.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(NetworkAddresses, MacAddresses) {
    uint8_t mac[6] = {};
    // A group may be one digit ("2" gives 0x02) and upper or lower case.
    EXPECT_TRUE(ParseMacAddress("02:00:5e:10:2:FF", mac));
    EXPECT_EQ(mac[0], 0x02);
    EXPECT_EQ(mac[4], 0x02);
    EXPECT_EQ(mac[5], 0xFF);
    // Five or seven groups, a group above 0xFF, dashes, empty text and empty groups are all
    // refused.
    for (const char* bad : {"02:00:5e:10:20", "02:00:5e:10:20:30:40", "02:00:5e:10:20:300",
                            "02-00-5e-10-20-30", "", "::::::"}) {
        EXPECT_FALSE(ParseMacAddress(bad, mac)) << bad;
    }
}

TEST(NetworkAddresses, UnreachableSettingsFallBackToTheWiresNetwork) {
    struct Case {
        const char *ip, *mask, *gateway;
        uint32_t address, netmask, gw;
    };
    const Case cases[] = {
        {"192.168.7.20", "255.255.255.0", "192.168.7.1", 0xC0A80714, 0xFFFFFF00, 0xC0A80701},
        {"127.0.0.1", "255.0.0.0", nullptr, 0x0A00020F, 0xFFFFFF00, 0x0A000202},
        {"192.168.7.20", "255.255.255.0", "192.168.8.1", 0x0A00020F, 0xFFFFFF00, 0x0A000202},
        {"192.168.7.20", "255.255.255.0", "192.168.7.20", 0x0A00020F, 0xFFFFFF00, 0x0A000202},
        {"bad", "255.255.255.0", "192.168.7.1", 0x0A00020F, 0xFFFFFF00, 0x0A000202},
    };
    for (const Case& c : cases) {
        // Zeroed outputs show that every case writes all three.
        uint32_t a = 0, m = 0, g = 0;
        ChooseNetworkAddresses(c.ip, c.mask, c.gateway, &a, &m, &g);
        EXPECT_EQ(a, c.address) << c.ip;
        EXPECT_EQ(m, c.netmask) << c.ip;
        EXPECT_EQ(g, c.gw) << c.ip;
    }
}

TEST(NetworkAddresses, SpeedAndDuplexGiveTheLinkMode) {
    struct Case {
        uint32_t speed, duplex;
        EthernetLinkMode mode;
    };
    // Duplex 5 is half and 6 is full; any other duplex gives auto for both, whatever the speed.
    const Case cases[] = {
        {0x32000000, 5, {kEthernetSpeed100, kEthernetDuplexHalf}},
        {0x32000000, 6, {kEthernetSpeed100, kEthernetDuplexFull}},
        {0x05000000, 5, {kEthernetSpeed10, kEthernetDuplexHalf}},
        {0x05000000, 6, {kEthernetSpeed10, kEthernetDuplexFull}},
        {0, 6, {kEthernetSpeed10, kEthernetDuplexFull}},  // any other speed is 10 Mbit/s
        {0x32000000, 4, {kEthernetSpeedAuto, kEthernetDuplexAuto}},
        {0x05000000, 0, {kEthernetSpeedAuto, kEthernetDuplexAuto}},
    };
    for (const Case& c : cases) {
        // std::hex sticks, so the duplex prints in hex too.
        EXPECT_EQ(LinkModeOf(c.speed, c.duplex), c.mode) << std::hex << c.speed << " " << c.duplex;
    }
}

}  // namespace
}  // namespace ethernet_network_test
