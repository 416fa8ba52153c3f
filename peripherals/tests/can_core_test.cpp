// The CAN core over a recording driver: the device queue, acceptance, the bus filters and
// counters, binding by name in either order, dispatch, and the detector's results.
#include "peripherals/can_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "peripherals/can_bus.h"
#include "peripherals/can_detect.h"
#include "peripherals/can_device.h"
#include "peripherals/can_driver.h"
#include "peripherals/controller_bus.h"
#include "peripherals/sensor_bus.h"
#include "runtime/tests/kernel_fixture.h"

namespace can_core_test {
namespace {

// All eight data bytes are filled with 0x10 + i whatever the length is. Copies and truncation can
// then be checked against known bytes, such as data[7] == 0x17.
can_packet Packet(uint32_t id, uint8_t length = 1, uint8_t sub = 0) {
    can_packet packet;
    packet.identifier = id;
    packet.length = length;
    for (uint8_t i = 0; i < 8; ++i) {
        packet.data[i] = uint8_t(0x10 + i);
    }
    packet.subAddress = sub;
    return packet;
}

// Records writes; receives what a test hands it.
class RecordingDriver : public can_driver {
public:
    // Flags and data are ignored. Only identifier, length and sub-address are recorded, and
    // `accept` decides the result, so a test can make the driver refuse writes.
    bool WritePacket(uint32_t identifier, uint8_t, uint8_t length, const uint8_t*,
                     uint8_t subAddress) override {
        writes.push_back({identifier, length, subAddress});
        return accept;
    }
    // Reads always report nothing, so bus.Read below sees an empty driver.
    bool ReadPacket(uint32_t*, uint8_t*, uint8_t*, uint8_t*) override { return false; }
    // Each bus Open and each bus reset calls this, and the tests count the calls through
    // `initialised`.
    bool Initialize(uint32_t a, uint32_t b, uint32_t c) override {
        initialised.push_back({a, b, c});
        return true;
    }
    // Hands a frame to the base driver's Deliver, as the hardware path would, so it reaches every
    // listening bus.
    void Arrive(const can_packet& packet) { Deliver(packet); }

    struct Write {
        uint32_t id;
        uint8_t length;
        uint8_t sub;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
    std::vector<std::vector<uint32_t>> initialised;
    bool accept = true;
};

// Sets the can_device fields directly. Drain pops the queue until it is empty and returns the
// identifiers in arrival order.
class Device : public can_device {
public:
    Device(const char* name, const char* bus, uint32_t id) {
        deviceName = name;
        busName = bus;
        ownId = id;
    }
    std::vector<uint32_t> Drain() {
        std::vector<uint32_t> ids;
        can_packet packet;
        while (PopReceived(&packet)) {
            ids.push_back(packet.identifier);
        }
        return ids;
    }
};

// Each test boots the stepped kernel and shuts it down. Open runs bus.Open on the runner thread
// through InThread and over the shared recording driver.
class CanCoreTest : public testing_support::KernelTest {
protected:
    CanCoreTest() { Boot(); }
    ~CanCoreTest() override { Shutdown(); }

    bool Open(can_bus& bus, const char* name) {
        bool opened = false;
        InThread([&] { opened = bus.Open(name, &driver_); });
        return opened;
    }

    RecordingDriver driver_;
};

// The device queue holds ten frames. The eleventh Receive fails: framesQueued stays at 10, and
// both the device's and the ring's overflow counters read 1. One pop frees a slot, and 0x42191
// goes in at the wrapped position and comes out last.
TEST(CanFifo, TheEleventhFrameOverflowsAndAPopFreesAPlace) {
    Device device("d", "bus", 0x42100);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(device.Receive(Packet(0x42180 + i)));
    }
    EXPECT_FALSE(device.Receive(Packet(0x42190)));
    EXPECT_EQ(device.framesQueued, 10u);
    EXPECT_EQ(device.queueOverflows, 1u);
    EXPECT_EQ(device.queue.Overflows(), 1u);
    can_packet out;
    ASSERT_TRUE(device.PopReceived(&out));
    EXPECT_EQ(out.identifier, 0x42180u);
    EXPECT_TRUE(device.Receive(Packet(0x42191)));
    EXPECT_EQ(device.Drain().back(), 0x42191u) << "the ring wraps";

    // The ring's life cycle: never opened, it is empty and refuses Push. Open(0) is refused, and a
    // second Open while open is refused. A second Close fails, Pop on a closed ring fails, and a
    // closed ring may be opened again.
    impl::fifo<can_packet> ring;
    EXPECT_TRUE(ring.IsEmpty()) << "a ring never opened has nothing to read";
    EXPECT_FALSE(ring.Push(Packet(1)));
    EXPECT_FALSE(ring.Open(0));
    EXPECT_TRUE(ring.Open(2));
    EXPECT_FALSE(ring.Open(2)) << "already open";
    EXPECT_TRUE(ring.Close());
    EXPECT_FALSE(ring.Close());
    EXPECT_FALSE(ring.Pop(&out));
    EXPECT_TRUE(ring.Open(1)) << "a closed ring opens again";
}

// Copy clamps length 15 to 8 and copies all eight data bytes (data[7] is 0x17). The target keeps
// its own sub-address of 9.
TEST(CanPacket, ACopyNeverPassesTheEightDataBytes) {
    can_packet from = Packet(0x42180, 15, 3);
    can_packet to;
    to.subAddress = 9;
    to.Copy(from);
    EXPECT_EQ(to.length, 8);
    EXPECT_EQ(to.identifier, 0x42180u);
    EXPECT_EQ(to.data[7], 0x17);
    EXPECT_EQ(to.subAddress, 9) << "the sub-address is not copied";
}

// A reply is the request identifier plus 0x80. 0x42180 answers the own identifier 0x42100, and
// 0x42190 answers 0x42110, the bottom of the range. 0x421A1 answers 0x42121, which is beyond
// rangeHigh 0x42120. 0x7F lies below 0x80, so taking 0x80 off must not wrap into the range.
TEST(CanDevice, AcceptsRepliesToItsIdentifierAndSubAddress) {
    struct Case {
        uint32_t id;
        uint8_t sub;
        bool accepted;
    };
    const Case cases[] = {
        {0x42180, 0, true},   // reply to its own identifier
        {0x42100, 0, false},  // its own request
        {0x42180, 1, false},  // another sub-address
        {0x42190, 0, true},   // in the range
        {0x421A1, 0, false},  // past the range
        {0x7F, 0, false},     // below 128: no wrap into the range
    };
    Device device("d", "bus", 0x42100);
    device.rangeLow = 0x42110;
    device.rangeHigh = 0x42120;
    for (const Case& c : cases) {
        EXPECT_EQ(device.Accept(Packet(c.id, 1, c.sub)), c.accepted) << std::hex << c.id;
    }
    // A refusal by PreReceive is counted.
    class Refusing : public Device {
    public:
        using Device::Device;
        // A PreReceive that returns false makes Receive fail and adds one to framesRefused.
        bool PreReceive(const can_packet&) override { return false; }
    } refusing("r", "bus", 0);
    EXPECT_FALSE(refusing.Receive(Packet(0x42180)));
    EXPECT_EQ(refusing.framesRefused, 1u);
    // Without a bus a send fails and is counted.
    EXPECT_FALSE(device.Send(Packet(0x42100)));
    EXPECT_EQ(device.sendFailures, 1u);
}

// Both buses listen on one driver, so each of the six frames reaches both of them. The sensor bus
// passes 0x42000 to 0x5AFFF and the controller bus passes 0x5B000 to 0x5BFFE. 0x41FFF and 0x5BFFF
// reach neither, so each bus takes exactly two frames.
TEST_F(CanCoreTest, BusesFilterTheirRangesAndCountWhatTheyTake) {
    sensor_bus sensors;
    controller_bus controllers;
    ASSERT_TRUE(Open(sensors, "CAN Q2 Driver"));
    ASSERT_TRUE(Open(controllers, "Q2 CONTROLLER BUS"));
    EXPECT_FALSE(Open(sensors, "CAN Q2 Driver")) << "already open";
    // Declared after the buses, so it is destroyed before them.
    can_core core_;
    // Each of the two successful Opens initialised the driver once, with (0, 1, 100). The refused
    // third Open did not.
    EXPECT_EQ(driver_.initialised.size(), 2u);
    EXPECT_EQ(driver_.initialised[0], (std::vector<uint32_t>{0, 1, 100}));
    ASSERT_TRUE(core_.RegisterBus(&sensors));
    ASSERT_TRUE(core_.RegisterBus(&controllers));
    struct Case {
        uint32_t id;
        bool sensor;
        bool controller;
    };
    const Case cases[] = {
        {0x41FFF, false, false}, {0x42000, true, false}, {0x5AFFF, true, false},
        {0x5B000, false, true},  {0x5BFFE, false, true}, {0x5BFFF, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sensors.AcceptsId(Packet(c.id)), c.sensor) << std::hex << c.id;
        EXPECT_EQ(controllers.AcceptsId(Packet(c.id)), c.controller) << std::hex << c.id;
        driver_.Arrive(Packet(c.id));
    }
    EXPECT_EQ(sensors.framesReceived, 2u);
    EXPECT_EQ(controllers.framesReceived, 2u);
    EXPECT_EQ(sensors.framesRefused, 0u) << "a filtered frame is not a refusal";
    // Kind tells the buses apart: 1 for sensor, 2 for controller.
    EXPECT_EQ(sensors.Kind(), 1u);
    EXPECT_EQ(controllers.Kind(), 2u);
}

TEST_F(CanCoreTest, BusSendReadResetAndCloseFollowTheDriver) {
    sensor_bus bus;
    can_packet packet = Packet(0x42100, 3);
    // Before Open there is no driver: Send fails and counts a failure, and a received frame is
    // refused and counted.
    EXPECT_FALSE(bus.Send(&packet, nullptr)) << "not open";
    EXPECT_EQ(bus.sendFailures, 1u);
    bus.OnReceive(Packet(0x42180));
    EXPECT_EQ(bus.framesRefused, 1u);
    ASSERT_TRUE(Open(bus, "CAN Q2 Driver"));
    bus.OnReceive(Packet(0x42180));
    EXPECT_EQ(bus.framesRefused, 1u) << "opened counters start at zero; no core: refused";

    Device device("d", "CAN Q2 Driver", 0x42100);
    device.subAddress = 5;
    can_core core_;  // after its devices: it goes first
    ASSERT_TRUE(core_.RegisterBus(&bus));
    ASSERT_TRUE(core_.RegisterDevice(&device));
    bool sent = false;
    // The device sends through its bus, and the driver sees the device's sub-address 5. When the
    // driver refuses, the failure is counted on both the device and the bus.
    InThread([&] { sent = device.Send(packet); });
    EXPECT_TRUE(sent);
    driver_.accept = false;
    InThread([&] { sent = device.Send(packet); });
    EXPECT_FALSE(sent);
    EXPECT_EQ(driver_.writes,
              (std::vector<RecordingDriver::Write>{{0x42100, 3, 5}, {0x42100, 3, 5}}));
    EXPECT_EQ(device.framesSent, 1u);
    EXPECT_EQ(device.sendFailures, 1u);
    EXPECT_EQ(bus.framesSent, 1u);
    EXPECT_EQ(bus.sendFailures, 1u);

    // Read fails here, yet it still resets the packet's sub-address from 7 to 0.
    can_packet read = Packet(1, 1, 7);
    bool got = true;
    InThread([&] { got = bus.Read(&read); });
    EXPECT_FALSE(got) << "the driver read nothing";
    EXPECT_EQ(read.subAddress, 0);

    // A reset of an open bus counts once and initialises the driver again. That makes a second
    // Initialize call after the single Open.
    InThread([&] { device.ResetBus(); });
    EXPECT_EQ(bus.resets, 1u);
    EXPECT_EQ(driver_.initialised.size(), 2u);
    bool closed = false;
    InThread([&] { closed = bus.Close(); });
    EXPECT_TRUE(closed);
    // After Close the reset neither counts nor reaches the driver.
    InThread([&] { device.ResetBus(); });
    EXPECT_EQ(bus.resets, 1u) << "a closed bus does not reset";
}

// Devices bind to buses by busName. A device registered before its bus is attached when that bus
// registers. A later device is attached at its own registration. A device naming an unregistered
// bus stays unattached.
TEST_F(CanCoreTest, BindingByNameInEitherOrderAndDispatchToEveryAcceptingDevice) {
    sensor_bus bus;
    ASSERT_TRUE(Open(bus, "CAN Q2 Driver"));
    Device early("early", "CAN Q2 Driver", 0x42100);
    Device late("late", "CAN Q2 Driver", 0x42100);
    Device elsewhere("elsewhere", "CAN Control Panel Driver", 0x42100);
    Device duplicate("early", "CAN Q2 Driver", 1);
    Device unnamed(nullptr, "CAN Q2 Driver", 1);
    can_core core_;
    ASSERT_TRUE(core_.RegisterDevice(&early));
    EXPECT_EQ(early.bus, nullptr);
    ASSERT_TRUE(core_.RegisterBus(&bus));
    EXPECT_EQ(early.bus, &bus) << "attached when its bus registers";
    ASSERT_TRUE(core_.RegisterDevice(&late));
    ASSERT_TRUE(core_.RegisterDevice(&elsewhere));
    EXPECT_EQ(late.bus, &bus);
    EXPECT_EQ(elsewhere.bus, nullptr);

    // Registration is refused for a duplicate device name and for a device with no name. A second
    // bus named like a registered one is refused by both the core and the driver.
    EXPECT_FALSE(core_.RegisterDevice(&duplicate));
    sensor_bus twin;
    twin.name = "CAN Q2 Driver";
    EXPECT_FALSE(core_.RegisterBus(&twin));
    EXPECT_FALSE(driver_.RegisterListener(&twin)) << "the driver has a listener of that name";
    EXPECT_FALSE(core_.RegisterDevice(&unnamed));

    // One frame is queued on every attached device that accepts it, not only on the first.
    driver_.Arrive(Packet(0x42180));
    EXPECT_EQ(early.Drain(), (std::vector<uint32_t>{0x42180}));
    EXPECT_EQ(late.Drain(), (std::vector<uint32_t>{0x42180})) << "both devices queue it";
    EXPECT_TRUE(elsewhere.Drain().empty());

    // Unregistering works once; the second try fails, and the removed device no longer receives
    // frames.
    EXPECT_TRUE(core_.UnregisterDevice(&late));
    EXPECT_FALSE(core_.UnregisterDevice(&late));
    driver_.Arrive(Packet(0x42180));
    EXPECT_TRUE(late.Drain().empty());
}

// The core and a registered device end in either order, as a host ends them: a device on a
// thread's stack goes before the core, which is static; a new boot's core goes before the
// devices of the boot that ended. Neither touches the other once it is gone (ASan sees a touch).
TEST_F(CanCoreTest, ACoreAndItsDevicesEndInEitherOrder) {
    sensor_bus bus;
    ASSERT_TRUE(Open(bus, "CAN Q2 Driver"));
    // One open bus serves both passes, and each pass registers a fresh core and two devices.
    for (const bool deviceFirst : {true, false}) {
        SCOPED_TRACE(deviceFirst ? "the device goes first" : "the core goes first");
        auto core = std::make_unique<can_core>();
        ASSERT_TRUE(core->RegisterBus(&bus));
        auto device = std::make_unique<Device>("d", "CAN Q2 Driver", 0x42100);
        Device stays("stays", "CAN Q2 Driver", 0x42100);
        ASSERT_TRUE(core->RegisterDevice(device.get()));
        ASSERT_TRUE(core->RegisterDevice(&stays));
        if (deviceFirst) {
            // Destroying a registered device removes it from the core's list, and delivery to the
            // remaining device goes on.
            device.reset();
            EXPECT_EQ(core->Devices(), (std::vector<can_device*>{&stays}));
            driver_.Arrive(Packet(0x42180));
            EXPECT_EQ(stays.Drain(), (std::vector<uint32_t>{0x42180})) << "the others served on";
            core.reset();
            EXPECT_EQ(stays.core, nullptr);
        } else {
            // Destroying the core first clears the core pointer of every device still registered.
            // The later device destruction then must not reach the freed core.
            core.reset();
            EXPECT_EQ(device->core, nullptr);
            EXPECT_EQ(stays.core, nullptr);
            device.reset();
        }
        // Cleared by hand so the next pass can register the bus with a new core.
        bus.core = nullptr;
    }
}

// Each detector gets its own device name that starts with "auto detect utility ".
TEST_F(CanCoreTest, DetectorResultsAreBoundedAndRecordedOnce) {
    sensor_bus bus;
    ASSERT_TRUE(Open(bus, "CAN Q2 Driver"));
    can_core core_;
    ASSERT_TRUE(core_.RegisterBus(&bus));
    can_detect first(&core_);
    can_detect second(&core_);
    EXPECT_NE(std::string(first.deviceName), std::string(second.deviceName));
    EXPECT_EQ(std::string(first.deviceName).rfind("auto detect utility ", 0), 0u);

    const uint32_t probes[] = {0x42000};
    bool started = false;
    // Start runs on the runner thread and is checked after one tick. Its single probe goes out as
    // one 8-byte write.
    StartInThread([&] { started = first.Start(1, "CAN Q2 Driver", 0x42000, 0x5AFFF, probes, 1); });
    Advance(1);
    ASSERT_TRUE(started);
    ASSERT_EQ(driver_.writes.size(), 1u);
    EXPECT_EQ(driver_.writes[0].length, 8);
    EXPECT_FALSE(second.Start(1, "CAN Q2 Driver", 0, 0, nullptr, 0)) << "no probe list";

    // Replies from the range, a few twice, more than the results hold.
    for (uint32_t i = 0; i < can_detect::kMaxResults + 5; ++i) {
        driver_.Arrive(Packet(0x42080 + i));
        if (i % 10 == 0) {
            driver_.Arrive(Packet(0x42080 + i));
        }
    }
    driver_.Arrive(Packet(0x5B080));  // outside the range: the sensor bus does not pass it
    EXPECT_EQ(first.ResultCount(), can_detect::kMaxResults);
    EXPECT_EQ(first.resultsDropped, 5u);
    uint32_t id = 0;
    uint8_t sub = 0;
    // Results cannot be read while the detector runs. Stop returns false here, yet the results can
    // be read after it.
    EXPECT_FALSE(first.FirstResult(&id, &sub));
    EXPECT_FALSE(first.Stop());
    ASSERT_TRUE(first.FirstResult(&id, &sub));
    // Results hold the probed identifier, not the reply: 0x42080 - 0x80 = 0x42000. The last result
    // is 0x42000 + kMaxResults - 1.
    EXPECT_EQ(id, 0x42000u);
    uint32_t count = 1;
    while (first.NextResult(&id, &sub)) {
        ++count;
    }
    EXPECT_EQ(count, can_detect::kMaxResults);
    EXPECT_EQ(id, 0x42000u + can_detect::kMaxResults - 1);
}

}  // namespace
}  // namespace can_core_test
