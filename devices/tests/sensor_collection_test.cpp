// The sensor steps of the peripheral task's pass: the live, VALID sensors' readings into the
// NTCIP temperature and light objects, and the overheat protection's states with their
// brightness limit, blank request and traps.
#include "devices/sensor_collection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/light_sensor.h"
#include "devices/temperature_sensor.h"
#include "devices/tests/sensor_board_fixture.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/can_layer.h"
#include "platform/monitor/monitor.h"
#include "platform/sim/nvram.h"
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

    // A sensor that is not VALID leaves its object, and with none VALID the photocell status
    // keeps its value too.
    for (CLight* sensor : {front, rear, ambient}) {
        sensor->state = CPeripheral::kCommError;
    }
    collection_.CollectLight();
    EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 1), 120u);
    EXPECT_EQ(store_.Get(dbo::dmsIllumPhotocellLevelStatus), 4000u);
}

TEST_F(CollectionTest, BeforeAnyLightReadingThePhotocellStatusStaysAtZero) {
    Live<CLight>(2, 0x42005);
    Live<CLight>(3, 0x42006);
    collection_.CollectLight();
    EXPECT_EQ(store_.Get(dbo::dmsIllumPhotocellLevelStatus), 0u);
}

// The peripheral task's pass on a stepped clock: simulated sensors on the board's sensor
// network answer (or stop answering) the sensors' requests, and every 5 s of the board's time
// the sensors are polled and the collection runs, as the task does on their pass.
class CollectionBoardTest : public testing_support::SensorBoardTest {
protected:
    using Fault = sim::CanTestNode::Fault;

    CollectionBoardTest() {
        PeripheralObjects objects = StoreObjects(store_);
        objects.requestBrightnessUpdate = [this] { ++brightnessUpdates_; };
        task_ = std::make_unique<CPeripheralTask>(office_, objects);
        collection_ = std::make_unique<CSensorCollection>(store_, *task_);
        store_.Set(dbo::currentBufferRunTimePriority, 3, 0);
        for (uint32_t r = 0; r < 4; ++r) {
            store_.Set(dbo::brenLightSensorScale, 100, 0, r);  // levels as the sensors send them
        }
    }
    // The sensors go with the task, after the kernel as the fixture's own.
    ~CollectionBoardTest() override {
        collection_.reset();
        task_.reset();
    }

    // A sensor of the id in the task's list and its model on the network (bus kind 2, as the
    // factory list's sensors).
    template <typename Sensor, typename Model>
    Model& Add(uint16_t id, uint32_t canId) {
        Model& model = AddModel<Model>(canId);
        AddSensor<Sensor>(id, canId);
        return model;
    }
    // The sensor alone, for a model already on the network.
    template <typename Sensor>
    void AddSensor(uint16_t id, uint32_t canId) {
        char descriptor[16];
        std::snprintf(descriptor, sizeof descriptor, "%X,2", unsigned(canId));
        RunInThread([&] {
            CPeripheral* made = Sensor::Create(
                {uint16_t(task_->Mediator().Count()), id, Sensor::kClassCode, descriptor}, tables_);
            ASSERT_NE(made, nullptr);
            polled_.push_back(made);
            task_->Mediator().Append(std::unique_ptr<CPeripheral>(made));
        });
    }
    void Remove(uint16_t id) {
        RunInThread([&] {
            std::erase(polled_, Live(id));
            task_->Mediator().Destroy(id);
        });
    }
    static void Set(sim::CanDeviceModel& model, const char* key, int value) {
        std::string error;
        ASSERT_TRUE(model.Set(key, std::to_string(value), &error)) << error;
    }

    // One sensor period of the board's clock: every sensor polled, then the collection.
    void Pass() {
        Advance(kSensorPeriod);
        RunInThread([this] {
            for (CPeripheral* sensor : polled_) {
                sensor->Poll();
            }
            collection_->CollectTemperatures();
            collection_->CollectLight();
        });
    }
    void PassFor(int seconds) {
        for (int t = 0; t < seconds; t += 5) {
            Pass();
        }
    }
    // Passes until the sensor is VALID again (an identification request may come first): the
    // collection has then run once on its new reading.
    bool PassUntilValid(uint16_t id) {
        for (int i = 0; i < 6 && !Live(id)->IsValid(); ++i) {
            Pass();
        }
        return Live(id)->IsValid();
    }
    CPeripheral* Live(uint16_t id) { return CPeripheralTask::FindPeripheral(task_.get(), id); }
    bool Blank() {
        uint8_t code[12] = {};
        const uint32_t n = store_.ReadText(dbo::requestCode, code, sizeof code, 2);
        const uint8_t blank[12] = {0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
        return n == sizeof blank && std::equal(code, code + n, blank);
    }
    uint8_t Limit() const { return task_->brightnessLimit; }
    uint32_t Photocell() { return store_.Get(dbo::dmsIllumPhotocellLevelStatus); }

    PostOffice office_;
    int brightnessUpdates_ = 0;
    std::unique_ptr<CPeripheralTask> task_;
    std::unique_ptr<CSensorCollection> collection_;
    std::vector<CPeripheral*> polled_;
};

// brenShutOffTemp 85, a message below priority 200 on the sign. A sign sensor reads, the
// overheat protection settles, then the sensor is lost for 420 s of the board's time (silent,
// or answering only identification requests: either way COMM ERROR after 400 s, and
// tempMaxSignHousing reads 0). A lost sensor is not a reading: the state, the brightness limit
// and the blank request hold on every pass, and no trap goes. The next reading moves the state
// on from where it was.
TEST_F(CollectionBoardTest, ALostSignSensorHoldsTheOverheatState) {
    struct Overheat {
        int t;
        uint8_t state;
        uint8_t limit;
        bool blank;
        std::vector<uint32_t> traps;  // number, tempMaxSignHousing
    };
    struct Case {
        const char* name;
        Overheat before;  // settled on a reading
        Fault loss;
        Overheat after;  // one step on the next reading
    };
    const Case cases[] = {
        {"shut down at 86, silent, then 80",
         {86, 2, 0, true, {2, 86}},
         Fault::kSilent,
         {80, 1, 50, false, {8, 80}}},
        // Still at brenShutOffTemp - 3 or above after the loss: not cooled, the sign stays blank.
        {"shut down at 86, identification only, then 84",
         {86, 2, 0, true, {2, 86}},
         Fault::kIdentificationOnly,
         {84, 2, 0, true, {}}},
        // Held in warning, not back to normal: 85 shuts down at once.
        {"warning at 83, silent, then 85",
         {83, 1, 50, false, {}},
         Fault::kSilent,
         {85, 2, 0, true, {2, 85}}},
        {"warning at 83, identification only, then 79",
         {83, 1, 50, false, {}},
         Fault::kIdentificationOnly,
         {79, 0, 100, false, {}}},
        {"normal at 31, silent, then 82",
         {31, 0, 100, false, {}},
         Fault::kSilent,
         {82, 1, 50, false, {}}},
    };
    // Each case on a sensor of its own: 13, 14, 15, 13, ...
    uint16_t id = CTemperature::kSign1;
    uint32_t canId = 0x42105;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(collection_->State(), CSensorCollection::kNormal);
        auto& model = Add<CTemperature, sim::TemperatureSensorModel>(id, canId);
        Set(model, "temp", c.before.t);
        SentTraps().clear();
        PassFor(20);
        ASSERT_TRUE(Live(id)->IsValid());
        EXPECT_EQ(s_.Signed(dbo::tempMaxSignHousing), c.before.t);
        EXPECT_EQ(collection_->State(), c.before.state);
        EXPECT_EQ(Limit(), c.before.limit);
        EXPECT_EQ(Blank(), c.before.blank);
        EXPECT_EQ(SentTraps(), c.before.traps);

        SentTraps().clear();
        const int updates = brightnessUpdates_;
        model.SetFault(c.loss);
        for (int t = 5; t <= 420; t += 5) {
            Pass();
            ASSERT_EQ(collection_->State(), c.before.state) << "lost for " << t << " s";
            ASSERT_EQ(Limit(), c.before.limit) << "lost for " << t << " s";
            ASSERT_EQ(Blank(), c.before.blank) << "lost for " << t << " s";
        }
        EXPECT_EQ(Live(id)->state, CPeripheral::kCommError);
        EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus,
                             static_cast<CTemperature*>(Live(id))->SensorRow()),
                  3u);
        EXPECT_EQ(s_.Signed(dbo::tempMaxSignHousing), 0) << "no sensor, no temperature";
        EXPECT_EQ(task_->climateFlags & CSensorCollection::kNoHousingTemperature, 1);
        EXPECT_EQ(SentTraps(), std::vector<uint32_t>{}) << "no trap for the loss";
        EXPECT_EQ(brightnessUpdates_, updates);

        model.SetFault(Fault::kNone);
        Set(model, "temp", c.after.t);
        ASSERT_TRUE(PassUntilValid(id));
        EXPECT_EQ(collection_->State(), c.after.state);
        EXPECT_EQ(Limit(), c.after.limit);
        EXPECT_EQ(Blank(), c.after.blank);
        EXPECT_EQ(SentTraps(), c.after.traps);

        // Cool, back to normal, and the sensor gone for the next case.
        Set(model, "temp", 20);
        PassFor(15);
        ASSERT_EQ(collection_->State(), CSensorCollection::kNormal);
        ASSERT_EQ(Limit(), 100);
        model.SetFault(Fault::kUnplugged);
        Remove(id);
        id = id == CTemperature::kSign3 ? CTemperature::kSign1 : uint16_t(id + 1);
        ++canId;
    }
}

// A message of priority 200 or more still ends the protection while the sensor is lost: that
// exemption does not rest on a temperature.
TEST_F(CollectionBoardTest, AMessageOfPriority200EndsAHeldShutdown) {
    auto& model = Add<CTemperature, sim::TemperatureSensorModel>(CTemperature::kSign1, 0x42105);
    Set(model, "temp", 86);
    PassFor(20);
    ASSERT_EQ(collection_->State(), CSensorCollection::kShutDown);
    model.SetFault(Fault::kSilent);
    PassFor(420);
    ASSERT_EQ(Live(CTemperature::kSign1)->state, CPeripheral::kCommError);
    ASSERT_EQ(collection_->State(), CSensorCollection::kShutDown);
    SentTraps().clear();
    store_.Set(dbo::currentBufferRunTimePriority, 200, 0);
    Pass();
    EXPECT_EQ(collection_->State(), CSensorCollection::kNormal);
    EXPECT_EQ(Limit(), 100);
    EXPECT_FALSE(Blank());
    EXPECT_EQ(SentTraps(), std::vector<uint32_t>{});
}

// brenShutOffTemp 85. The protection switched off, by bit 0x80 of brenSpecialFeatureSet or by
// brenShutOffTemp 0, in shutdown at 86 or in warning at 83: on the next pass the sign is normal
// at full brightness, the blank request released, and no trap goes. At 0 no limit is checked, so
// the sign sensor's warning and critical temperature go at once; with the bit they follow the
// readings. Cooled to 31 nothing is left. Switched on again at the same temperature the
// protection starts from normal and the sensor raises its alarms again.
TEST_F(CollectionBoardTest, SwitchingOverheatProtectionOffUndoesIt) {
    constexpr uint32_t kWarning = CPeripheralTables::kTemperatureWarning;
    constexpr uint32_t kAlarms = kWarning | CPeripheralTables::kCriticalTemperature;
    constexpr uint8_t kDimmed = CSensorCollection::kWarning;
    constexpr uint8_t kBlanked = CSensorCollection::kShutDown;
    struct Case {
        const char* name;
        int t;
        uint8_t state;  // reached at t
        bool byZero;    // brenShutOffTemp 0, or else the bit
        uint32_t alarms;
        std::vector<uint32_t> traps;  // on the way to the state
    };
    const Case cases[] = {
        {"shut down at 86, the bit", 86, kBlanked, false, kAlarms, {2, 86}},
        {"shut down at 86, brenShutOffTemp 0", 86, kBlanked, true, kAlarms, {2, 86}},
        {"warning at 83, the bit", 83, kDimmed, false, kWarning, {}},
        {"warning at 83, brenShutOffTemp 0", 83, kDimmed, true, kWarning, {}},
    };
    const auto switchOff = [this](bool byZero, bool off) {
        if (byZero) {
            s_.SetShutOff(off ? 0 : 85);
            RunInThread([this] { collection_->ShutOffTempChanged(); });  // letter 87
        } else {
            store_.Set(dbo::brenSpecialFeatureSet, off ? CSensorCollection::kProtectionOff : 0, 0);
        }
    };
    auto& model = Add<CTemperature, sim::TemperatureSensorModel>(CTemperature::kSign1, 0x42105);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the state reached first with the protection on from the start, then after it
        // was switched on again.
        for (int round = 0; round < 2; ++round) {
            SentTraps().clear();
            if (round == 1) {
                switchOff(c.byZero, false);
            }
            Set(model, "temp", c.t);
            PassFor(20);
            ASSERT_TRUE(Live(CTemperature::kSign1)->IsValid());
            ASSERT_EQ(collection_->State(), c.state) << "round " << round;
            ASSERT_EQ(Blank(), c.state == kBlanked);
            ASSERT_EQ(s_.ErrorBits() & kAlarms, c.alarms) << "round " << round;
            EXPECT_EQ(SentTraps(), c.traps) << "round " << round;

            SentTraps().clear();
            const int updates = brightnessUpdates_;
            switchOff(c.byZero, true);
            Pass();
            EXPECT_EQ(collection_->State(), CSensorCollection::kNormal);
            EXPECT_EQ(Limit(), 100);
            EXPECT_EQ(brightnessUpdates_, updates + 1);
            EXPECT_FALSE(Blank());
            EXPECT_EQ(s_.ErrorBits() & kAlarms, c.byZero ? 0 : c.alarms);

            Set(model, "temp", 31);
            PassFor(15);
            EXPECT_EQ(collection_->State(), CSensorCollection::kNormal);
            EXPECT_EQ(Limit(), 100);
            EXPECT_FALSE(Blank());
            EXPECT_EQ(s_.ErrorBits() & kAlarms, 0u) << "at 31";
            EXPECT_EQ(SentTraps(), std::vector<uint32_t>{});
        }
        switchOff(c.byZero, false);
    }
}

// Front (2) and rear (3) light sensors read, then are lost (80 data requests unanswered, about
// 440 s of the board's time): with both lost the photocell status keeps its level, as the front
// and rear levels keep theirs, also when they fall silent a pass apart and reach their error a
// poll apart (the one still VALID in between has only its stale reading). One sensor lost while
// the other answers gives the other's level alone. The next reading moves the level on.
TEST_F(CollectionBoardTest, LostLightSensorsKeepThePhotocellLevel) {
    constexpr int kNever = -1;
    struct Case {
        const char* name;
        int front, rear;
        int frontLost, rearLost;  // the pass of the loss, or never
        uint32_t held;            // dmsIllumPhotocellLevelStatus after the loss
        int frontAgain;
        uint32_t again;  // once the front reads again
    };
    const Case cases[] = {
        {"both lost in daylight", 5000, 4000, 0, 0, 5000, 300, 300},
        {"daylight, the front lost a pass first", 5000, 4000, 0, 1, 5000, 300, 300},
        {"daylight, the rear lost a pass first", 5000, 4000, 1, 0, 5000, 300, 300},
        {"both lost at dusk", 120, 80, 0, 0, 120, 90, 90},
        {"dusk, the front lost a pass first", 120, 80, 0, 1, 120, 90, 90},
        {"dusk, the rear lost a pass first", 120, 80, 1, 0, 120, 90, 90},
        {"the front lost: the rear alone", 120, 80, 0, kNever, 80, 150, 150},
        {"the rear lost: the front alone", 120, 200, kNever, 0, 120, 100, 100},
    };
    auto& front = Add<CLight, sim::LightSensorModel>(2, 0x42005);
    auto& rear = Add<CLight, sim::LightSensorModel>(3, 0x42006);
    EXPECT_EQ(Photocell(), 0u) << "no reading yet";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        front.SetFault(Fault::kNone);
        rear.SetFault(Fault::kNone);
        Set(front, "b", c.front);
        Set(rear, "b", c.rear);
        PassFor(30);
        ASSERT_TRUE(Live(2)->IsValid() && Live(3)->IsValid());
        const uint32_t before = uint32_t(std::max(c.front, c.rear));
        EXPECT_EQ(Photocell(), before);

        // Every pass shows the level before the loss or the one it settles at.
        for (int pass = 0; pass < 96; ++pass) {
            if (pass == c.frontLost) {
                front.SetFault(Fault::kSilent);
            }
            if (pass == c.rearLost) {
                rear.SetFault(Fault::kSilent);
            }
            Pass();
            const uint32_t level = Photocell();
            ASSERT_TRUE(level == before || level == c.held) << level << " after pass " << pass;
        }
        EXPECT_EQ(Live(2)->state,
                  c.frontLost != kNever ? CPeripheral::kCommError : CPeripheral::kValid);
        EXPECT_EQ(Live(3)->state,
                  c.rearLost != kNever ? CPeripheral::kCommError : CPeripheral::kValid);
        EXPECT_EQ(Photocell(), c.held);
        EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 1), uint32_t(std::min(c.front, 255)))
            << "front";
        EXPECT_EQ(store_.Get(dbo::ledstarLightReadings, 2), uint32_t(std::min(c.rear, 255)))
            << "rear";

        // The front reads again, the rear as it is.
        front.SetFault(Fault::kNone);
        Set(front, "b", c.frontAgain);
        const uint32_t expected =
            c.rearLost != kNever ? c.again : std::max<uint32_t>(c.again, uint32_t(c.rear));
        for (int i = 0; i < 6 && Photocell() != expected; ++i) {
            Pass();
        }
        EXPECT_EQ(Photocell(), expected);
    }
}

// The board's battery-backed registers from a board directory of the test's own, on the bus
// while the board runs; the front (2) and rear (3) light sensors' models on the network.
class KeptLightTest : public CollectionBoardTest {
protected:
    static constexpr long kRamInFile = 56;  // nvram.bin's offset of the battery-backed RAM

    KeptLightTest()
        : front_(AddModel<sim::LightSensorModel>(0x42005)),
          rear_(AddModel<sim::LightSensorModel>(0x42006)) {}
    ~KeptLightTest() override {
        nvram_.Close();
        std::filesystem::remove_all(root_);
    }

    // A start on the board directory: a new collection over the store, whose volatile
    // photocell status starts at 0, and the two sensors made anew.
    void Start(const std::string& dir) {
        ASSERT_TRUE(nvram_.Open(dir));
        nvram_.Attach();
        store_.Set(dbo::dmsIllumPhotocellLevelStatus, 0, 0);
        collection_ = std::make_unique<CSensorCollection>(store_, *task_);
        AddSensor<CLight>(2, 0x42005);
        AddSensor<CLight>(3, 0x42006);
    }
    void Stop() {
        Remove(2);
        Remove(3);
        collection_.reset();
        nvram_.Close();
    }
    void Lose() {
        front_.SetFault(Fault::kSilent);
        rear_.SetFault(Fault::kSilent);
    }
    static void WriteRam(const std::string& dir, const Octets& bytes) {
        FILE* f = std::fopen((dir + "/nvram.bin").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, kRamInFile, SEEK_SET);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    const std::filesystem::path root_ = std::filesystem::path(::testing::TempDir()) /
                                        ("dms_kept_light_" + std::to_string(::getpid()));
    sim::Nvram nvram_;
    sim::LightSensorModel& front_;
    sim::LightSensorModel& rear_;
};

// Light sensors read, then both are lost (the level held), then the board restarts with them
// still lost: from the start until a reading the level is the one kept in the battery-backed
// RAM, so that a sign lost in daylight is not dimmed. None kept (a new board, a lost battery,
// an older file, damaged bytes) is 0. A reading moves it on, and the new level is the one kept.
TEST_F(KeptLightTest, TheLastLevelStandsAfterARestartUntilAReading) {
    struct Case {
        const char* name;
        int front, rear;
        std::function<void(const std::string& dir)> meanwhile;  // while the board is off
        uint32_t kept;
    };
    const auto ram = [](Octets bytes) {
        return [bytes](const std::string& dir) { WriteRam(dir, bytes); };
    };
    const Case cases[] = {
        {"daylight", 5000, 4000, nullptr, 5000},
        {"dusk", 80, 120, nullptr, 120},
        {"the battery lost", 5000, 4000, [](const std::string& d) { sim::Nvram::LoseBattery(d); },
         0},
        {"an older file: zeros", 5000, 4000, ram({0, 0, 0, 0}), 0},
        {"a level bit flipped", 5000, 4000, ram({0x13, 0x89, 0xEC, 0x77}), 0},
        {"all ones", 5000, 4000, ram({0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {"level 4321 and its complement", 5000, 4000, ram({0x10, 0xE1, 0xEF, 0x1E}), 4321},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = (root_ / std::to_string(n++)).string();
        std::filesystem::create_directories(dir);
        front_.SetFault(Fault::kNone);
        rear_.SetFault(Fault::kNone);
        Set(front_, "b", c.front);
        Set(rear_, "b", c.rear);
        Start(dir);
        Pass();
        EXPECT_EQ(Photocell(), 0u) << "a new board, before a reading";
        PassFor(30);
        const uint32_t read = uint32_t(std::max(c.front, c.rear));
        ASSERT_EQ(Photocell(), read);
        Lose();
        PassFor(450);
        ASSERT_EQ(Live(2)->state, CPeripheral::kCommError);
        ASSERT_EQ(Live(3)->state, CPeripheral::kCommError);
        ASSERT_EQ(Photocell(), read) << "held while the sensors are lost";
        Stop();
        if (c.meanwhile) {
            c.meanwhile(dir);
        }

        Start(dir);
        for (int t = 5; t <= 450; t += 5) {
            Pass();
            ASSERT_EQ(Photocell(), c.kept) << t << " s after the start";
        }
        EXPECT_EQ(Live(2)->state, CPeripheral::kCommError);

        // The front reads again; lost again, its level is the one the next start finds.
        front_.SetFault(Fault::kNone);
        Set(front_, "b", 300);
        ASSERT_TRUE(PassUntilValid(2));
        EXPECT_EQ(Photocell(), 300u);
        Lose();
        Stop();
        Start(dir);
        Pass();
        EXPECT_EQ(Photocell(), 300u) << "the new level kept";
        Stop();
    }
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
