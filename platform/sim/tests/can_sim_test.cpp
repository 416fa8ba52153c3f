// The board's CAN hardware on its own: the interrupt controller's wire inputs, the SPI port, the
// MCP2510 model driven by SPI instructions, the network and its scripted nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/can_network.h"
#include "platform/sim/can_test_node.h"
#include "platform/sim/mcp2510.h"
#include "platform/sim/spi_port.h"
#include "platform/sim/tests/can_frames.h"
#include "platform/sim/uic.h"

namespace can_sim_test {
namespace {

using sim::CanFrame;
using sim::CanTestNode;
using sim::Mcp2510;

using testing_support::Frame;

TEST(UicWire, PolarityAndTriggerDecideWhenAPinRaisesItsSource) {
    struct Case {
        const char* what;
        uint32_t polarity;
        uint32_t trigger;
        std::vector<bool> levels;    // pin levels driven in turn
        std::vector<bool> raised;    // the status bit after each level
        std::vector<bool> afterAck;  // and after an acknowledgement
    };
    const Case cases[] = {
        {"edge, active low",
         0,
         1,
         {false, false, true, false},
         {true, false, false, true},
         {false, false, false, false}},
        {"edge, active high",
         1,
         1,
         {false, true, true},
         {false, true, false},
         {false, false, false}},
        {"level, active low", 0, 0, {false, false, true}, {true, true, true}, {true, true, false}},
    };
    for (const Case& c : cases) {
        sim::Uic uic;
        uic.DcrWrite(sim::Uic::kPolarity, c.polarity * 0x4);
        uic.DcrWrite(sim::Uic::kTrigger, c.trigger * 0x4);
        uic.SetWire(0x4, c.polarity == 0);  // inactive to start with
        for (size_t i = 0; i < c.levels.size(); ++i) {
            uic.SetWire(0x4, c.levels[i]);
            EXPECT_EQ((uic.Status() & 0x4) != 0, c.raised[i]) << c.what << " step " << i;
            uic.DcrWrite(sim::Uic::kStatus, 0x4);
            EXPECT_EQ((uic.Status() & 0x4) != 0, c.afterAck[i]) << c.what << " ack " << i;
        }
    }
    // A level source stays pending through an acknowledgement while the pin is active.
    sim::Uic uic;
    uic.SetWire(0x4, false);
    uic.DcrWrite(sim::Uic::kStatus, 0x4);
    EXPECT_EQ(uic.Status() & 0x4, 0x4u);
    // Switched to edge, the held pin raises nothing new once acknowledged.
    uic.DcrWrite(sim::Uic::kTrigger, 0x4);
    uic.DcrWrite(sim::Uic::kStatus, 0x4);
    EXPECT_EQ(uic.Status() & 0x4, 0u);
    int asserted = 0;
    uic.SetAssertHook([&] { ++asserted; });
    uic.DcrWrite(sim::Uic::kEnable, 0x4);
    uic.SetWire(0x4, true);
    uic.SetWire(0x4, false);
    EXPECT_EQ(asserted, 1) << "a new falling edge interrupts once";
}

// Drives SPI instructions on the port as the board's software does.
class SpiBus {
public:
    explicit SpiBus(sim::SpiPort& port) : port_(port) {}
    uint8_t Byte(uint8_t out) {
        port_.Write(0, 2, out);
        port_.Write(0, 2, uint32_t(out) | sim::SpiPort::kStart);
        return uint8_t(port_.Read(2, 2));
    }
    void End() { port_.Write(0, 2, sim::SpiPort::kDeselect); }
    uint8_t Read(uint8_t reg) {
        Byte(0x03);
        Byte(reg);
        const uint8_t value = Byte(0xFF);
        End();
        return value;
    }
    void Write(uint8_t reg, uint8_t value) {
        Byte(0x02);
        Byte(reg);
        Byte(value);
        End();
    }
    void Modify(uint8_t reg, uint8_t mask, uint8_t value) {
        Byte(0x05);
        Byte(reg);
        Byte(mask);
        Byte(value);
        End();
    }
    void Reset() {
        Byte(0xC0);
        End();
    }
    uint8_t Status() {
        Byte(0xA0);
        const uint8_t value = Byte(0xFF);
        End();
        return value;
    }

private:
    sim::SpiPort& port_;
};

class Mcp2510Model : public ::testing::Test {
protected:
    Mcp2510Model() : chip_(&uic_, 0x4), spi_(port_) {
        port_.Connect(0, &chip_);
        port_.Write(0, 2, sim::SpiPort::kDeselect);
        network_.Attach(&chip_);
    }
    // Normal mode, masks open, rollover, receive interrupts on.
    void Start() {
        spi_.Write(Mcp2510::kCanctrl, 0x00);
        spi_.Write(Mcp2510::kCaninte, 0x03);
        spi_.Write(Mcp2510::kRxb0ctrl, 0x04);
        ASSERT_EQ(chip_.Mode(), Mcp2510::kModeNormal);
    }
    void Load(uint8_t control, uint32_t id, uint8_t length) {
        spi_.Write(control + 1, uint8_t(id >> 21));
        spi_.Write(control + 2, uint8_t(((id >> 18) & 7) << 5 | 0x08 | ((id >> 16) & 3)));
        spi_.Write(control + 3, uint8_t(id >> 8));
        spi_.Write(control + 4, uint8_t(id));
        spi_.Write(control + 5, length);
        spi_.Modify(control, 0x08, 0x08);
    }

    sim::Uic uic_;
    sim::SpiPort port_;
    Mcp2510 chip_;
    SpiBus spi_;
    sim::CanNetwork network_{"test"};
};

TEST_F(Mcp2510Model, ConfigurationRegistersTakeWritesOnlyInConfigurationMode) {
    EXPECT_EQ(chip_.Mode(), Mcp2510::kModeConfig) << "power-up";
    spi_.Write(Mcp2510::kCnf1, 0x09);
    Start();
    spi_.Write(Mcp2510::kCnf1, 0x13);
    spi_.Write(0x20, 0xAA);
    EXPECT_EQ(spi_.Read(Mcp2510::kCnf1), 0x09);
    EXPECT_EQ(spi_.Read(0x20), 0x00);
    EXPECT_EQ(spi_.Read(0x3E), Mcp2510::kModeNormal) << "CANSTAT at every xE";
    // A mode change reaches CANSTAT after the delay; frozen, never.
    chip_.SetModeDelay(2);
    spi_.Write(Mcp2510::kCanctrl, 0x80);
    EXPECT_EQ(spi_.Read(Mcp2510::kCanstat) & 0xE0, Mcp2510::kModeNormal);
    EXPECT_EQ(spi_.Read(Mcp2510::kCanstat) & 0xE0, Mcp2510::kModeNormal);
    EXPECT_EQ(spi_.Read(Mcp2510::kCanstat) & 0xE0, Mcp2510::kModeConfig);
    chip_.SetModeDelay(0);
    chip_.FreezeMode(true);
    spi_.Write(Mcp2510::kCanctrl, 0x00);
    spi_.Reset();
    EXPECT_EQ(spi_.Read(Mcp2510::kCanstat) & 0xE0, Mcp2510::kModeConfig);
    chip_.FreezeMode(false);
    spi_.Reset();
    EXPECT_EQ(chip_.Resets(), 2u);
    EXPECT_EQ(spi_.Read(Mcp2510::kCnf1), 0x00) << "a reset clears the registers";
}

// The bit rate follows CNF1-3 and reaches the network when the controller leaves
// configuration mode: the controller's timing rows at a 16 MHz oscillator.
// What an SPI access sets off, the INT pin's change told to the interrupt controller (whose
// handler then runs) and a transmission's request for the network's ticks (a kernel call),
// comes once the port's access has ended: the handler finds the transfer done.
TEST_F(Mcp2510Model, AnAccessRaisesTheLineAndAsksForTicksOnceItHasEnded) {
    Start();
    std::vector<std::string> seen;
    auto done = [this] { return (port_.Read(2, 2) & sim::SpiPort::kDone) != 0; };
    uic_.DcrWrite(sim::Uic::kEnable, 0x4);
    uic_.SetAssertHook([&] { seen.push_back(done() ? "line, done" : "line, mid-transfer"); });
    network_.SetClockRequest(
        [&] { seen.push_back(done() ? "ticks, done" : "ticks, mid-transfer"); });
    spi_.Write(Mcp2510::kCanintf, 0x01);
    Load(Mcp2510::kTxb0ctrl, 0x42000, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"line, done", "ticks, done"}));
    EXPECT_TRUE(chip_.IntLow());
    EXPECT_EQ(network_.InFlight(), 1u) << "the transmission started as the access ended";
    uic_.SetAssertHook(nullptr);
}

TEST_F(Mcp2510Model, TheBitTimingSetsTheNetworksRate) {
    const struct {
        uint8_t cnf1, cnf2, cnf3;
        uint32_t rate;
    } cases[] = {
        {0x09, 0x90, 0x02, 100000},  // the index the system uses: 8 quanta, prescaler 10
        {0x09, 0xA0, 0x02, 80000},   // 10 quanta
        {0x01, 0x90, 0x02, 500000},  {0x13, 0x90, 0x02, 50000},
        {0x00, 0x00, 0x00, 1600000},  // phase 2 of max(phase 1, 2) without BTLMODE: 5 quanta
    };
    for (const auto& c : cases) {
        spi_.Write(Mcp2510::kCanctrl, 0x80);
        ASSERT_EQ(chip_.Mode(), Mcp2510::kModeConfig);
        spi_.Write(Mcp2510::kCnf1, c.cnf1);
        spi_.Write(Mcp2510::kCnf2, c.cnf2);
        spi_.Write(Mcp2510::kCnf3, c.cnf3);
        EXPECT_EQ(chip_.BitRate(), c.rate);
        Start();
        EXPECT_EQ(network_.BitRate(), c.rate) << "taken on leaving configuration mode";
    }
}

TEST_F(Mcp2510Model, ReceivesIntoTheBuffersWithRolloverThenOverflows) {
    Start();
    CanTestNode peer;
    network_.Attach(&peer);
    for (uint32_t id : {0x42180u, 0x42181u, 0x42182u}) {
        peer.Send(Frame(id, {1, 2}));
    }
    network_.Tick();
    EXPECT_EQ(peer.Acknowledged(), 3u) << "every frame is acknowledged";
    EXPECT_EQ(spi_.Status() & 0x03, 0x03);
    EXPECT_EQ(spi_.Read(0x64), 0x80);
    EXPECT_EQ(spi_.Read(0x74), 0x81) << "the second rolled over into RXB1";
    EXPECT_EQ(spi_.Read(Mcp2510::kEflg) & 0xC0, Mcp2510::kRx1ovr);
    EXPECT_TRUE(chip_.IntLow());
    EXPECT_EQ(uic_.Status() & 0x4, 0x4u) << "INT fell";
    spi_.Modify(Mcp2510::kCanintf, 0x03, 0x00);
    EXPECT_FALSE(chip_.IntLow());
    // Listen-only: taken, not acknowledged; configuration mode: off the bus.
    spi_.Write(Mcp2510::kCanctrl, 0x60);
    peer.Send(Frame(0x42183, {3}));
    network_.Tick();
    EXPECT_EQ(peer.Unacknowledged(), 1u);
    EXPECT_EQ(spi_.Read(0x64), 0x83);
    spi_.Write(Mcp2510::kCanctrl, 0x80);
    spi_.Modify(Mcp2510::kCanintf, 0x03, 0x00);
    peer.Send(Frame(0x42184, {4}));
    network_.Tick();
    EXPECT_EQ(peer.Unacknowledged(), 2u);
    EXPECT_EQ(spi_.Status() & 0x03, 0);
}

TEST_F(Mcp2510Model, UnacknowledgedTransmitsClimbToErrorPassiveThenBusOff) {
    Start();
    Load(Mcp2510::kTxb0ctrl, 0x42100, 1);
    int ticks = 0;
    while ((spi_.Read(Mcp2510::kEflg) & Mcp2510::kTxep) == 0 && ticks < 100) {
        network_.Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 16) << "TEC + 8 a try";
    EXPECT_NE(spi_.Read(Mcp2510::kTxb0ctrl) & 0x18, 0) << "TXREQ and TXERR stay";
    while ((spi_.Read(Mcp2510::kEflg) & Mcp2510::kTxbo) == 0 && ticks < 100) {
        network_.Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 32);
    // A node arrives; after the bus-off recovery the frame goes out.
    CanTestNode node;
    network_.Attach(&node);
    for (int i = 0; i < 5; ++i) {
        network_.Tick();
    }
    EXPECT_EQ(node.Heard().size(), 1u);
    EXPECT_EQ(spi_.Read(Mcp2510::kTxb0ctrl) & 0x08, 0);
    EXPECT_EQ(spi_.Status() & 0x08, 0x08) << "TX0IF";
    EXPECT_EQ(spi_.Read(Mcp2510::kEflg) & 0x3F, 0);
    // Transmits that never end: TXREQ stays, nothing goes out.
    chip_.HangTransmits(true);
    Load(Mcp2510::kTxb1ctrl, 0x42101, 1);
    network_.Tick();
    network_.Tick();
    EXPECT_EQ(node.Heard().size(), 1u);
    EXPECT_EQ(spi_.Status() & 0x10, 0x10);
}

TEST(SpiPortModel, FaultsAndTheSharedStatusRegister) {
    sim::SpiPort port;
    class Echo : public sim::SpiDevice {
    public:
        void Select() override {}
        uint8_t Exchange(uint8_t mosi) override { return uint8_t(mosi + 1); }
        void Deselect() override {}
    } echo;
    port.Connect(0, &echo);
    auto transfer = [&](uint16_t control) {
        port.Write(0, 2, control);
        port.Write(0, 2, control | sim::SpiPort::kStart);
        return uint16_t(port.Read(2, 2));
    };
    EXPECT_EQ(transfer(0x041), 0x100 | 0x42);
    EXPECT_EQ(transfer(0x400), 0x100 | 0x00) << "receive direction sends 0xFF";
    EXPECT_EQ(transfer(0x141), 0x1FF) << "device 1: nothing answers";
    port.FailDone(2);
    EXPECT_EQ(transfer(0x041), 0x42);
    EXPECT_EQ(transfer(0x041), 0x42);
    EXPECT_EQ(transfer(0x041), 0x142);
    port.StickMiso(true);
    EXPECT_EQ(transfer(0x041), 0x1FF);
    port.Write(0, 2, sim::SpiPort::kPortReset);
    EXPECT_EQ(port.PortResets(), 1u);
    EXPECT_EQ(port.Transfers(), 7u);
}

// The board ticks the network only while something waits: the network asks for its clock when a
// frame is sent or a node starts to need ticks, and Tick says when nothing waits any more. Its
// time follows the kernel's ticks, also across the ones it did not tick.
TEST(CanNetworkClock, AskedForWhileSomethingWaitsAndFollowingItsTimeSource) {
    sim::CanNetwork network("sensor");
    int asked = 0;
    uint64_t kernelTicks = 100;
    network.SetClockRequest([&] { ++asked; });
    network.SetTimeSource([&] { return kernelTicks; });
    CanTestNode asker;
    CanTestNode device;
    device.AddRule({0x42100, 0x00, 0x42180, {0x40, 7}});
    device.SetFault(CanTestNode::Fault::kLate, 3);
    network.Attach(&asker);
    network.Attach(&device);
    EXPECT_FALSE(network.Busy());
    asker.Send(Frame(0x42100, {0x00}));
    EXPECT_EQ(asked, 1);
    int ticks = 0;
    for (; ticks < 20 && network.Tick(); ++ticks) {
        ++kernelTicks;
    }
    EXPECT_LT(ticks, 20) << "stops once the late answer has arrived";
    EXPECT_EQ(asker.Heard().size(), 1u);
    EXPECT_FALSE(network.Busy());
    EXPECT_EQ(asked, 1) << "asked once while it ran";
    kernelTicks += 500;  // the board's ticks go on without the network's
    asker.Send(Frame(0x42100, {0x00}));
    EXPECT_EQ(asked, 2) << "asked again once it had stopped";
    EXPECT_EQ(network.Now(), kernelTicks) << "its time caught up with the kernel's";
}

// A paced network carries what its rate allows a tick and keeps the rest in order; an idle bus
// saves up no more than a tick's worth. Unpaced, every frame due arrives at once.
TEST(CanNetworkPacing, FramesMoveAtTheBusRate) {
    for (const uint32_t rate : {100000u, 0u}) {
        SCOPED_TRACE(rate);
        sim::CanNetwork network("sensor");
        network.SetBitRate(rate);
        CanTestNode flooder;
        CanTestNode listener;
        network.Attach(&flooder);
        network.Attach(&listener);
        const CanFrame frame = Frame(0x42100, {0, 1, 2, 3, 4, 5, 6, 7});
        ASSERT_EQ(sim::CanNetwork::FrameBits(frame), 131u);
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(flooder.Send(Frame(0x42100, {uint8_t(i), 1, 2, 3, 4, 5, 6, 7})));
        }
        EXPECT_EQ(network.Room(), rate == 0 ? sim::CanNetwork::kMaxInFlight - 200 : 0u)
            << "a gateway waits while the bus is this far behind";
        std::vector<size_t> heard;  // after each tick
        for (bool more = true; more;) {
            more = network.Tick();
            heard.push_back(listener.Heard().size());
        }
        ASSERT_EQ(listener.Heard().size(), 200u);
        for (size_t i = 0; i < 200; ++i) {
            ASSERT_EQ(listener.Heard()[i].data[0], uint8_t(i)) << "in order";
        }
        if (rate == 0) {
            EXPECT_EQ(heard.front(), 200u);
            continue;
        }
        // 1000 bits a tick: seven or eight 131-bit frames.
        EXPECT_LE(heard.front(), 8u);
        for (size_t t = 1; t < heard.size(); ++t) {
            EXPECT_LE(heard[t] - heard[t - 1], 8u) << "tick " << t;
        }
        EXPECT_GE(heard.size(), 200u / 8);
        EXPECT_LE(heard.size(), 200u / 7 + 2);
        // Idle for a long while, then a burst: still no more than a tick and a frame's worth.
        for (int i = 0; i < 50; ++i) {
            network.Tick();
        }
        for (int i = 0; i < 20; ++i) {
            flooder.Send(frame);
        }
        network.Tick();
        EXPECT_LE(listener.Heard().size() - 200, 8u);
    }
}

TEST(CanNetworkNodes, ScriptedNodesAndTheirFaults) {
    struct Case {
        const char* what;
        CanTestNode::Fault fault;
        uint32_t parameter;
        bool acknowledged;
        std::vector<uint32_t> replyIds;  // frames the asker hears, in order
        uint64_t firstReplyTick;
        uint8_t replyDlc;
    };
    const Case cases[] = {
        {"answers", CanTestNode::Fault::kNone, 0, true, {0x42180}, 3, 2},
        {"silent but acking", CanTestNode::Fault::kSilent, 0, true, {}, 0, 0},
        {"unplugged", CanTestNode::Fault::kUnplugged, 0, false, {}, 0, 0},
        {"late", CanTestNode::Fault::kLate, 5, true, {0x42180}, 7, 2},
        {"wrong reply id", CanTestNode::Fault::kWrongReplyId, 0x42190, true, {0x42190}, 3, 2},
        {"long DLC", CanTestNode::Fault::kLongDlc, 15, true, {0x42180}, 3, 15},
        {"duplicates", CanTestNode::Fault::kDuplicates, 3, true, {0x42180, 0x42180, 0x42180}, 3, 2},
    };
    for (const Case& c : cases) {
        sim::CanNetwork network("sensor");
        CanTestNode asker;
        CanTestNode device;
        device.AddRule({0x42100, 0x00, 0x42180, {0x40, 7}});
        device.SetFault(c.fault, c.parameter);
        network.Attach(&asker);
        network.Attach(&device);
        asker.Send(Frame(0x42100, {0x00}));
        for (int i = 0; i < 12; ++i) {
            network.Tick();
        }
        EXPECT_EQ(asker.Acknowledged(), c.acknowledged ? 1u : 0u) << c.what;
        std::vector<uint32_t> ids;
        for (const CanFrame& frame : asker.Heard()) {
            ids.push_back(frame.id);
        }
        EXPECT_EQ(ids, c.replyIds) << c.what;
        if (!ids.empty()) {
            EXPECT_EQ(asker.HeardTicks()[0], c.firstReplyTick) << c.what;
            EXPECT_EQ(asker.Heard()[0].dlc, c.replyDlc) << c.what;
            EXPECT_EQ(asker.Heard()[0].Length(), std::min<uint8_t>(c.replyDlc, 8)) << c.what;
        }
    }
    // Babbling: frames every tick whatever it hears; the network bounds what is in flight.
    sim::CanNetwork network("sensor", 3);
    CanTestNode babbler;
    babbler.AddRule({0, CanTestNode::kAnyCode, 0x42000, {1}});
    babbler.SetFault(CanTestNode::Fault::kBabbling, 5000);
    network.Attach(&babbler);
    network.Tick();
    EXPECT_EQ(network.InFlight(), sim::CanNetwork::kMaxInFlight);
    for (int i = 0; i < 3; ++i) {
        network.Tick();
    }
    EXPECT_EQ(network.Unacknowledged(), sim::CanNetwork::kMaxInFlight) << "no one acknowledges";
}

}  // namespace
}  // namespace can_sim_test
