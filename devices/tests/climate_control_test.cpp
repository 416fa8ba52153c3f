// The climate step, call by call with globalTime set by the test: the warm-up after an
// initialisation, forced outputs and their deadlines, the burn-in override, the temperature,
// humidity, timed-request, fan-test and heater-request controllers, how often the task's pass
// runs the step, and requests, durations and readings out of range.
#include "devices/climate_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/peripheral_tables.h"
#include "devices/peripheral_wiring.h"
#include "devices/sensor_collection.h"
#include "devices/temperature_sensor.h"
#include "devices/tests/sensor_store.h"
#include "peripherals/can_layer.h"
#include "runtime/post_office.h"

namespace climate_control_test {
namespace {

constexpr uint32_t kOut0 = 1u << 23;
constexpr uint32_t kOut1 = 1u << 22;
constexpr uint32_t kOut2 = 1u << 21;
constexpr uint32_t kOut3 = 1u << 19;
constexpr uint32_t kOut4 = 1u << 18;
constexpr uint32_t kAll = kOut0 | kOut1 | kOut2 | kOut3 | kOut4;
constexpr uint32_t kBurnIn = 1u << 20;
constexpr uint32_t kStart = 1000000;

class ClimateTest : public ::testing::Test {
protected:
    ClimateTest() {
        CanLayerPowerUp();
        store_.SetTimeRegisters(&clock_);
        At(kStart);
        store_.Set(dbo::nvdotManualRun1, 2, 0);
        store_.Set(dbo::nvdotManualRun2, 2, 0);
    }
    ~ClimateTest() override {
        task_.reset();
        CanLayerPowerUp();
    }

    void At(uint32_t seconds) { store_.SetRegisterTime(dbo::globalTime, seconds, 0); }
    void Later(uint32_t seconds) { At(store_.GetRegisterTime(dbo::globalTime) + seconds); }
    // Initialised and warmed up: the next call evaluates the controllers.
    void WarmUp() {
        climate_.Step(1);
        for (unsigned i = 1; i < CClimateControl::kWarmUpCalls; ++i) {
            climate_.Step(0);
        }
    }
    uint32_t Step() {
        climate_.Step(0);
        return task_->outputWord & (kAll | kBurnIn);
    }
    void Force(unsigned k, uint8_t request, uint32_t seconds) {
        task_->outputRequests[k] = request;
        task_->forcedDurations[k] = seconds;
    }
    void HousingTemperatures(int lowest, int highest) {
        store_.Set(dbo::tempMinSignHousing, uint8_t(lowest), 0);
        store_.Set(dbo::tempMaxSignHousing, uint8_t(highest), 0);
    }

    testing_support::SensorStore s_;
    CDataBase& store_ = s_.store;
    MemoryTimeRegisters clock_;
    CPeripheralTables tables_{store_};  // outlives the task's peripherals
    PostOffice office_;
    std::unique_ptr<CPeripheralTask> task_ =
        std::make_unique<CPeripheralTask>(office_, StoreObjects(store_));
    CClimateControl climate_{store_, *task_};
};

TEST_F(ClimateTest, NoOutputMovesWithin24CallsOfAnInitialisation) {
    store_.Set(dbo::displayTestMode, 30, 0);  // every controller's burn-in: all outputs asked
    task_->outputWord = kAll | 0xFF;
    climate_.Step(1);
    EXPECT_EQ(task_->outputWord, 0xFFu) << "the climate outputs cleared, the others kept";
    for (unsigned call = 2; call <= CClimateControl::kWarmUpCalls; ++call) {
        EXPECT_EQ(Step(), 0u) << "call " << call;
    }
    EXPECT_EQ(Step(), kAll | kBurnIn) << "call 25 evaluates";
    // A list apply in the middle starts the count again.
    climate_.Step(1);
    EXPECT_EQ(task_->outputWord & kAll, 0u);
    EXPECT_EQ(task_->climatePassCounter, 1);
}

// The sign-housing sensor valid: the collection and the optional-peripheral check each run the
// step, so 12 passes warm it up; without one, 24.
TEST_F(ClimateTest, APassRunsTheStepTwiceWhileAHousingSensorIsValid) {
    auto climate = std::make_shared<CClimateControl>(store_, *task_);
    CPeripheralTask::PassSteps steps =
        SensorSteps(std::make_shared<CSensorCollection>(store_, *task_), climate);
    steps.reinitClimate();
    EXPECT_EQ(task_->climatePassCounter, 1);
    for (int pass = 0; pass < 3; ++pass) {
        steps.collectTemperatures();
        steps.checkOptionalPeripherals();
    }
    EXPECT_EQ(task_->climatePassCounter, 4) << "once a pass without a sensor";
    EXPECT_EQ(task_->climateFlags, CClimateControl::kNo630 | CClimateControl::kNo631 |
                                       CSensorCollection::kNoHousingTemperature);

    auto* sensor = static_cast<CTemperature*>(CTemperature::Create(
        {0, CTemperature::kSign1, CTemperature::kClassCode, "42105,1"}, tables_));
    ASSERT_NE(sensor, nullptr);
    task_->Mediator().Append(std::unique_ptr<CPeripheral>(sensor));
    sensor->Poll();
    can_packet reply;
    reply.length = 4;
    reply.data[0] = 0x40;
    reply.data[1] = reply.data[2] = 1;
    reply.data[3] = 30;
    sensor->queue.Push(reply);
    sensor->Poll();
    ASSERT_TRUE(sensor->IsValid());
    for (int pass = 0; pass < 3; ++pass) {
        steps.collectTemperatures();
        steps.checkOptionalPeripherals();
    }
    EXPECT_EQ(task_->climatePassCounter, 10) << "twice a pass with one";
    EXPECT_EQ(task_->climateFlags & CSensorCollection::kNoHousingTemperature, 0);
}

// Output 0 forced on for 60 s, output 2 forced off for 100 s while the burn-in asks for all.
TEST_F(ClimateTest, ForcedOutputsAndTheirDeadlines) {
    WarmUp();
    Force(0, CClimateControl::kForcedOn, 60);
    Force(2, CClimateControl::kForcedOff, 100);
    struct Case {
        uint32_t later;
        uint8_t pattern;
        uint32_t bits;
        uint8_t request0;
        uint8_t request2;
    };
    const Case cases[] = {
        {0, 1, kOut0, 2, 3},                                      // at once
        {0, 30, kOut0 | kOut1 | kOut3 | kOut4 | kBurnIn, 2, 3},   // forced off stays off
        {60, 30, kOut0 | kOut1 | kOut3 | kOut4 | kBurnIn, 2, 3},  // 60 s: not yet past
        {1, 1, 0, 1, 3},  // past the deadline: automatic, request 1
        {39, 1, 0, 1, 3},
        {1, 30, kAll | kBurnIn, 1, 1},  // output 2's deadline passed
    };
    uint32_t elapsed = 0;
    for (const Case& c : cases) {
        Later(c.later);
        elapsed += c.later;
        store_.Set(dbo::displayTestMode, c.pattern, 0);
        EXPECT_EQ(Step(), c.bits) << "after " << elapsed << " s";
        EXPECT_EQ(task_->outputRequests[0], c.request0) << "after " << elapsed << " s";
        EXPECT_EQ(task_->outputRequests[2], c.request2) << "after " << elapsed << " s";
    }
}

TEST_F(ClimateTest, RequestsTurnForcedOutputsAroundAndBack) {
    WarmUp();
    Force(1, CClimateControl::kForcedOn, 30);
    EXPECT_EQ(Step(), kOut1);
    Force(1, CClimateControl::kForcedOff, 30);
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(task_->outputStates[1], 6 + 3);
    Force(1, CClimateControl::kForcedOn, 30);
    EXPECT_EQ(Step(), kOut1) << "forced on again";
    Force(1, CClimateControl::kAutomatic, 0);
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(task_->outputStates[1], CClimateControl::AutomaticCode(1));
}

// Requests the screen does not offer change nothing; a duration past the end of time holds the
// output instead of ending it at once.
TEST_F(ClimateTest, RequestsAndDurationsOutOfRange) {
    WarmUp();
    for (uint8_t request : {0, 4, 9, 255}) {
        Force(3, request, 60);
        EXPECT_EQ(Step(), 0u) << "request " << int(request);
        EXPECT_EQ(task_->outputStates[3], CClimateControl::AutomaticCode(3));
    }
    Force(3, CClimateControl::kForcedOn, 0xFFFFFFFF);
    EXPECT_EQ(Step(), kOut3);
    Later(1000000);
    EXPECT_EQ(Step(), kOut3);
    task_->outputStates[4] = 200;  // a state code of no mode
    EXPECT_EQ(Step(), kOut3);
}

TEST_F(ClimateTest, HumidityAt95TurnsOutputs1And3OnUntilBelow91) {
    WarmUp();
    struct Case {
        uint32_t humidity;
        uint32_t bits;
    };
    const Case cases[] = {{94, 0},
                          {95, kOut1 | kOut3},
                          {92, kOut1 | kOut3},
                          {91, kOut1 | kOut3},
                          {0, kOut1 | kOut3},
                          {90, 0},
                          {0, 0},
                          {255, kOut1 | kOut3},
                          {1, 0}};
    for (const Case& c : cases) {
        store_.Set(dbo::brenSensorPercent.At(0), c.humidity, kDbSkipValidation);
        EXPECT_EQ(Step(), c.bits) << "humidity " << c.humidity;
    }
}

// The product's thresholds answer 0: any housing temperature above 0 cools.
TEST_F(ClimateTest, TemperatureCoolsAndHeatsTheHousing) {
    WarmUp();
    struct Case {
        int lowest;
        int highest;
        uint32_t bits;
    };
    const Case cases[] = {
        {0, 0, 0},                        // no sensor
        {1, 1, kOut0 | kOut1 | kOut2},    // cooling
        {-20, 0, kOut0 | kOut1 | kOut2},  // 0 is no reading: still cooling
        {-20, -1, 0},                     // at or below B: ends
        {-20, -1, kOut1 | kOut3},         // idle: below 5 heats
        {7, 7, kOut1 | kOut3},
        {8, 9, 0},  // at 8 heating ends
        {8, 9, kOut0 | kOut1 | kOut2},
    };
    for (const Case& c : cases) {
        HousingTemperatures(c.lowest, c.highest);
        EXPECT_EQ(Step(), c.bits) << c.lowest << " .. " << c.highest;
    }
}

TEST_F(ClimateTest, TimedRequestsRun180SecondsThenBothGoBackTo2) {
    WarmUp();
    struct Case {
        const char* what;
        uint32_t later;
        uint32_t a;  // 0: as it is
        uint32_t b;
        uint32_t bits;
        uint32_t aAfter;
        uint32_t bAfter;
    };
    const uint32_t A = kOut0 | kOut1 | kOut2;
    const uint32_t B = kOut1 | kOut3 | kOut4;
    const Case cases[] = {
        {"A on", 0, 1, 0, A, 1, 2},
        {"180 s later", 180, 0, 0, A, 1, 2},
        {"past its deadline", 1, 0, 0, 0, 2, 2},
        {"B on", 5, 0, 1, B, 2, 1},
        {"B off by the central system", 5, 0, 2, 0, 2, 2},
        {"both: B's state first", 5, 1, 1, kAll, 1, 1},
        {"then both", 1, 0, 0, kAll, 1, 1},
        {"both 180 s after the last", 180, 0, 0, kAll, 1, 1},
        {"past it", 1, 0, 0, 0, 2, 2},
        {"A, then B joins", 0, 1, 0, A, 1, 2},
        {"B joins", 100, 0, 1, kAll, 1, 1},
        {"a new deadline", 179, 0, 0, kAll, 1, 1},
        {"A off ends both", 1, 2, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        Later(c.later);
        if (c.a != 0) {
            store_.Set(dbo::nvdotManualRun1, c.a, 0);
        }
        if (c.b != 0) {
            store_.Set(dbo::nvdotManualRun2, c.b, 0);
        }
        EXPECT_EQ(Step(), c.bits) << c.what;
        EXPECT_EQ(store_.Get(dbo::nvdotManualRun1), c.aAfter) << c.what;
        EXPECT_EQ(store_.Get(dbo::nvdotManualRun2), c.bAfter) << c.what;
    }
}

TEST_F(ClimateTest, AnInitialisationTurnsTheTimedRequestsAndTheFanTestOff) {
    store_.Set(dbo::nvdotManualRun1, 1, 0);
    store_.Set(dbo::nvdotManualRun2, 1, 0);
    store_.Set(dbo::fanTestActivation, 3, 0);
    climate_.Step(1);
    EXPECT_EQ(store_.Get(dbo::nvdotManualRun1), 2u);
    EXPECT_EQ(store_.Get(dbo::nvdotManualRun2), 2u);
    EXPECT_EQ(store_.Get(dbo::fanTestActivation), 2u);
}

TEST_F(ClimateTest, AFanTestWithoutFanRowsEndsAtTheNextEvaluation) {
    CPeripheralTables tables(store_);
    uint32_t heater = CPeripheralTables::kNone;
    ASSERT_TRUE(tables.RegisterClimateRow(&heater, "HEATER PASSED", 7, "HEATER1"));
    WarmUp();
    store_.Set(dbo::fanTestActivation, 3, 0);
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(store_.Get(dbo::fanTestActivation), 2u);
    EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlTestActivation, heater), 0u) << "not a fan row";
}

// Rows of kind 2 and 3 go under test and outputs 0-2 run until every row's test ended; a row
// no peripheral ends (a flow sensor's) goes back after 180 s with the test.
TEST_F(ClimateTest, AFanTestRunsUntilItsRowsEndOr180Seconds) {
    CPeripheralTables tables(store_);
    uint32_t rows[3] = {CPeripheralTables::kNone, CPeripheralTables::kNone,
                        CPeripheralTables::kNone};
    ASSERT_TRUE(tables.RegisterClimateRow(&rows[0], "FANS PASSED", 3, "FAN7"));
    ASSERT_TRUE(tables.RegisterClimateRow(&rows[1], "HEATER PASSED", 7, "HEATER1"));
    ASSERT_TRUE(tables.RegisterClimateRow(&rows[2], "INTAKE FAN AND FILTER DIAGNOSTICS PASSED", 2,
                                          "FLOW SENSOR1"));
    WarmUp();
    const uint32_t fans = kOut0 | kOut1 | kOut2;
    store_.Set(dbo::fanTestActivation, 3, 0);
    EXPECT_EQ(Step(), fans);
    for (uint32_t r : {rows[0], rows[2]}) {
        EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlTestActivation, r), 3u) << "row " << r;
    }
    EXPECT_NE(store_.Get(dbo::dmsClimateCtrlTestActivation, rows[1]), 3u);
    // The fan's own test ends; the flow sensor's row stays under test.
    store_.Set(dbo::dmsClimateCtrlTestActivation, 2, 0, rows[0]);
    Later(180);
    EXPECT_EQ(Step(), fans);
    EXPECT_EQ(store_.Get(dbo::fanTestActivation), 3u);
    Later(1);
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlTestActivation, rows[2]), 2u);
    EXPECT_EQ(store_.Get(dbo::fanTestActivation), 2u);
    EXPECT_EQ(Step(), 0u);
}

TEST_F(ClimateTest, BurnInPatternsTurnEveryAutomaticOutputAndBit20On) {
    WarmUp();
    for (uint32_t pattern : {25u, 30u, 31u}) {
        store_.Set(dbo::displayTestMode, pattern, 0);
        EXPECT_EQ(Step(), kAll | kBurnIn) << "pattern " << pattern;
    }
    store_.Set(dbo::displayTestMode, 1, 0);
    EXPECT_EQ(Step(), 0u);
    // Restarted in the middle of a burn-in that has ended meanwhile: bit 20 goes too.
    store_.Set(dbo::displayTestMode, 30, 0);
    EXPECT_EQ(Step(), kAll | kBurnIn);
    WarmUp();
    store_.Set(dbo::displayTestMode, 1, 0);
    EXPECT_EQ(Step(), 0u);
}

// The heater request (1) heats below 20 degrees after its own 25 calls, until 26 or the
// request ends.
TEST_F(ClimateTest, TheHeaterRequestRunsOutput4) {
    WarmUp();
    HousingTemperatures(15, 15);
    store_.Set(dbo::climateHeaterRequest, 1, 0);
    // The temperature controller cools at 15 degrees (outputs 0-2); output 4 is the heater
    // request's alone.
    for (unsigned call = 1; call <= CClimateControl::kHeaterWarmUpCalls; ++call) {
        EXPECT_EQ(Step() & kOut4, 0u) << "call " << call;
    }
    EXPECT_EQ(Step() & kOut4, 0u) << "start state: off";
    EXPECT_EQ(Step() & kOut4, kOut4) << "requested, below 20";
    EXPECT_EQ(task_->heaterRequestState, CClimateControl::kHeaterOn);
    HousingTemperatures(26, 26);
    EXPECT_EQ(Step() & kOut4, 0u) << "26 degrees";
    HousingTemperatures(19, 19);
    EXPECT_EQ(Step() & kOut4, kOut4);
    store_.Set(dbo::climateHeaterRequest, 2, 0);
    EXPECT_EQ(Step() & kOut4, 0u) << "request withdrawn";
    store_.Set(dbo::displayTestMode, 31, 0);
    EXPECT_EQ(Step() & kOut4, kOut4);
    EXPECT_EQ(task_->heaterRequestState, CClimateControl::kHeaterForced);
}

TEST_F(ClimateTest, TheOptionalPeripheralsFlags) {
    task_->climateFlags = 0x1;
    climate_.CheckOptionalPeripherals();
    EXPECT_EQ(task_->climateFlags, 0x1 | CClimateControl::kNo630 | CClimateControl::kNo631);
    EXPECT_EQ(task_->climatePassCounter, 1) << "then one step";
}

}  // namespace
}  // namespace climate_control_test
