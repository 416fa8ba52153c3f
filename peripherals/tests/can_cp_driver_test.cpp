// The control-panel CAN driver over a recording panel: the 15-byte command, each refusal with
// its counter, and received frames reaching the devices of the control-panel bus.
#include "peripherals/can_cp_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peripherals/can_core.h"
#include "peripherals/can_device.h"
#include "peripherals/sensor_bus.h"
#include "runtime/debug_print.h"
#include "runtime/tests/kernel_fixture.h"

namespace can_cp_driver_test {
namespace {

namespace {

using Bytes = std::vector<uint8_t>;

// Revisions are set per case. MirrorDrawing reports busy for the first drawingFor reads and counts
// every read. WriteCommand keeps each command's bytes.
class RecordingPanel : public CCanCpPanel {
public:
    uint8_t FirstRevision() const override { return first; }
    uint8_t SecondRevision() const override { return second; }
    bool MirrorDrawing() const override { return ++drawingReads <= drawingFor; }
    uint32_t WriteCommand(const uint8_t* buffer, uint32_t length) override {
        commands.emplace_back(buffer, buffer + length);
        return 0;  // what the device reports does not matter
    }
    uint8_t first = 0;
    uint8_t second = 7;
    int drawingFor = 0;
    mutable int drawingReads = 0;
    std::vector<Bytes> commands;
};

// FindPanel returns whatever g_panel points at. A test can make the lookup fail by setting it to
// null, or offer another panel.
RecordingPanel* g_panel = nullptr;
CCanCpPanel* FindPanel() {
    return g_panel;
}

// Debug output is collected here through DebugSetSink, so tests can compare the exact text
// printed.
std::string g_printed;
void Keep(const char* text) {
    g_printed += text;
}

class CanCpDriverTest : public ::testing::Test {
protected:
    // Trace level 1 lets the driver's error lines reach the sink. The destructor unhooks the sink
    // and the panel so later tests see neither.
    CanCpDriverTest() {
        g_panel = &panel_;
        g_printed.clear();
        DebugSetSink(&Keep);
        DebugSetTraceLevel(1);
        driver_.SetPanelLookup(&FindPanel);
    }
    ~CanCpDriverTest() override {
        DebugSetSink(nullptr);
        DebugSetTraceLevel(0);
        g_panel = nullptr;
    }
    bool Write(uint32_t id, Bytes data, uint8_t sub = 0, uint8_t flags = 0) {
        return driver_.WritePacket(id, flags, uint8_t(data.size()), data.data(), sub);
    }

    RecordingPanel panel_;
    can_cp_driver driver_;
};

// Each frame becomes exactly one 15-byte command. It starts with FE 41, then four identifier
// bytes, the length, and the data zero-padded to eight bytes. The remote flag shows in the
// identifier bytes of the second case.
TEST_F(CanCpDriverTest, AFrameIsOneFifteenByteCommand) {
    struct Case {
        uint32_t id;
        uint8_t flags;
        Bytes data;
        Bytes command;
    } cases[] = {
        {0x42100, 0, {1, 2, 3}, {0xFE, 0x41, 0x00, 0x38, 0x42, 0x00, 3, 1, 2, 3, 0, 0, 0, 0, 0}},
        // Every identifier bit in its place, the remote bit, eight data bytes.
        {0x1FFFFFFF,
         1,
         {9, 8, 7, 6, 5, 4, 3, 2},
         {0xFE, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 8, 9, 8, 7, 6, 5, 4, 3, 2}},
        {0x5B080, 0, {}, {0xFE, 0x41, 0x00, 0x3B, 0x61, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        panel_.commands.clear();
        EXPECT_TRUE(driver_.WritePacket(c.id, c.flags, uint8_t(c.data.size()), c.data.data(), 0));
        ASSERT_EQ(panel_.commands.size(), 1u);
        EXPECT_EQ(panel_.commands[0], c.command) << std::hex << c.id;
    }
    // Three frames were written and none counted an error.
    EXPECT_EQ(driver_.framesWritten, 3u);
    EXPECT_EQ(driver_.errors, 0u);
}

// Each row sets panel revisions, drawing-busy reads, sub-address and length. A non-zero
// sub-address is refused silently, with no error counted. Every other refusal counts one error and
// prints one line. A panel still drawing after 99 reads is waited out; at 100 the write times out.
TEST_F(CanCpDriverTest, RefusalsAreCountedAndPrinted) {
    struct Case {
        const char* what;
        uint8_t first, second;
        int drawingFor;
        uint8_t sub;
        size_t length;
        bool sent;
        uint32_t errors;
        const char* printed;
    } cases[] = {
        {"first 0, second 7", 0, 7, 0, 0, 3, true, 0, ""},
        {"first 7, second 9", 7, 9, 0, 0, 3, true, 0, ""},
        {"a sub-address", 0, 7, 0, 1, 3, false, 0, ""},
        {"second not reported", 0, 0, 0, 0, 3, false, 1,
         "can_cp_driver::WritePacket: error, no remote lcd\n"},
        {"first 6", 6, 7, 0, 0, 3, false, 1, "can_cp_driver::WritePacket: error, old lcd rev\n"},
        {"first 1", 1, 9, 0, 0, 3, false, 1, "can_cp_driver::WritePacket: error, old lcd rev\n"},
        {"second 6", 0, 6, 0, 0, 3, false, 1, "can_cp_driver::WritePacket: error, old lcd rev\n"},
        {"drawing for 99 reads", 0, 7, 99, 0, 3, true, 0, ""},
        {"drawing for 100 reads", 0, 7, 100, 0, 3, false, 1,
         "can_cp_driver::WritePacket: timeout\n"},
        {"nine data bytes", 0, 7, 0, 0, 9, false, 1, "can_cp_driver::WritePacket: bad length 9\n"},
        {"fifteen data bytes", 0, 7, 0, 0, 15, false, 1,
         "can_cp_driver::WritePacket: bad length 15\n"},
    };
    for (const Case& c : cases) {
        // A fresh driver per case makes its counters start at zero, and the panel is reset for the
        // same reason.
        can_cp_driver driver;
        driver.SetPanelLookup(&FindPanel);
        panel_ = RecordingPanel();
        panel_.first = c.first;
        panel_.second = c.second;
        panel_.drawingFor = c.drawingFor;
        g_printed.clear();
        const Bytes data(c.length, 0xAA);
        EXPECT_EQ(driver.WritePacket(0x42100, 0, uint8_t(c.length), data.data(), c.sub), c.sent)
            << c.what;
        EXPECT_EQ(panel_.commands.size(), c.sent ? 1u : 0u) << c.what;
        EXPECT_EQ(driver.errors, c.errors) << c.what;
        EXPECT_EQ(driver.framesWritten, c.sent ? 1u : 0u) << c.what;
        EXPECT_EQ(g_printed, c.printed) << c.what;
    }
}

// With no lookup set, the write fails and counts an error. A lookup that returns null also fails,
// prints, and counts, which makes errors 2.
TEST_F(CanCpDriverTest, TheManagerIsLookedUpUntilFoundAndKept) {
    can_cp_driver driver;
    const Bytes data{1};
    EXPECT_FALSE(driver.WritePacket(0x42100, 0, 1, data.data(), 0)) << "no lookup at all";
    driver.SetPanelLookup(&FindPanel);
    g_panel = nullptr;
    g_printed.clear();
    EXPECT_FALSE(driver.WritePacket(0x42100, 0, 1, data.data(), 0));
    EXPECT_EQ(g_printed, "can_cp_driver::WritePacket: cannot find lcd_manager\n");
    EXPECT_EQ(driver.errors, 2u);
    g_panel = &panel_;
    // Once a panel is found it is kept: switching g_panel afterwards sends nothing to the new
    // panel.
    EXPECT_TRUE(driver.WritePacket(0x42100, 0, 1, data.data(), 0));
    RecordingPanel other;
    g_panel = &other;
    EXPECT_TRUE(driver.WritePacket(0x42100, 0, 1, data.data(), 0));
    EXPECT_EQ(panel_.commands.size(), 2u) << "the first manager found stays";
    EXPECT_TRUE(other.commands.empty());
    // ReadPacket always reports nothing, and Initialize succeeds whatever its arguments.
    EXPECT_FALSE(driver.ReadPacket(nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(driver.Initialize(0, 1, 100));
}

// Devices of the control-panel bus, named as the bus opened below.
class Device : public can_device {
public:
    Device(const char* name, uint32_t id) {
        deviceName = name;
        busName = "CAN Control Panel Driver";
        ownId = id;
    }
};

class CanCpReceiveTest : public testing_support::KernelTest {
protected:
    CanCpReceiveTest() { Boot(); }
    ~CanCpReceiveTest() override { Shutdown(); }
};

// Two buses listen on the driver, but only the control-panel bus is registered with the core, so
// only its devices can receive.
TEST_F(CanCpReceiveTest, FramesFromThePanelReachTheControlPanelBusDevices) {
    can_cp_driver driver;
    sensor_bus bus;
    sensor_bus second;
    bool opened = false;
    InThread([&] {
        opened = bus.Open("CAN Control Panel Driver", &driver) && second.Open("other", &driver);
    });
    ASSERT_TRUE(opened);
    Device sensor("sensor", 0x42100);
    Device neighbour("neighbour", 0x42101);
    can_core core;  // detaches the devices at its end: built after them
    ASSERT_TRUE(core.RegisterBus(&bus));
    ASSERT_TRUE(core.RegisterDevice(&sensor));
    ASSERT_TRUE(core.RegisterDevice(&neighbour));

    const uint8_t data[8] = {0x40, 0x01, 0, 0, 0, 0, 0, 0x77};
    // Only the frame's own two bytes are copied, and the rest of the packet stays zero. The
    // neighbour at 0x42101 would take replies at 0x42181, not 0x42180.
    driver.DispatchReceived(0x42180, 0, 2, data);
    can_packet packet;
    ASSERT_TRUE(sensor.PopReceived(&packet));
    EXPECT_EQ(packet.identifier, 0x42180u);
    EXPECT_EQ(packet.length, 2);
    EXPECT_EQ(packet.flags, 0);
    EXPECT_EQ(packet.subAddress, 0);
    EXPECT_EQ(packet.data[0], 0x40);
    EXPECT_EQ(packet.data[1], 0x01);
    EXPECT_EQ(packet.data[7], 0) << "only the frame's own bytes";
    EXPECT_FALSE(neighbour.PopReceived(&packet));
    EXPECT_EQ(driver.framesReceived, 1u);

    // A length beyond the eight data bytes is dropped and counted.
    driver.DispatchReceived(0x42180, 0, 9, data);
    driver.DispatchReceived(0x42180, 0, 255, data);
    EXPECT_FALSE(sensor.PopReceived(&packet));
    EXPECT_EQ(driver.framesReceived, 1u);
    EXPECT_EQ(driver.errors, 2u);
}

}  // namespace

}  // namespace
}  // namespace can_cp_driver_test
