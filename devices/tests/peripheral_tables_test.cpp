// The status tables the peripherals fill: rows allocated and handed back, their maps and the
// bits of shortErrorStatus, and what a full table or a row of none changes.
#include "devices/peripheral_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/tests/sensor_store.h"
#include "runtime/tests/kernel_fixture.h"

namespace peripheral_tables_test {
namespace {

namespace {

using testing_support::Captured;
using testing_support::SentTraps;
using Octets = std::vector<uint8_t>;

// kNewRow is the start-up registration that takes rows in order. kNone asks for the first free
// row, and elsewhere marks a variable that holds no row or bit.
constexpr uint32_t kNone = CPeripheralTables::kNone;
constexpr uint32_t kNewRow = CPeripheralTables::kNewRow;

// Debug output goes into Captured so the refusals' messages can be compared, and is unhooked on
// teardown. Traps raised through tables_ are recorded for SentTraps.
class TablesTest : public ::testing::Test {
protected:
    TablesTest() {
        Captured().clear();
        DebugSetSink(&testing_support::Capture);
    }
    ~TablesTest() override { DebugSetSink(nullptr); }

    testing_support::SensorStore s_;
    CDataBase& store_ = s_.store;
    CPeripheralTables tables_{store_, &testing_support::RecordLocationTrap};
};

TEST_F(TablesTest, AuxIoRowsAtStartUpThenByRecordedRowOrFirstUnused) {
    uint32_t a = kNewRow, b = kNewRow, analog = kNewRow;
    // At start-up each port type takes rows in order: type 3 from row 0, type 2 from row 112. The
    // number just before the format is stored as the row's resolution.
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&a, 3, 1, 1, "SWITCH %d", 1));
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&b, 3, 2, 1, "SWITCH %d", 2));
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&analog, 2, 2, 8, "%s", "TEMPCONTROLLER"));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(analog, 112u);
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, 1), "SWITCH 2");
    EXPECT_EQ(store_.Get(dbo::auxIOPortResolution, 112), 8u);
    EXPECT_EQ(tables_.AuxIoPhase(), 0);

    uint32_t other = kNewRow;
    // Types 1 and 9 are both refused, each printing its own message.
    EXPECT_FALSE(tables_.RegisterAuxIoPort(&other, 1, 2, 8, "X"));
    EXPECT_FALSE(tables_.RegisterAuxIoPort(&other, 9, 2, 8, "X"));
    EXPECT_EQ(Captured(),
              "Attempted to register other port type\nInvalid port type registration attempt\n");

    // A list peripheral: its recorded row 5, whose description a user changed, keeps that
    // description; the first such registration ends the start-up phase for good.
    store_.SetText(dbo::auxIOPortDescription, "DOOR", 4, 0, 5);
    uint32_t recorded = 5;
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&recorded, 3, 1, 1, "SWITCH 5"));
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, 5), "DOOR");
    EXPECT_EQ(tables_.AuxIoPhase(), 1);
    Captured().clear();
    uint32_t late = kNewRow;
    EXPECT_FALSE(tables_.RegisterAuxIoPort(&late, 2, 2, 8, "LATE"));
    EXPECT_EQ(Captured(), "ERROR: Hardcoded peripheral tried to register after db peripherals\n");
    // After start-up, kNone takes the first analog row described UNUSED; 112 is held, so the row
    // is 113.
    uint32_t any = kNone;
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&any, 2, 2, 16, "%s", "LGHTFRONT"));
    EXPECT_EQ(any, 113u) << "the first UNUSED analog row";
    // 136 is one past the last analog row, 135.
    uint32_t outside = 136;
    EXPECT_FALSE(tables_.RegisterAuxIoPort(&outside, 2, 2, 16, "X")) << "a row past the table";

    // A long description is cut to 99 characters.
    uint32_t named = kNone;
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&named, 3, 2, 1, "%s", std::string(150, 'n').c_str()));
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, named), std::string(99, 'n'));
}

TEST_F(TablesTest, AFullAuxTableRefusesAndUnregisterFreesARow) {
    std::vector<uint32_t> rows;
    for (;;) {
        uint32_t row = kNone;
        // Registering with kNone until refused counts the analog rows, each given a distinct
        // description.
        if (!tables_.RegisterAuxIoPort(&row, 2, 2, 8, "A%u", unsigned(rows.size()))) {
            break;
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), 24u) << "analog rows 112-135";
    // Unregistering writes UNUSED back into the row, which is what lets the next kNone
    // registration find it.
    tables_.UnregisterAuxIoPort(120);
    tables_.UnregisterAuxIoPort(kNone);  // none: nothing
    EXPECT_EQ(s_.Text(dbo::auxIOPortDescription, 120), "UNUSED");
    uint32_t row = kNone;
    ASSERT_TRUE(tables_.RegisterAuxIoPort(&row, 2, 2, 8, "AGAIN"));
    EXPECT_EQ(row, 120u);

    // At start-up too: the 25th analog row is refused, never one past the table.
    CPeripheralTables fresh(store_);
    for (int i = 0; i < 24; ++i) {
        uint32_t r = kNewRow;
        ASSERT_TRUE(fresh.RegisterAuxIoPort(&r, 2, 2, 8, "S"));
    }
    uint32_t r = kNewRow;
    EXPECT_FALSE(fresh.RegisterAuxIoPort(&r, 2, 2, 8, "S"));
}

TEST_F(TablesTest, AuxValueMirrorsIntoTheCommandedStateOfOutputs) {
    struct Case {
        uint32_t direction;
        uint32_t commanded;
    };
    // The value is written for every direction. Directions 1 and 3 also copy it into the last
    // commanded state; 2 and 4 leave that at 0.
    for (const Case c : {Case{1, 7}, Case{2, 0}, Case{3, 7}, Case{4, 0}}) {
        store_.Set(dbo::auxIOPortDirection, c.direction, 0, 9);
        store_.Set(dbo::auxIOPortLastCommandedState, 0, 0, 9);
        EXPECT_TRUE(tables_.SetAuxIoValue(9, 7));
        EXPECT_EQ(store_.Get(dbo::auxIOPortValue, 9), 7u);
        EXPECT_EQ(store_.Get(dbo::auxIOPortLastCommandedState, 9), c.commanded) << c.direction;
    }
    EXPECT_FALSE(tables_.SetAuxIoValue(kNone, 7));
}

TEST_F(TablesTest, FanBitsGrowTheMapClearedAndTheFirstFailureSendsTrap15) {
    // The stale 0xFF must be overwritten: nine bits rewrite the map as (9 + 7) / 8 = 2 zeroed
    // octets.
    store_.SetText(dbo::fanFailures, "\xFF", 1, 0);  // stale bits from an earlier set of fans
    std::vector<uint32_t> bits(9, kNone);
    for (uint32_t i = 0; i < bits.size(); ++i) {
        // Bits are handed out from 0 upward.
        ASSERT_TRUE(tables_.AllocFanBit(&bits[i]));
        EXPECT_EQ(bits[i], i);
    }
    EXPECT_EQ(s_.Octets(dbo::fanFailures), (Octets{0x00, 0x00}));
    // bits[0] already holds bit 0, so the call is refused.
    EXPECT_FALSE(tables_.AllocFanBit(&bits[0])) << "only a bit of none is allocated";

    uint32_t climate = kNone;
    ASSERT_TRUE(tables_.RegisterClimateRow(&climate, "OK", 2, "FAN 1"));
    {
        // The trap goes once the failure is recorded.
        testing_support::WatchTraps watch([&](uint32_t) {
            // Checked inside the trap, so the error bit, the map and the climate row's text must
            // be written before the trap goes.
            EXPECT_EQ(s_.ErrorBits() & 0x400, 0x400u);
            EXPECT_EQ(s_.Octets(dbo::fanFailures), (Octets{0x00, 0x01}));
            EXPECT_EQ(s_.Text(dbo::dmsClimateCtrlMfrStatus, climate), "FAN FAILED");
        });
        // Bit 8 lands in the second octet as 0x01 and bit 3 in the first as 0x08: octet n holds
        // bits 8n to 8n + 7, lowest first. The second failure sends no trap because 0x400 is
        // already set.
        tables_.SetFanError(bits[8], climate, "FAN FAILED");
        tables_.SetFanError(bits[3], climate, "FAN FAILED");
    }
    EXPECT_EQ(SentTraps(), (std::vector<uint32_t>{15})) << "only while 0x400 was clear";
    EXPECT_EQ(s_.Octets(dbo::fanFailures), (Octets{0x08, 0x01}));
    EXPECT_EQ(s_.ErrorBits() & 0x400, 0x400u);
    EXPECT_EQ(s_.Text(dbo::dmsClimateCtrlMfrStatus, climate), "FAN FAILED");

    // With both fan bits cleared, the map is zero and 0x400 is clear.
    tables_.ClearFanError(bits[8], climate, "OK");
    tables_.ClearFanError(bits[3], climate, "OK");
    EXPECT_EQ(s_.Octets(dbo::fanFailures), (Octets{0x00, 0x00}));
    EXPECT_EQ(s_.ErrorBits() & 0x400, 0u);
    tables_.ReleaseFanBit(&bits[0]);
    EXPECT_EQ(bits[0], kNone);
    tables_.ReleaseFanBit(&bits[0]);  // none: nothing

    // A fresh table allows 64 fan bits, eight octets; the 65th is refused.
    CPeripheralTables full(store_);
    uint32_t bit = kNone;
    for (int i = 0; i < 64; ++i) {
        bit = kNone;
        ASSERT_TRUE(full.AllocFanBit(&bit));
    }
    bit = kNone;
    EXPECT_FALSE(full.AllocFanBit(&bit));
}

// The customer summary counts only the rows of kinds 5-7, in row order.
TEST_F(TablesTest, ClimateSummaryFollowsTheRowsInErrorWhateverRegistersOrLeaves) {
    // Rows are taken 0, 1, 2 in order. The cooler is row 2, so the status map shows 0x04; it is
    // the second row of kinds 5-7, so the summary shows 0x02.
    uint32_t fan = kNone, heater = kNone, cooler = kNone;
    ASSERT_TRUE(tables_.RegisterClimateRow(&fan, "OK", 2, "FAN"));
    ASSERT_TRUE(tables_.RegisterClimateRow(&heater, "OK", 5, "HEATER"));
    ASSERT_TRUE(tables_.RegisterClimateRow(&cooler, "OK", 6, "COOLER"));
    // Writes error status 3 into the row and sets 0x400, which stays set until the row leaves.
    tables_.SetClimateRowError(cooler, "BROKEN");
    EXPECT_EQ(s_.Octets(sensor_objects::kClimateSummary), (Octets{0x02}));
    EXPECT_EQ(s_.Octets(dbo::dmsClimateCtrlStatusMap), (Octets{0x04}));
    EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlErrorStatus, cooler), 3u);

    // A registration or a release keeps the rows still in error in the summary.
    uint32_t more = kNone;
    // VENT takes row 3 with kind 7, and the summary still marks only the cooler.
    ASSERT_TRUE(tables_.RegisterClimateRow(&more, "OK", 7, "VENT"));
    EXPECT_EQ(s_.Octets(sensor_objects::kClimateSummary), (Octets{0x02}));
    tables_.UnregisterClimateRow(&fan);
    EXPECT_EQ(fan, kNone);
    EXPECT_EQ(s_.Octets(sensor_objects::kClimateSummary), (Octets{0x02}));
    EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlNumRows), 3u);

    // The freed row is the next one taken; rows still held keep theirs.
    uint32_t again = kNone;
    ASSERT_TRUE(tables_.RegisterClimateRow(&again, "OK", 2, "FAN 2"));
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(s_.Text(dbo::dmsClimateCtrlDescription, cooler), "COOLER");

    // Unregistering the only row in error, with no fan in error, clears 0x400.
    EXPECT_EQ(s_.ErrorBits() & 0x400, 0x400u);
    // The released row is rewritten, reading type 1 and test activation 2 afterwards.
    tables_.UnregisterClimateRow(&cooler);
    EXPECT_EQ(s_.ErrorBits() & 0x400, 0u);
    EXPECT_EQ(s_.Octets(sensor_objects::kClimateSummary), (Octets{0x00}));
    EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlType, 2), 1u);
    EXPECT_EQ(store_.Get(dbo::dmsClimateCtrlTestActivation, 2), 2u);
}

TEST_F(TablesTest, ClimateAccessorsAnswerNoneForARowOfNone) {
    uint32_t row = kNone;
    ASSERT_TRUE(tables_.RegisterClimateRow(&row, "OK", 2, "FAN"));
    // On a held row each setter succeeds, and a null maker status is stored as empty text.
    EXPECT_TRUE(tables_.SetClimateCurrentState(row, 1));
    EXPECT_TRUE(tables_.SetClimateTestActivation(row, 3));
    EXPECT_TRUE(tables_.SetClimateErrorStatus(row, 3));
    EXPECT_TRUE(tables_.SetClimateMfrStatus(row, nullptr));
    EXPECT_TRUE(tables_.SetClimateAbortReason(row, "TOO COLD"));
    EXPECT_EQ(tables_.GetClimateCurrentState(row), 1u);
    EXPECT_EQ(tables_.GetClimateTestActivation(row), 3u);
    EXPECT_EQ(tables_.GetClimateErrorStatus(row), 3u);
    EXPECT_EQ(s_.Text(dbo::dmsClimateCtrlMfrStatus, row), "");
    EXPECT_EQ(s_.Text(dbo::dmsClimateCtrlAbortReason, row), "TOO COLD");
    // kNone, 32 and 40 lie outside the 32-row table: setters return false and getters return
    // kNone.
    EXPECT_FALSE(tables_.SetClimateCurrentState(kNone, 1));
    EXPECT_FALSE(tables_.SetClimateMfrStatus(40, "X"));
    EXPECT_EQ(tables_.GetClimateCurrentState(kNone), kNone);
    EXPECT_EQ(tables_.GetClimateErrorStatus(32), kNone);
    // row already holds 0, so a second registration into it is refused.
    EXPECT_FALSE(tables_.RegisterClimateRow(&row, "OK", 2, "TWICE")) << "holds a row already";
    // Thirty-one more fill rows 1-31; the 33rd registration is refused.
    for (int i = 1; i < 32; ++i) {
        uint32_t r = kNone;
        ASSERT_TRUE(tables_.RegisterClimateRow(&r, "OK", 2, "FAN"));
    }
    uint32_t r = kNone;
    EXPECT_FALSE(tables_.RegisterClimateRow(&r, "OK", 2, "33RD"));
}

TEST_F(TablesTest, LightSensorRowsAndTheirErrorBit) {
    uint32_t rows[7];
    // Six light rows at most, and the count follows registrations.
    for (uint32_t i = 0; i < 6; ++i) {
        rows[i] = kNone;
        ASSERT_TRUE(tables_.RegisterLightSensor(&rows[i], "LGHT"));
    }
    rows[6] = kNone;
    EXPECT_FALSE(tables_.RegisterLightSensor(&rows[6], "SEVENTH"));
    EXPECT_EQ(store_.Get(sensor_objects::kLightSensorCount), 6u);
    // An error zeroes the level set just before it, writes status 3, sets the row's map bit and
    // sets 0x40; rows 2 and 4 give 0x14.
    tables_.SetLightSensorLevel(rows[2], 400);
    tables_.SetLightSensorError(rows[2]);
    tables_.SetLightSensorError(rows[4]);
    EXPECT_EQ(s_.Octets(sensor_objects::kLightSensorMap), (Octets{0x14}));
    EXPECT_EQ(store_.Get(dbo::lightSensorLevel, rows[2]), 0u);
    EXPECT_EQ(store_.Get(dbo::lightSensorStatus, rows[2]), 3u);
    EXPECT_EQ(s_.ErrorBits(), 0x40u);
    tables_.ClearLightSensorError(rows[2]);
    EXPECT_EQ(s_.ErrorBits(), 0x40u) << "row 4 still in error";
    // Releasing the last row in error clears 0x40 and empties the row's status and description.
    tables_.UnregisterLightSensor(&rows[4]);
    EXPECT_EQ(s_.ErrorBits(), 0u);
    EXPECT_EQ(store_.Get(dbo::lightSensorStatus, 4), 0u);
    EXPECT_EQ(s_.Text(dbo::lightSensorDescription, 4), "");
    EXPECT_EQ(store_.Get(sensor_objects::kLightSensorCount), 5u);
    tables_.UnregisterLightSensor(&rows[4]);  // none now: the count stays
    EXPECT_EQ(store_.Get(sensor_objects::kLightSensorCount), 5u);
    // An error on a row of none changes nothing.
    tables_.SetLightSensorError(kNone);
    EXPECT_EQ(s_.ErrorBits(), 0u);
}

// Maps: (count + 7) / 8 octets, longer while a set bit lies beyond (a bit of a row kept after
// an earlier row left).
TEST_F(TablesTest, TemperatureRowsTheirLimitsAndMaps) {
    // Six temperature rows at most.
    uint32_t rows[6];
    for (uint32_t i = 0; i < 6; ++i) {
        rows[i] = kNone;
        ASSERT_TRUE(tables_.TakeTemperatureRow(&rows[i], "TEMP"));
    }
    uint32_t seventh = kNone;
    EXPECT_FALSE(tables_.TakeTemperatureRow(&seventh, "TEMP"));
    for (uint32_t i = 2; i < 6; ++i) {
        tables_.SetTemperatureLimits(rows[i], 50, -20, 60, -30);
    }
    // The third and fourth limits are the high and low critical values. The store's extremes are
    // the highest third and lowest fourth over the held rows.
    tables_.SetTemperatureLimits(rows[0], 82, -40, 85, -128);
    tables_.SetTemperatureLimits(rows[1], 127, -128, 127, -100);
    // Row 1's 127 and row 0's -128.
    EXPECT_EQ(s_.Signed(sensor_objects::kHighestCriticalTemperature), 127);
    EXPECT_EQ(s_.Signed(sensor_objects::kLowestCriticalTemperature), -128);
    tables_.SetTemperatureWarning(rows[5]);
    tables_.SetCriticalTemperature(rows[0]);
    // 0x800 comes from the critical row and 0x200 from the warning; releasing row 0 below leaves
    // only 0x200.
    EXPECT_EQ(s_.ErrorBits(), 0xA00u);
    EXPECT_EQ(s_.Octets(sensor_objects::kTemperatureWarningMap), (Octets{0x20}));

    // Recomputed over the held rows: row 0's 85 is now the highest.
    tables_.ReleaseTemperatureRow(&rows[1]);
    EXPECT_EQ(s_.Signed(sensor_objects::kHighestCriticalTemperature), 85) << "recomputed";
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorHighWarning, 1), 127);
    EXPECT_EQ(s_.Signed(dbo::temperatureSensorLowCritical, 1), -128);
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, 1), 0u);
    EXPECT_EQ(s_.Signed(sensor_objects::kLowestCriticalTemperature), -128);
    // Releasing row 0 drops 0x800, and the extremes fall to rows 2-5's 60 and -30.
    tables_.ReleaseTemperatureRow(&rows[0]);
    EXPECT_EQ(s_.ErrorBits(), 0x200u) << "no critical bit left";
    EXPECT_EQ(s_.Signed(sensor_objects::kHighestCriticalTemperature), 60);
    EXPECT_EQ(s_.Signed(sensor_objects::kLowestCriticalTemperature), -30);
    for (uint32_t i = 2; i < 5; ++i) {
        tables_.ReleaseTemperatureRow(&rows[i]);
    }
    // A count of 1 needs (1 + 7) / 8 = 1 octet, and row 5's bit still lies within it.
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 1u);
    EXPECT_EQ(s_.Octets(sensor_objects::kTemperatureWarningMap), (Octets{0x20}))
        << "row 5's bit outlives the count";
    tables_.ClearTemperatureWarning(rows[5]);
    EXPECT_EQ(s_.ErrorBits(), 0u);

    // Sensor errors use their own map: status 3 when set, 2 when cleared.
    tables_.SetTemperatureSensorError(rows[5]);
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, 5), 3u);
    EXPECT_EQ(s_.Octets(sensor_objects::kTemperatureSensorMap), (Octets{0x20}));
    tables_.ClearTemperatureSensorError(rows[5]);
    EXPECT_EQ(store_.Get(dbo::temperatureSensorStatus, 5), 2u);
    uint32_t none = kNone;
    // Releasing a row of none leaves the count at 1.
    tables_.ReleaseTemperatureRow(&none);
    EXPECT_EQ(store_.Get(sensor_objects::kTemperatureSensorCount), 1u);
}

}  // namespace

}  // namespace
}  // namespace peripheral_tables_test
