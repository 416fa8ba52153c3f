// The board controller's driver over the MCP2510 model and a simulated sensor network: frame
// images, chip set-up, transmit buffers, receive service in the interrupt, recovery, faults.
#include "peripherals/can_q2_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "peripherals/can_detect.h"
#include "peripherals/can_device.h"
#include "peripherals/tests/can_board_fixture.h"

namespace can_q2_driver_test {
namespace {

namespace {

using sim::CanFrame;
using sim::CanTestNode;
using testing_support::Captured;

// The DLC defaults to the data size. An explicit DLC, such as 15, is kept in the frame, while at
// most eight data bytes are copied.
CanFrame Frame(uint32_t id, std::vector<uint8_t> data, uint8_t dlc = 0xFF) {
    CanFrame frame;
    frame.id = id;
    frame.dlc = dlc == 0xFF ? uint8_t(data.size()) : dlc;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 8), frame.data);
    return frame;
}

// A device of the sensor bus answering at 0x42100 + 128.
class Device : public can_device {
public:
    // The sensor bus name is set here; a test can change busName or the range fields before it
    // registers the device.
    explicit Device(uint32_t id, const char* name = "device") {
        deviceName = name;
        busName = kSensorBusName;
        ownId = id;
    }
};

class CanQ2DriverTest : public testing_support::CanBoardTest {
protected:
    // A node that sends frames when told to.
    CanTestNode& Peer() {
        // The peer is created on first use and attached to the network only once.
        if (!peer_) {
            peer_ = std::make_unique<CanTestNode>();
            Network().Attach(peer_.get());
        }
        return *peer_;
    }
    // Puts frames on the network from the peer and lets them arrive.
    void Arrive(const std::vector<CanFrame>& frames, ULONG ticks = 3) {
        for (const CanFrame& frame : frames) {
            Peer().Send(frame);
        }
        Advance(ticks);
    }
    std::vector<uint32_t> Drain(can_device& device) {
        std::vector<uint32_t> ids;
        can_packet packet;
        while (device.PopReceived(&packet)) {
            ids.push_back(packet.identifier);
        }
        return ids;
    }

    std::unique_ptr<CanTestNode> peer_;
};

// The chip is checked after both buses open. The eight mask registers from 0x20 are zero, so every
// identifier passes the filters. External interrupt line bit 0x4 is set to edge-triggered, with
// its polarity bit clear, and enabled.
TEST_F(CanQ2DriverTest, InitSetsBitTimingMasksFiltersAndEdgeTriggeredInterrupt) {
    OpenBuses();
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kCnf1), 0x09);
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kCnf2), 0x90);
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kCnf3), 0x02);
    EXPECT_EQ(Chip().Mode(), sim::Mcp2510::kModeNormal);
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kCaninte), 0x03);
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kRxb0ctrl) & 0x64, 0x04);
    for (uint8_t reg = 0x20; reg <= 0x27; ++reg) {
        EXPECT_EQ(Chip().Register(reg), 0x00) << int(reg);
    }
    for (uint8_t reg : {0x08, 0x0B, 0x10, 0x1B}) {
        EXPECT_EQ(Chip().Register(reg), 0xFF) << int(reg);
    }
    for (uint8_t reg : {0x00, 0x04}) {
        EXPECT_EQ(Chip().Register(reg), 0x00) << "RXF0/RXF1 untouched";
    }
    EXPECT_EQ(uic_.DcrRead(sim::Uic::kTrigger) & 0x4, 0x4u);
    EXPECT_EQ(uic_.DcrRead(sim::Uic::kPolarity) & 0x4, 0x0u);
    EXPECT_EQ(uic_.Enable() & 0x4, 0x4u);
    // Each of the two buses over the driver reset the chip once.
    EXPECT_EQ(Chip().Resets(), 2u) << "both buses over the driver initialise it";
    EXPECT_TRUE(CCANQ2Driver::Initialised());
    // Index 9 leaves the timing alone.
    RunInThread([] { g_CanQ2Driver.Chip().SetBitTiming(9); });
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kCnf1), 0x09);
}

// Transmits hang, so the frame stays in TXB0 and its image can be read from 0x31. For 0x42100 the
// standard part is 0x42100 >> 18 = 1, giving SIDH 00 and SIDL 0x20 | 0x08 (extended) = 0x28. Then
// EID8 is 0x21, EID0 is 00, and DLC is 08.
TEST_F(CanQ2DriverTest, TransmitImagesAndReceivedIdentifiers) {
    OpenBuses();
    // The frame image as loaded into the transmit buffer (the chip holds it: transmits hang).
    Chip().HangTransmits(true);
    ASSERT_TRUE(Send(0x42100, {1, 2, 3, 4, 5, 6, 7, 8}));
    const uint8_t expected[] = {0x00, 0x28, 0x21, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(Chip().Register(uint8_t(0x31 + i)), expected[i]) << i;
    }
    Chip().HangTransmits(false);

    struct Case {
        uint32_t id;
        bool extended;
        bool remote;
        uint8_t dlc;
        uint32_t wantId;
        uint8_t wantFlags;
        uint8_t wantLength;
    };
    const Case cases[] = {
        {0x42180, true, false, 8, 0x42180, 0, 8},
        {0x42180, true, true, 0, 0x42180, 1, 0},
        {0x5AFFF, true, false, 15, 0x5AFFF, 0, 8},  // a DLC above 8 takes the 8 bytes
        {0x7FF, false, false, 2, 0x7FF, 0, 2},      // standard frame: no sensor identifier
    };
    // With reply offset 0 and the full identifier range, the device takes whatever the sensor bus
    // passes. That leaves the bus filter as the only check: the standard frame 0x7FF never
    // arrives.
    Device device(0);
    device.rangeLow = 0;
    device.rangeHigh = 0x1FFFFFFF;
    device.replyOffset = 0;
    ASSERT_TRUE(g_CanCore.RegisterDevice(&device));
    for (const Case& c : cases) {
        CanFrame frame = Frame(c.id, {9, 8, 7, 6, 5, 4, 3, 2}, c.dlc);
        frame.extended = c.extended;
        frame.remote = c.remote;
        Arrive({frame});
        can_packet packet;
        const bool sensorRange = c.wantId >= 0x42000 && c.wantId < 0x5B000;
        ASSERT_EQ(device.PopReceived(&packet), sensorRange) << std::hex << c.id;
        if (sensorRange) {
            EXPECT_EQ(packet.identifier, c.wantId);
            EXPECT_EQ(packet.flags, c.wantFlags);
            EXPECT_EQ(packet.length, c.wantLength);
        }
    }
    // The buffer image of a received 0x42180: SIDH 00, SIDL 28, EID8 21, EID0 80.
    Arrive({Frame(0x42180, {0x40})});
    const uint8_t image[] = {0x00, 0x28, 0x21, 0x80};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Chip().Register(uint8_t(0x61 + i)), image[i]) << i;
    }
    // g_CanCore outlives the test, so the device on the stack must be unregistered.
    g_CanCore.UnregisterDevice(&device);
}

// With transmits hung, the three frames fill TXB0, TXB1 and TXB2 in order, and each control
// register keeps its request bit 0x08. TXB2's EID0 at 0x54 is 0x02, the low byte of 0x42102.
TEST_F(CanQ2DriverTest, BusyTransmitBuffersFillInOrderThenFramesAreLost) {
    OpenBuses();
    Chip().HangTransmits(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Send(0x42100 + i, {uint8_t(i)}));
    }
    for (uint8_t control : {0x30, 0x40, 0x50}) {
        EXPECT_NE(Chip().Register(control) & 0x08, 0) << int(control);
    }
    EXPECT_EQ(Chip().Register(0x52), 0x28) << "the third frame went to TXB2";
    EXPECT_EQ(Chip().Register(0x54), 0x02);
    const uint32_t errors = g_CanQ2Driver.errors;
    // A fourth frame finds no free buffer. The write reports success, counts an error, and is
    // still counted in framesWritten.
    EXPECT_TRUE(Send(0x42200, {1})) << "the write still succeeds";
    EXPECT_EQ(g_CanQ2Driver.errors, errors + 1) << "the lost frame is counted";
    EXPECT_EQ(g_CanQ2Driver.framesWritten, 4u);
    // Refused before the driver's mutex: no data, no length.
    RunInThread([] {
        uint8_t data[8] = {};
        EXPECT_FALSE(g_CanQ2Driver.WritePacket(0x42100, 0, 0, data, 0));
        EXPECT_FALSE(g_CanQ2Driver.WritePacket(0x42100, 0, 1, nullptr, 0));
    });
    EXPECT_EQ(g_CanQ2Driver.framesWritten, 4u);
}

// The sensor device takes its reply 0x42180 and not its own request 0x42100. The controller device
// takes 0x5B080 and not 0x5B07F. Each bus passes two of the four frames, and the driver counts all
// four.
TEST_F(CanQ2DriverTest, ADeviceTakesItsRepliesAndTheBusesFilterByRange) {
    OpenBuses();
    Device sensor(0x42100, "sensor");
    Device controller(0x5B000, "controller");
    controller.busName = kControllerBusName;
    ASSERT_TRUE(g_CanCore.RegisterDevice(&sensor));
    ASSERT_TRUE(g_CanCore.RegisterDevice(&controller));
    Arrive({Frame(0x42180, {0x40, 1}), Frame(0x42100, {0x00}), Frame(0x5B080, {0x40}),
            Frame(0x5B000 + 0x7F, {1})});
    EXPECT_EQ(Drain(sensor), (std::vector<uint32_t>{0x42180}));
    EXPECT_EQ(Drain(controller), (std::vector<uint32_t>{0x5B080}));
    EXPECT_EQ(g_SensorBus.framesReceived, 2u);
    EXPECT_EQ(g_ControllerBus.framesReceived, 2u);
    EXPECT_EQ(g_CanQ2Driver.framesReceived, 4u);
    g_CanCore.UnregisterDevice(&sensor);
    g_CanCore.UnregisterDevice(&controller);
}

// Both receive buffers full when the interrupt comes: with an edge-triggered INT one read per
// interrupt would leave the pin low for good.
TEST_F(CanQ2DriverTest, BothBuffersFullDoNotStallReception) {
    OpenBuses();
    Device sensor(0x42100);
    sensor.rangeLow = 0x42100;
    sensor.rangeHigh = 0x42200;
    ASSERT_TRUE(g_CanCore.RegisterDevice(&sensor));
    // Both buffers fill while the line is masked; one interrupt follows.
    uic_.DcrWrite(sim::Uic::kEnable, uic_.Enable() & ~0x4u);
    Arrive({Frame(0x42180, {1}), Frame(0x42181, {2})}, 3);
    EXPECT_TRUE(Chip().IntLow());
    // Unmasking gives one interrupt. The driver must empty both buffers in it, or the pin never
    // rises for the next edge.
    uic_.DcrWrite(sim::Uic::kEnable, uic_.Enable() | 0x4u);
    Advance(1);
    EXPECT_EQ(Drain(sensor), (std::vector<uint32_t>{0x42180, 0x42181}));
    EXPECT_FALSE(Chip().IntLow());
    Arrive({Frame(0x42182, {3})});
    EXPECT_EQ(Drain(sensor), (std::vector<uint32_t>{0x42182}));
    EXPECT_EQ(Chip().Overflows(), 0u);
    // The empty read that follows the last frame is not counted as a receive failure.
    EXPECT_EQ(g_CanQ2Driver.Chip().Failures(), 0u) << "an empty read after a frame is no failure";
    g_CanCore.UnregisterDevice(&sensor);
}

TEST_F(CanQ2DriverTest, RepeatedReceiveFailuresReinitialiseWithTheSameSettings) {
    OpenBuses();
    // One kind of failure per interrupt: a spurious INT finds nothing pending; an overflow of
    // RXB0 (no rollover, RXB1 takes standard frames only) drops its frame and reads none.
    auto spurious = [this] {
        Chip().PulseSpuriousInterrupt();
        Advance(1);
    };
    auto overflow = [this] {
        const uint32_t enable = uic_.Enable();
        uic_.DcrWrite(sim::Uic::kEnable, enable & ~0x4u);
        Arrive({Frame(0x42180, {1}), Frame(0x42181, {2})}, 3);
        uic_.DcrWrite(sim::Uic::kEnable, enable);
        Advance(1);
    };
    struct Case {
        const char* what;
        std::function<void()> failure;
        int reinitialisedAt;
    };
    const Case cases[] = {{"empty interrupts", spurious, 5}, {"overflows", overflow, 7}};
    for (const Case& c : cases) {
        // The chip is set up again with id mode 1, timing 6 and interrupt setting 1. RXB0 rollover
        // is then turned off by hand so that overflows can happen.
        RunInThread([] {
            g_CanQ2Driver.Chip().Init(1, 6, 1);
            g_CanQ2Driver.Chip().WriteRegister(CMCP2510::kRxb0ctrl, 0x00);
            g_CanQ2Driver.Chip().WriteRegister(CMCP2510::kRxb1ctrl, 0x20);
        });
        // One good frame brings the failure count back to 0 before each case starts counting.
        Arrive({Frame(0x42180, {0})});  // a frame read clears the count
        ASSERT_EQ(g_CanQ2Driver.Chip().Failures(), 0) << c.what;
        const uint32_t resets = Chip().Resets();
        int failures = 0;
        // Failures are caused one at a time until the chip reset count changes, with 10 tries at
        // most. The count at that point is the threshold being checked.
        while (Chip().Resets() == resets && failures < 10) {
            c.failure();
            ++failures;
        }
        EXPECT_EQ(failures, c.reinitialisedAt) << c.what;
        EXPECT_EQ(Chip().Register(sim::Mcp2510::kCnf1), 0x09) << c.what;
        EXPECT_EQ(Chip().Mode(), sim::Mcp2510::kModeNormal) << c.what;
        // The reinitialisation restores the rollover bit 0x04 that was cleared by hand, and it
        // keeps the id mode, timing and interrupt setting from the last Init.
        EXPECT_EQ(Chip().Register(sim::Mcp2510::kRxb0ctrl) & 0x04, 0x04) << c.what;
        EXPECT_EQ(uic_.Enable() & 0x4, 0x4u) << c.what << ": the line is enabled again";
        EXPECT_EQ(g_CanQ2Driver.Chip().IdMode(), 1);
        EXPECT_EQ(g_CanQ2Driver.Chip().TimingIndex(), 6);
        EXPECT_EQ(g_CanQ2Driver.Chip().InterruptSetting(), 1u);
    }
}

// Trace output is captured to see whether the driver reports bus-off.
TEST_F(CanQ2DriverTest, AloneOnTheBusTheControllerGoesErrorPassiveAndRecoversWithANode) {
    OpenBuses();
    DebugSetTraceLevel(1);
    Captured().clear();
    ASSERT_TRUE(Send(0x42100, {0x00}));
    Advance(20);  // 16 unacknowledged tries: TEC 128
    EXPECT_NE(Chip().Register(sim::Mcp2510::kEflg) & sim::Mcp2510::kTxep, 0);
    EXPECT_EQ(Captured().find("bus off"), std::string::npos);
    // The next write finds the chip in an error state and prints the bus-off reinitialisation.
    ASSERT_TRUE(Send(0x42100, {0x00}));
    EXPECT_NE(Captured().find("reinitializing MCP2510 due to bus off state\n"), std::string::npos);
    // A node comes back: the next frame is acknowledged and the chip stays error-active.
    CanTestNode node;
    Network().Attach(&node);
    ASSERT_TRUE(Send(0x42100, {0x00, 1}));
    Advance(3);
    ASSERT_FALSE(node.Heard().empty());
    EXPECT_EQ(node.Heard().back().data[1], 1);
    // Once a node acknowledges, the error-passive and bus-off flags under 0x38 are clear. The
    // frame left pending goes out too, so two are sent.
    EXPECT_EQ(Chip().Register(sim::Mcp2510::kEflg) & 0x38, 0);
    EXPECT_EQ(Chip().FramesSent(), 2u) << "the frame left pending, then the new one";
}

// One SPI transfer never reports done. The driver prints, resets the port once, and goes on as
// though the transfer had completed.
TEST_F(CanQ2DriverTest, HardwareFaults) {
    // The SPI port never reports a finished transfer.
    Port().FailDone(1);
    OpenBuses();
    EXPECT_NE(Captured().find("SPI Write Error\n"), std::string::npos);
    EXPECT_EQ(Port().PortResets(), 1u);
    EXPECT_EQ(Chip().Mode(), sim::Mcp2510::kModeNormal) << "the transfer counted as done";

    // The chip never reaches configuration mode: Init fails and leaves the line disabled.
    Captured().clear();
    // A frozen mode makes Init fail. The line stays disabled, and the reset is still counted on
    // the bus.
    Chip().FreezeMode(true);
    RunInThread([] { g_SensorBus.Reset(); });
    EXPECT_NE(Captured().find("failed to reach configuration mode\n"), std::string::npos);
    EXPECT_EQ(uic_.Enable() & 0x4, 0u);
    EXPECT_EQ(g_SensorBus.resets, 1u);
    Chip().FreezeMode(false);

    // MISO stuck high: every register reads 0xFF, so the chip looks bus-off at every write.
    RunInThread([] { g_SensorBus.Reset(); });
    DebugSetTraceLevel(1);
    Captured().clear();
    // With every register reading 0xFF the status looks like bus-off. The write tries a
    // reinitialisation, which then cannot reach configuration mode.
    Port().StickMiso(true);
    Send(0x42100, {1});
    EXPECT_NE(Captured().find("reinitializing MCP2510"), std::string::npos);
    EXPECT_NE(Captured().find("failed to reach configuration mode"), std::string::npos);
}

// With the EPLD flag cleared, opening, writing and interrupt service make no SPI transfers at all.
TEST_F(CanQ2DriverTest, NothingTouchesTheChipWhileTheEpldIsNotProgrammed) {
    g_EpldReady = 0;
    DebugSetTraceLevel(1);
    OpenBuses();
    EXPECT_EQ(Port().Transfers(), 0u);
    EXPECT_NE(Captured().find("CCANQ2Driver::Initialize: epld not programmed\n"),
              std::string::npos);
    Captured().clear();
    EXPECT_TRUE(Send(0x42100, {1})) << "the frame is dropped, the write succeeds";
    EXPECT_EQ(Port().Transfers(), 0u);
    EXPECT_NE(Captured().find("epld not programmed"), std::string::npos);
    EXPECT_EQ(g_CanQ2Driver.framesWritten, 0u);
    // An interrupt is ignored too.
    uic_.DcrWrite(sim::Uic::kEnable, 0x4);
    Chip().PulseSpuriousInterrupt();
    Advance(1);
    EXPECT_EQ(Port().Transfers(), 0u);
}

// Both nodes answer each probe with an identification reply, and node b sends each reply twice
// more. The detector still records one result per node.
TEST_F(CanQ2DriverTest, DetectorRecordsEachAnsweringNodeOnceWithProbesATickApart) {
    OpenBuses();
    CanTestNode a;
    CanTestNode b;
    for (uint32_t probe : {0x42000u, 0x42100u}) {
        a.AddRule(CanTestNode::Identification(probe, 0x42005));
        b.AddRule(CanTestNode::Identification(probe, 0x42105));
    }
    b.SetFault(CanTestNode::Fault::kDuplicates, 2);
    Network().Attach(&a);
    Network().Attach(&b);
    can_detect detector(&g_CanCore);
    const uint32_t probes[] = {0x42000, 0x42100};
    bool started = false;
    RunInThread([&] { started = detector.Start(1, CanBusName(1), 0x42000, 0x5AFFF, probes, 2); });
    ASSERT_TRUE(started);
    uint32_t id = 0;
    uint8_t sub = 0;
    EXPECT_FALSE(detector.FirstResult(&id, &sub)) << "no results while running";
    // A second Start while the first is running fails and sends nothing.
    RunInThread([&] { EXPECT_FALSE(detector.Start(1, CanBusName(1), 0, 0, probes, 2)); });
    Advance(5);
    // What node b heard of the controller (not of node a): two probes, a tick apart.
    std::vector<sim::CanFrame> probesHeard;
    std::vector<uint64_t> probeTicks;
    for (size_t i = 0; i < b.Heard().size(); ++i) {
        // Only frames with first data byte 0x02 are probes from the controller, so they are picked
        // out of everything node b heard.
        if (b.Heard()[i].data[0] == 0x02) {
            probesHeard.push_back(b.Heard()[i]);
            probeTicks.push_back(b.HeardTicks()[i]);
        }
    }
    ASSERT_EQ(probesHeard.size(), 2u) << "the second Start sent nothing";
    EXPECT_EQ(probesHeard[0].id, 0x42000u);
    EXPECT_EQ(probesHeard[1].id, 0x42100u);
    EXPECT_EQ(std::vector<uint8_t>(probesHeard[0].data, probesHeard[0].data + 8),
              (std::vector<uint8_t>{0x02, 0x01, 0x01, 0, 0, 0, 0, 0}));
    // The detector's own tick after each probe, past the driver's pause.
    EXPECT_EQ(probeTicks[1] - probeTicks[0], CCANQ2Driver::kWritePause + 1);
    EXPECT_FALSE(detector.Stop());
    std::vector<std::pair<uint32_t, uint8_t>> results;
    for (bool more = detector.FirstResult(&id, &sub); more; more = detector.NextResult(&id, &sub)) {
        results.emplace_back(id, sub);
    }
    // Each result is the identification identifier with sub-address 0, in the order the nodes
    // answered.
    EXPECT_EQ(results, (std::vector<std::pair<uint32_t, uint8_t>>{{0x42005, 0}, {0x42105, 0}}));
}

}  // namespace

}  // namespace
}  // namespace can_q2_driver_test
