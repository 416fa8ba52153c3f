// The sensor steps of the peripheral task's pass: the live, VALID sensors' readings into the
// NTCIP temperature and light objects, and the overheat protection's states with their
// brightness limit, blank request and traps.
#include "devices/sensor_collection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/light_sensor.h"
#include "devices/temperature_sensor.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/can_layer.h"
#include "platform/monitor/monitor.h"
#include "runtime/post_office.h"

namespace sensor_collection_test {
namespace {

using testing_support::SentTraps;
using Octets = std::vector<uint8_t>;

class CollectionTest : public ::testing::Test {
protected:
    CollectionTest() { CanLayerPowerUp(); }
    ~CollectionTest() override {
        task_.reset();
        CanLayerPowerUp();
    }

    PeripheralObjects Objects() {
        PeripheralObjects objects = StoreObjects(store_);
        objects.requestBrightnessUpdate = [this] { ++brightnessUpdates_; };
        return objects;
    }

    // A live sensor of the id answering `reading` (none: never answered).
    template <typename Sensor>
    Sensor* Live(uint16_t id, uint32_t canId) {
        char descriptor[16];
        std::snprintf(descriptor, sizeof descriptor, "%X,1", unsigned(canId));
        auto* sensor = static_cast<Sensor*>(Sensor::Create(
            {uint16_t(task_->Mediator().Count()), id, Sensor::kClassCode, descriptor}, tables_));
        EXPECT_NE(sensor, nullptr);
        task_->Mediator().Append(std::unique_ptr<CPeripheral>(sensor));
        sensor->Poll();  // a light sensor's first poll only starts it
        return sensor;
    }
    static void Reply(can_device* device, std::vector<uint8_t> data) {
        can_packet frame;
        frame.length = uint8_t(data.size());
        std::copy(data.begin(), data.end(), frame.data);
        device->queue.Push(frame);
    }
    static void Reads(CTemperature* sensor, int t) {
        Reply(sensor, {0x40, 1, 1, uint8_t(t)});
        sensor->Poll();
    }
    static void Reads(CLight* sensor, uint16_t level) {
        // Gain 100: the level as sent.
        Reply(sensor, {0x40, 1, 1, 0, 0, uint8_t(level >> 8), uint8_t(level)});
        sensor->Poll();
    }
    static void Silent(CTemperature* sensor) {
        sensor->OnTimerEvent(CTemperature::kCommLossTimer);
        sensor->Poll();
    }
    int Signed(const DbObject& object) { return s_.Signed(object); }
    Octets Slot() {
        uint8_t code[12] = {};
        const uint32_t n = store_.ReadText(dbo::requestCode, code, sizeof code, 2);
        return Octets(code, code + n);
    }

    testing_support::SensorStore s_;
    CDataBase& store_ = s_.store;
    CPeripheralTables tables_{store_};
    PostOffice office_;
    int brightnessUpdates_ = 0;
    std::unique_ptr<CPeripheralTask> task_ = std::make_unique<CPeripheralTask>(office_, Objects());
    CSensorCollection collection_{store_, *task_};
};

// brenShutOffTemp 85 and a message below priority 200 on the sign.
TEST_F(CollectionTest, OverheatDimsThenBlanksThenComesBack) {
    CTemperature* sign = Live<CTemperature>(13, 0x42105);
    store_.Set(dbo::currentBufferRunTimePriority, 3, 0);
    struct Step {
        int t;
        uint8_t state;
        uint8_t limit;
        std::vector<uint32_t> traps;  // number, tempMaxSignHousing
        Octets slot;
    };
    const Octets none;
    const Octets blank = {0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    const Octets released(12, 0);
    const Step steps[] = {
        {81, 0, 100, {}, none},     {82, 1, 50, {}, none},      {84, 1, 50, {}, none},
        {85, 2, 0, {2, 85}, blank}, {90, 2, 0, {}, blank},      {82, 1, 50, {8, 82}, released},
        {80, 1, 50, {}, released},  {79, 0, 100, {}, released}, {84, 1, 50, {}, released},
        {79, 0, 100, {}, released},
    };
    // Each trap goes once the sign is in the state it announces.
    testing_support::WatchTraps watch([&](uint32_t specific) {
        EXPECT_EQ(collection_.State(), specific == 2 ? 2 : 1);
        EXPECT_EQ(Slot(), specific == 2 ? blank : released);
    });
    for (const Step& s : steps) {
        SentTraps().clear();
        Reads(sign, s.t);
        collection_.CollectTemperatures();
        EXPECT_EQ(collection_.State(), s.state) << "at " << s.t;
        EXPECT_EQ(task_->brightnessLimit, s.limit) << "at " << s.t;
        EXPECT_EQ(SentTraps(), s.traps) << "at " << s.t;
        EXPECT_EQ(Slot(), s.slot) << "at " << s.t;
    }
    EXPECT_EQ(store_.Get(dbo::requestSourceMode, 2), 1u);
    EXPECT_EQ(store_.Get(dbo::requestOrigin, 2), 5u);
    EXPECT_EQ(brightnessUpdates_, 6) << "one a change of the limit";
}

TEST_F(CollectionTest, OverheatOffOrAMessageOfPriority200OrAbove) {
    CTemperature* sign = Live<CTemperature>(13, 0x42105);
    store_.Set(dbo::currentBufferRunTimePriority, 3, 0);
    Reads(sign, 86);
    collection_.CollectTemperatures();
    collection_.CollectTemperatures();
    ASSERT_EQ(collection_.State(), CSensorCollection::kShutDown);
    // A message of priority 200 undoes the shutdown at once, and is never dimmed.
    store_.Set(dbo::currentBufferRunTimePriority, 200, 0);
    collection_.CollectTemperatures();
    EXPECT_EQ(collection_.State(), CSensorCollection::kNormal);
    EXPECT_EQ(task_->brightnessLimit, 100);
    EXPECT_EQ(Slot(), Octets(12, 0));
    collection_.CollectTemperatures();
    EXPECT_EQ(collection_.State(), CSensorCollection::kNormal);

    // brenShutOffTemp 0, or bit 0x80 of brenSpecialFeatureSet: no change whatever T.
    store_.Set(dbo::currentBufferRunTimePriority, 3, 0);
    struct Case {
        int shutOff;
        uint32_t features;
    };
    for (const Case c : {Case{0, 0}, Case{85, 0x80}, Case{85, 0xFF}}) {
        s_.SetShutOff(c.shutOff);
        store_.Set(dbo::brenSpecialFeatureSet, c.features, 0);
        for (int t : {84, 86, 127}) {
            Reads(sign, t);
            collection_.CollectTemperatures();
            EXPECT_EQ(collection_.State(), CSensorCollection::kNormal) << c.shutOff << " " << t;
        }
    }
}

TEST_F(CollectionTest, TemperaturesOfTheValidSensorsOnly) {
    // The controller sensor reads the board temperature from the boot monitor.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("dms_collection_" + std::to_string(::getpid()));
    monitor::MonitorConfig config;
    config.boardDir = dir.string();
    config.runMonrc = false;
    config.boardTemperature = 25;
    auto board = std::make_unique<monitor::Monitor>(config);
    ASSERT_TRUE(board->Boot());
    CTemperature* controller = Live<CTemperature>(10, 0x42100);  // fixed: first
    CTemperature* sign1 = Live<CTemperature>(13, 0x42105);
    CTemperature* sign2 = Live<CTemperature>(14, 0x42106);
    CTemperature* cabinet = Live<CTemperature>(11, 0x42107);
    CTemperature* ambient = Live<CTemperature>(12, 0x42108);
    Reads(sign1, 30);
    Reads(sign2, 40);
    Silent(sign2);  // read 40, then silent: COMM ERROR
    controller->Poll();
    Reads(cabinet, -5);
    Silent(cabinet);
    Reads(ambient, -12);
    collection_.CollectTemperatures();
    EXPECT_EQ(Signed(dbo::tempMinSignHousing), 30);
    EXPECT_EQ(Signed(dbo::tempMaxSignHousing), 30);
    EXPECT_EQ(Signed(dbo::tempMinCtrlCabinet), 25) << "the controller's, the cabinet in error";
    EXPECT_EQ(Signed(dbo::tempMaxCtrlCabinet), 25);
    EXPECT_EQ(Signed(dbo::tempMinAmbient), -12);
    EXPECT_EQ(task_->climateFlags & 1, 0);

    Reads(sign2, -20);
    Reads(cabinet, -5);
    collection_.CollectTemperatures();
    EXPECT_EQ(Signed(dbo::tempMinSignHousing), -20);
    EXPECT_EQ(Signed(dbo::tempMaxSignHousing), 30);
    EXPECT_EQ(Signed(dbo::tempMaxCtrlCabinet), -5);

    // None valid: zeros, and the climate flag (unless both climate modes are 2).
    Silent(sign1);
    Silent(sign2);
    Silent(cabinet);
    Silent(ambient);
    task_->Mediator().Destroy(10);  // its board temperature never fails
    collection_.CollectTemperatures();
    EXPECT_EQ(Signed(dbo::tempMaxSignHousing), 0);
    EXPECT_EQ(Signed(dbo::tempMaxCtrlCabinet), 0);
    EXPECT_EQ(Signed(dbo::tempMaxAmbient), 0) << "live but not VALID";
    EXPECT_EQ(task_->climateFlags & 1, 1);
    task_->climateFlags = 0;
    store_.Set(dbo::nvdotOutputState1, 2, 0);
    store_.Set(dbo::nvdotOutputState2, 2, 0);
    collection_.CollectTemperatures();
    EXPECT_EQ(task_->climateFlags & 1, 0);
    int climateSteps = 0;
    collection_.SetClimateStep([&] { ++climateSteps; });
    store_.Set(dbo::nvdotManualRun2, 1, 0);
    collection_.CollectTemperatures();
    EXPECT_EQ(climateSteps, 1) << "a timed climate request runs the step without sensors";

    // An ambient sensor that is not live leaves the ambient objects as they are.
    task_->Mediator().Destroy(12);
    store_.Set(dbo::tempMinAmbient, 7, 0);
    collection_.CollectTemperatures();
    EXPECT_EQ(Signed(dbo::tempMinAmbient), 7);
    task_.reset();
    board.reset();
    std::filesystem::remove_all(dir);
}

TEST_F(CollectionTest, LightLevelsFrontRearAndThePhotocell) {
    for (uint32_t r = 0; r < 4; ++r) {
        store_.Set(dbo::brenLightSensorScale, 100, 0, r);
    }
    CLight* front = Live<CLight>(2, 0x42005);
    CLight* rear = Live<CLight>(3, 0x42006);
    Reads(front, 120);
    Reads(rear, 80);
    collection_.CollectLight();
    EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 2), 80u) << "rear";
    EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 1), 120u) << "front";
    EXPECT_EQ(store_.Get(dbo::dmsIllumPhotocellLevelStatus), 120u);

    // Levels past one octet: the level objects hold 255, the photocell status the whole level.
    CLight* ambient = Live<CLight>(1, 0x42007);
    Reads(ambient, 4000);
    collection_.CollectLight();
    EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 0), 255u);
    EXPECT_EQ(store_.Get(dbo::dmsIllumPhotocellLevelStatus), 4000u);

    // A sensor that is not VALID leaves its object; with none VALID the photocell status is 0.
    for (CLight* sensor : {front, rear, ambient}) {
        sensor->state = CPeripheral::kCommError;
    }
    collection_.CollectLight();
    EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 1), 120u);
    EXPECT_EQ(store_.Get(dbo::dmsIllumPhotocellLevelStatus), 0u);
}

TEST_F(CollectionTest, ShutOffTemperatureChangeResetsTheSignSensorsLimits) {
    CTemperature* sign = Live<CTemperature>(15, 0x42105);
    CTemperature* cabinet = Live<CTemperature>(11, 0x42107);
    s_.SetShutOff(80);
    collection_.ShutOffTempChanged();
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighCritical, sign->SensorRow()), 80);
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighWarning, sign->SensorRow()), 77);
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighCritical, cabinet->SensorRow()), 127);
}

}  // namespace
}  // namespace sensor_collection_test
