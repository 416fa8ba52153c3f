#include "platform/sim/phy.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace phy_test {
namespace {

using Registers = std::pair<uint16_t, uint16_t>;  // control, advertisement

// The observer hears every change of the control or advertisement register, with both values,
// and nothing else: the writes of a driver forcing 10 Mbit/s half duplex, then negotiating.
TEST(Phy, TheObserverHearsEachChangeOfControlOrAdvertisement) {
    sim::Phy phy;
    std::vector<Registers> heard;
    phy.SetObserver([&heard](uint16_t control, uint16_t advertisement) {
        heard.push_back({control, advertisement});
    });
    struct Step {
        const char* what;
        unsigned reg;
        uint16_t value;
        std::vector<Registers> heard;  // what this write adds
    };
    const Step steps[] = {
        {"reset, already at its values", 0, 0x8000, {}},
        {"control: 10 Mbit/s half duplex", 0, 0x0000, {{0x0000, 0x01E1}}},
        {"the same again", 0, 0x0000, {}},
        {"advertisement: 10 half only", 4, 0x0021, {{0x0000, 0x0021}}},
        {"vendor register", 0x10, 0x0020, {}},
        {"status (read only)", 1, 0xFFFF, {}},
        {"negotiation restarted: the restart bit clears itself", 0, 0x1200, {{0x1000, 0x0021}}},
        {"reset: the values after power-up", 0, 0x8000, {{0x1000, 0x01E1}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        heard.clear();
        EXPECT_TRUE(phy.Write(1, s.reg, s.value));
        EXPECT_EQ(heard, s.heard);
    }
    heard.clear();
    EXPECT_FALSE(phy.Write(2, 0, 0x0000)) << "another MDIO address";
    phy.SetAbsent(true);
    EXPECT_FALSE(phy.Write(1, 0, 0x0000));
    EXPECT_TRUE(heard.empty());
}

// The observer may read the PHY back: it is told outside the PHY's lock.
TEST(Phy, TheObserverMayReadThePhy) {
    sim::Phy phy;
    uint16_t read = 0;
    phy.SetObserver([&](uint16_t, uint16_t) { read = phy.Control(); });
    EXPECT_TRUE(phy.Write(1, 0, 0x2100));
    EXPECT_EQ(read, 0x2100);
}

}  // namespace
}  // namespace phy_test
