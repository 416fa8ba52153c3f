// Temperature sensors on the sensor network: readings into the table and the aux io row,
// warnings and critical temperatures with their hysteresis, the limits by id and shut-off
// temperature, the three timers (identification, bus reset, communication loss), a full table,
// the controller board's own sensor, and the sensor's end.
#include "devices/temperature_sensor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devices/tests/sensor_board_fixture.h"
#include "platform/monitor/monitor.h"

namespace temperature_sensor_test {
namespace {

namespace {

using testing_support::Captured;

constexpr uint32_t kNone = CPeripheralTables::kNone;

class TemperatureTest : public testing_support::SensorBoardTest {
protected:
    // A sign sensor at 0x42105 on the sensor network (kind 2: with the bus-reset timer) and its
    // model, answered once: the sensor reads VALID at the model's temperature.
    CTemperature* SignSensor(int temperature) {
        model_ = &AddModel<sim::TemperatureSensorModel>(0x42105);
        Set("temp", std::to_string(temperature));
        CTemperature* sensor = Make<CTemperature>(CTemperature::kSign1, "42105,2");
        Passes(sensor, 2);
        return sensor;
    }
    void Set(const char* key, const std::string& value) {
        std::string error;
        ASSERT_TRUE(model_->Set(key, value, &error)) << error;
    }
    // The model's temperature, polled into the sensor (one poll asks, the next reads).
    void Reads(CTemperature* sensor, int temperature) {
        Set("temp", std::to_string(temperature));
        Passes(sensor, 2);
        ASSERT_EQ(sensor->Temperature(), temperature);
    }

    sim::TemperatureSensorModel* model_ = nullptr;
};

TEST_F(TemperatureTest, AReadingReachesTheTableAndTheAuxRowSigned) {
    CTemperature* sensor = SignSensor(-10);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    EXPECT_EQ(sensor->Temperature(), -10);
    const uint32_t row = sensor->SensorRow();
    ASSERT_EQ(row, 0u);
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorValue, row), -10);
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, row), 2u);
    EXPECT_EQ(s_.Text(dbo::temperatureSensorDescription, row), "TEMPSIGN1");
    EXPECT_EQ(store_.Get(dbo::auxIOPortValue, sensor->AuxRow()), 0xFFFFFFF6u);
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, sensor->AuxRow()), "TEMPSIGN1");
    EXPECT_EQ(store_.Get(dbo::auxIOPortResolution, sensor->AuxRow()), 8u);
    char recorded[16] = {};
    store_.ReadText(dbo::brenPeripheralAuxIOTableIndex, recorded, sizeof recorded - 1, 0);
    EXPECT_STREQ(recorded, "0x70") << "the list entry records its row";
    // The first frame the sensor sent was the identification request, at its registration.
    ASSERT_FALSE(listener_.Heard().empty());
    EXPECT_EQ(listener_.Heard().front().data[0], 0x02);
    EXPECT_EQ(sensor->spare, 0x0100) << "the identification word";
}

// brenShutOffTemp 85: warning above 82, cleared below 79; critical above 85, cleared below 82.
TEST_F(TemperatureTest, WarningsAndCriticalTemperaturesWithHysteresis) {
    CTemperature* sensor = SignSensor(20);
    struct Step {
        int t;
        uint32_t bits;  // 0x200 warning, 0x800 critical
    };
    const Step steps[] = {{82, 0},      {83, 0x200}, {80, 0x200},  {79, 0x200}, {78, 0},
                          {86, 0xA00},  {83, 0xA00}, {82, 0xA00},  {81, 0x200}, {-41, 0x200},
                          {-38, 0x200}, {-36, 0},    {-128, 0x200}};
    for (const Step& s : steps) {
        Reads(sensor, s.t);
        EXPECT_EQ(s_.ErrorBits(), s.bits) << "at " << s.t;
    }
    EXPECT_TRUE(sensor->LowWarning());
    EXPECT_FALSE(sensor->LowCritical()) << "-128 is not below the low critical limit -128";
    EXPECT_EQ(s_.Octets(sensor_objects::kTemperatureWarningMap), (std::vector<uint8_t>{0x01}));
}

TEST_F(TemperatureTest, LimitsByIdAndShutOffTemperature) {
    struct Case {
        uint16_t id;
        int shutOff;
        int highWarning, lowWarning, highCritical, lowCritical;
    };
    const Case cases[] = {
        {CTemperature::kSign1, 85, 82, -40, 85, -128},
        {CTemperature::kSign2, 95, 82, -40, 85, -128},
        {CTemperature::kSign3, 76, 73, -40, 76, -128},
        {CTemperature::kSign3, 75, 82, -40, 85, -128},
        {CTemperature::kCabinet, 85, 127, -128, 127, -128},
        {CTemperature::kAmbient, 85, 127, -128, 127, -128},
    };
    for (const Case& c : cases) {
        s_.SetShutOff(c.shutOff);
        CTemperature* sensor = Make<CTemperature>(c.id, "42110,1");
        ASSERT_NE(sensor, nullptr);
        const uint32_t row = sensor->SensorRow();
        EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighWarning, row), c.highWarning) << c.id;
        EXPECT_EQ(s_.Signed(dbo::temperatureSensorLowWarning, row), c.lowWarning) << c.id;
        EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighCritical, row), c.highCritical) << c.id;
        EXPECT_EQ(s_.Signed(dbo::temperatureSensorLowCritical, row), c.lowCritical) << c.id;
        Destroy(sensor);
    }

    // Its change (letter 87) sets a sign sensor's limits from it; 0 clears its warning and its
    // critical temperature, which no limit check would clear meanwhile.
    s_.SetShutOff(85);
    model_ = &AddModel<sim::TemperatureSensorModel>(0x42110);
    CTemperature* sign = Make<CTemperature>(CTemperature::kSign1, "42110,1");
    Reads(sign, 86);
    EXPECT_EQ(s_.ErrorBits(), 0xA00u);
    s_.SetShutOff(70);
    sign->ResetLimits();
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighWarning, sign->SensorRow()), 67);
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighCritical, sign->SensorRow()), 70);
    s_.SetShutOff(0);
    sign->ResetLimits();
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighWarning, sign->SensorRow()), -3);
    EXPECT_EQ(s_.ErrorBits(), 0u);
    EXPECT_EQ(s_.Octets(sensor_objects::kCriticalTemperatureMap), (std::vector<uint8_t>{0x00}));
    Reads(sign, 90);
    EXPECT_EQ(s_.ErrorBits(), 0u) << "no limit checks while brenShutOffTemp is 0";
    // Back at 85 the checks raise both again.
    s_.SetShutOff(85);
    sign->ResetLimits();
    Reads(sign, 91);
    EXPECT_EQ(s_.ErrorBits(), 0xA00u);
}

// A sensor that stops answering: the CAN controller is initialised again after 100 s of
// silence, the sensor is in error after 400 s; both again every period; a reply ends it.
TEST_F(TemperatureTest, SilenceResetsTheBusAt100SecondsAndErrsAt400) {
    model_ = &AddModel<sim::TemperatureSensorModel>(0x42105);
    model_->SetFault(sim::CanTestNode::Fault::kSilent);
    CTemperature* sensor = Make<CTemperature>(CTemperature::kSign1, "42105,2");
    auto silentFor = [&](int seconds) {
        for (int t = 0; t < seconds; t += 5) {
            Pass(sensor);
        }
    };
    silentFor(95);
    EXPECT_EQ(g_SensorBus.resets, 0u);
    silentFor(10);
    EXPECT_EQ(g_SensorBus.resets, 1u) << "after 100 s";
    silentFor(290);
    EXPECT_EQ(sensor->state, CPeripheral::kReading);
    silentFor(10);
    EXPECT_EQ(sensor->state, CPeripheral::kCommError) << "after 400 s";
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, sensor->SensorRow()), 3u);
    EXPECT_EQ(g_SensorBus.resets, 4u);
    EXPECT_GE(Requests(0x42105, 0x02), 4) << "identification every 120 s, and at the start";

    model_->SetFault(sim::CanTestNode::Fault::kNone);
    Set("temp", "30");
    Passes(sensor, 2);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, sensor->SensorRow()), 2u);
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorValue, sensor->SensorRow()), 30)
        << "the first reading after the error";
    silentFor(95);
    EXPECT_EQ(g_SensorBus.resets, 4u) << "every reply restarts the silence";

    // A sensor on a bus kind without bit 0x2 never resets the controller.
    AddModel<sim::TemperatureSensorModel>(0x42106).SetFault(sim::CanTestNode::Fault::kSilent);
    CTemperature* plain = Make<CTemperature>(CTemperature::kSign2, "42106,1");
    Passes(plain, 84);
    EXPECT_EQ(plain->state, CPeripheral::kCommError);
    EXPECT_EQ(g_SensorBus.resets, 4u);
}

// Only a data reply keeps a reading alive: a sensor that stops sending data is in error after
// 400 s, whatever else its node sends at the reply id. Frames of any kind still show the node on
// the bus, so a node answering every request resets no controller.
TEST_F(TemperatureTest, WithoutDataTheSensorErrsAfter400Seconds) {
    enum class Node { kJunk, kIdentificationOnly, kSilent };
    struct Case {
        const char* what;
        Node node;
        int resets;  // controller resets after 405 s; -1: not looked at
    };
    const Case cases[] = {
        {"junk at the reply id", Node::kJunk, 0},
        {"identification replies only", Node::kIdentificationOnly, -1},
        {"silence", Node::kSilent, 4},
    };
    uint32_t canId = 0x42105;
    uint16_t id = CTemperature::kSign1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SensorBus.resets = 0;
        model_ = &AddModel<sim::TemperatureSensorModel>(canId);
        Set("temp", "84");
        const std::string descriptor = (std::ostringstream() << std::hex << canId << ",2").str();
        CTemperature* sensor = Make<CTemperature>(id, descriptor.c_str());
        ASSERT_NE(sensor, nullptr);
        Pass(sensor);  // the data request goes, and is answered
        // From now on the node sends no data.
        model_->SetFault(c.node == Node::kIdentificationOnly
                             ? sim::CanTestNode::Fault::kIdentificationOnly
                             : sim::CanTestNode::Fault::kSilent);
        if (c.node == Node::kJunk) {
            auto junk = std::make_unique<sim::CanTestNode>();
            junk->AddRule({canId, sim::CanTestNode::kAnyCode, canId + 0x80, {0x43, 1, 1, 0x50}});
            Network().Attach(junk.get());
            models_.push_back(std::move(junk));
        }
        Pass(sensor);  // the last data reply read
        ASSERT_EQ(sensor->state, CPeripheral::kValid);
        ASSERT_EQ(sensor->Temperature(), 84);
        Passes(sensor, 78);  // 395 s since the last data reply
        EXPECT_EQ(sensor->state, CPeripheral::kValid);
        EXPECT_EQ(sensor->Temperature(), 84) << "the last reading until the error";
        Passes(sensor, 2);
        EXPECT_EQ(sensor->state, CPeripheral::kCommError);
        EXPECT_EQ(sensor->Temperature(), 0);
        EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, sensor->SensorRow()), 3u);
        EXPECT_EQ(s_.Signed(dbo::temperatureSensorValue, sensor->SensorRow()), 0);
        if (c.resets >= 0) {
            EXPECT_EQ(g_SensorBus.resets, uint32_t(c.resets));
        }
        ++canId;
        ++id;
    }
}

// The timers only set flags (they fire in timer context, where the bus reset could not wait);
// the next poll acts on them.
TEST_F(TemperatureTest, TimersAskAndThePollActs) {
    CTemperature* sensor = SignSensor(20);
    const uint32_t resets = g_SensorBus.resets;
    sensor->OnTimerEvent(CTemperature::kBusResetTimer);
    sensor->OnTimerEvent(CTemperature::kCommLossTimer);
    EXPECT_EQ(g_SensorBus.resets, resets);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    RunInThread([sensor] { sensor->Poll(); });
    EXPECT_EQ(g_SensorBus.resets, resets + 1);
    EXPECT_EQ(sensor->state, CPeripheral::kCommError);

    // Disabled, the communication loss is not raised.
    Passes(sensor, 2);
    ASSERT_EQ(sensor->state, CPeripheral::kValid);
    sensor->SetEnabled(0);
    sensor->OnTimerEvent(CTemperature::kCommLossTimer);
    sensor->SetEnabled(1);
    RunInThread([sensor] { sensor->Poll(); });
    EXPECT_NE(sensor->state, CPeripheral::kCommError);
}

TEST_F(TemperatureTest, ReplyFramesOfAnyKindOrLength) {
    CTemperature* sensor = SignSensor(20);
    model_->SetFault(sim::CanTestNode::Fault::kSilent);
    Pass(sensor);  // the last answer read
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int temperature;
        uint16_t spare;
    };
    const Case cases[] = {
        {"data", {0x40, 1, 1, 0xF6}, -10, 0x0100},
        {"short data", {0x40, 1, 1}, -10, 0x0100},
        {"short identification", {0x42, 1, 1, 0, 0, 0x12}, -10, 0x0100},
        {"identification", {0x42, 1, 1, 0, 0, 0x12, 0x34}, -10, 0x1234},
        {"unknown", {0x43, 1, 1, 0x50, 0, 0, 0, 0}, -10, 0x1234},
        {"empty", {}, -10, 0x1234},
    };
    for (const Case& c : cases) {
        can_packet frame;
        frame.identifier = 0x42185;
        frame.length = uint8_t(c.data.size());
        std::copy(c.data.begin(), c.data.end(), frame.data);
        sensor->queue.Push(frame);
        RunInThread([sensor] { sensor->Poll(); });
        EXPECT_EQ(sensor->Temperature(), c.temperature) << c.what;
        EXPECT_EQ(sensor->spare, c.spare) << c.what;
    }
}

TEST_F(TemperatureTest, ASeventhSensorKeepsNoRowButReadsThroughTheAuxTable) {
    // Six sensors, each of its own name on the bus, take the six rows.
    const uint16_t ids[] = {CTemperature::kController, CTemperature::kCabinet,
                            CTemperature::kAmbient,    CTemperature::kSign1,
                            CTemperature::kSign2,      CTemperature::kSign3};
    std::vector<CTemperature*> sensors;
    for (uint16_t i = 0; i < 6; ++i) {
        const std::string descriptor = std::to_string(42110 + i) + ",1";
        sensors.push_back(Make<CTemperature>(ids[i], descriptor.c_str(), i));
        ASSERT_NE(sensors.back(), nullptr) << ids[i];
        EXPECT_EQ(sensors.back()->SensorRow(), i);
    }
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 6u);
    Destroy(sensors[3]);
    uint32_t other = kNone;
    ASSERT_TRUE(tables_.TakeTemperatureRow(&other, "ELSEWHERE"));
    CTemperature* seventh = Make<CTemperature>(CTemperature::kSign1, "42120,1", 7);
    ASSERT_NE(seventh, nullptr);
    EXPECT_EQ(seventh->SensorRow(), kNone);
    can_packet frame;
    frame.identifier = 0x421A0;
    frame.length = 4;
    frame.data[0] = 0x40;
    frame.data[3] = 90;
    seventh->queue.Push(frame);
    RunInThread([seventh] { seventh->Poll(); });
    EXPECT_EQ(seventh->state, CPeripheral::kValid);
    EXPECT_EQ(store_.Get(dbo::auxIOPortValue, seventh->AuxRow()), 90u);
    EXPECT_EQ(s_.ErrorBits(), 0u) << "no row: no limits to check";

    // Sensors leave in any order; each hands back its own row, and a newcomer takes a free one.
    Destroy(sensors[1]);
    Destroy(seventh);
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 5u);
    CTemperature* next = Make<CTemperature>(CTemperature::kSign1, "42121,1", 9);
    EXPECT_EQ(next->SensorRow(), 1u);
    EXPECT_EQ(s_.Text(dbo::temperatureSensorDescription, 2), "TEMPAMBIENT") << "row 2 kept";
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 6u);
}

TEST_F(TemperatureTest, CabinetSensorOfOnlyACanIdTalksOnTheControlPanelNetwork) {
    CTemperature* cabinet = Make<CTemperature>(CTemperature::kCabinet, "42107");
    ASSERT_NE(cabinet, nullptr);
    EXPECT_EQ(cabinet->busKind, 4);
    EXPECT_STREQ(cabinet->GetBusName(), "CAN Control Panel Driver");
    CTemperature* ambient = Make<CTemperature>(CTemperature::kAmbient, "42108");
    EXPECT_STREQ(ambient->GetBusName(), "CAN Q2 Driver");
    EXPECT_EQ(Make<CTemperature>(17, "42109,1"), nullptr) << "no sensor of that id";
}

TEST_F(TemperatureTest, AnIdentificationOnlySensorStaysReadingUntilData) {
    model_ = &AddModel<sim::TemperatureSensorModel>(0x42105);
    model_->SetFault(sim::CanTestNode::Fault::kIdentificationOnly);
    CTemperature* sensor = Make<CTemperature>(CTemperature::kSign1, "42105,2");
    Passes(sensor, 30);
    EXPECT_EQ(sensor->state, CPeripheral::kReading);
    EXPECT_EQ(sensor->spare, 0x0100);
    model_->SetFault(sim::CanTestNode::Fault::kNone);
    Passes(sensor, 2);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
}

// The controller board's sensor reads the boot monitor's board temperature and sends nothing.
TEST_F(TemperatureTest, ControllerSensorReadsTheBoardTemperature) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("dms_board_temp_" + std::to_string(::getpid()));
    monitor::MonitorConfig config;
    config.boardDir = dir.string();
    config.runMonrc = false;
    config.boardTemperature = -7;
    auto board = std::make_unique<monitor::Monitor>(config);
    ASSERT_TRUE(board->Boot());
    uint32_t fixed = CPeripheralTables::kNewRow;
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&fixed, 3, 2, 1, "SWITCH"));  // start-up phase
    CTemperature* sensor =
        Make<CTemperature>(CTemperature::kController, "42100", CPeripheral::kFixedSlot);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->AuxRow(), 112u) << "a new analog row at start-up";
    const size_t heard = listener_.Heard().size();
    Pass(sensor);
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    EXPECT_EQ(sensor->Temperature(), -7);
    Passes(sensor, 100);
    EXPECT_EQ(listener_.Heard().size(), heard) << "nothing on CAN";
    EXPECT_EQ(sensor->state, CPeripheral::kValid);
    Destroy(sensor);
    board.reset();
    std::filesystem::remove_all(dir);
}

// Two sensors set up their rows: a set-up with no row held hands nothing back.
TEST_F(TemperatureTest, RowSetUpReleasesOnlyAHeldRow) {
    CTemperature* a = Make<CTemperature>(CTemperature::kSign1, "42110,1", 0);
    CTemperature* b = Make<CTemperature>(CTemperature::kSign2, "42111,1", 1);
    EXPECT_EQ(a->SensorRow(), 0u);
    EXPECT_EQ(b->SensorRow(), 1u);
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 2u);
    Destroy(a);
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 1u);
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, 0), 0u);
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, 112), "UNUSED") << "its aux row handed back";
}

// At the end of a boot the kernel goes first; the sensors' end then leaves the store alone.
TEST_F(TemperatureTest, AnEndAfterTheKernelWritesNothing) {
    CTemperature* sensor = SignSensor(20);
    const uint32_t row = sensor->SensorRow();
    Shutdown();
    sensors_.clear();
    EXPECT_EQ(s_.Text(dbo::temperatureSensorDescription, row), "TEMPSIGN1");
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 1u);
}

}  // namespace

}  // namespace
}  // namespace temperature_sensor_test
