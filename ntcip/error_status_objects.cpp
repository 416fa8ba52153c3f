/*
 * Answers SNMP requests for the sign's error-status scalars and for three tables: the pixel
 * failure table, indexed by detection type and row number, and the power and climate-control
 * status tables, indexed by one row number. Each var_ handler first checks the requested name
 * against its row and index bounds through the MibHeader or MibIndexedInstance helpers. It then
 * either computes the answer itself or finds the column's database object by the row's key and
 * serves it. The pixel failure row counts are derived from database settings on every request. The
 * climate test-activation column is stored here before it is served.
 */
#include "ntcip/error_status_objects.h"

#include <algorithm>

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_keyed_objects.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Tested on brenSpecialFeatureSet: this bit caps the pixel failure row count at
// kCompatibilityRowLimit, and it takes precedence over kMessageFailuresBit when both are set.
constexpr uint32_t kCompatibilityBit = 0x20;
constexpr uint32_t kMessageFailuresBit = 0x04;
constexpr uint32_t kCompatibilityRowLimit = 100;
// Key of the pixel failure row-count scalar; it has no entry in kScalars because var_statError
// computes its value.
constexpr uint32_t kNumRowsKey = 4;
constexpr uint32_t kErrorFailureTypes = 3;
// Rows reserved per detection type in the pixel failure columns; type t, row n sits at database
// row 500 * (t - 1) + (n - 1).
constexpr uint32_t kFailureSlots = 500;
constexpr uint32_t kPowerRows = 300;
constexpr uint32_t kClimateRows = 32;
constexpr uint8_t kClimateTestKey = 20;

const MibKeyedObject kScalars[] = {
    {0, &dbo::shortErrorStatus},          {8, &dbo::pixelTestActivation},
    {12, &dbo::lampFailureStuckOn},       {16, &dbo::lampFailureStuckOff},
    {20, &dbo::lampTestActivation},       {24, &dbo::fanFailures},
    {28, &dbo::fanTestActivation},        {32, &dbo::controllerErrorStatus},
    {36, &dbo::dmsPowerFailureStatusMap}, {40, &dbo::dmsPowerNumRows},
    {44, &dbo::dmsClimateCtrlStatusMap},  {48, &dbo::dmsClimateCtrlNumRows},
    {52, &dbo::dmsPixelFailureTestRows},  {56, &dbo::dmsPixelFailureMessageRows}};

const MibKeyedObject kPowerColumns[] = {{0, nullptr},
                                        {4, &dbo::dmsPowerDescription},
                                        {8, &dbo::dmsPowerMfrStatus},
                                        {12, &dbo::dmsPowerStatus},
                                        {16, &dbo::dmsPowerVoltage},
                                        {20, &dbo::dmsPowerType}};

const MibKeyedObject kClimateColumns[] = {{0, nullptr},
                                          {4, &dbo::dmsClimateCtrlDescription},
                                          {8, &dbo::dmsClimateCtrlMfrStatus},
                                          {12, &dbo::dmsClimateCtrlErrorStatus},
                                          {16, &dbo::dmsClimateCtrlOnStatus},
                                          {kClimateTestKey, &dbo::dmsClimateCtrlTestActivation},
                                          {24, &dbo::dmsClimateCtrlAbortReason},
                                          {28, &dbo::dmsClimateCtrlType}};

// Worked numbers: 150 test rows and 20 message rows give 100 with the compatibility bit (whatever
// the message bit), 170 with only the message bit, and 150 with neither.
uint32_t PixelFailureTableNumRows() {
    const uint32_t features = g_DataBase.Get(dbo::brenSpecialFeatureSet);
    const uint32_t test_rows = g_DataBase.Get(dbo::dmsPixelFailureTestRows);
    if (features & kCompatibilityBit) {
        return std::min(test_rows, kCompatibilityRowLimit);
    }
    if (features & kMessageFailuresBit) {
        return test_rows + g_DataBase.Get(dbo::dmsPixelFailureMessageRows);
    }
    return test_rows;
}

// Rows of a detection type that exist: other (1) has no count, pixel test (2) and message
// display (3) rows exist up to their counts.
uint32_t FailureRows(uint32_t type) {
    const uint32_t count = type == 2   ? g_DataBase.Get(dbo::dmsPixelFailureTestRows)
                           : type == 3 ? g_DataBase.Get(dbo::dmsPixelFailureMessageRows)
                                       : kFailureSlots;
    // The cap keeps every row number inside the 500 slots reserved for its type.
    return std::min(count, kFailureSlots);
}

const MibKeyedObject kFailureColumns[] = {{8, &dbo::pixelFailureXLocation},
                                          {12, &dbo::pixelFailureYLocation},
                                          {16, &dbo::pixelFailureStatus}};

}  // namespace

uintptr_t* var_statError(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                         uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Key 4 is answered with a computed count rather than a stored object, so it needs only an
    // exact-name check.
    if (row->key == kNumRowsKey) {
        if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
            return nullptr;
        }
        return MibAnswerWord(pdu, index, PixelFailureTableNumRows(), value_length);
    }
    return MibServeKeyedScalar(kScalars, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_pixelFailureEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                 uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The two index sub-identifiers are read from name[column] (detection type) and name[column +
    // 1] (row number).
    const uint32_t column = row->name_length - 1u;
    // A get-next never answers type 1: it enters type 2 at its first row.
    if (mode == kMibGetNext && *name_length == column + 2u && name[column] == 1) {
        name[column] = 2;
        name[column + 1u] = 1;
    }
    // A name that does not carry exactly both indexes gives type 0, and type 0 bounds the row
    // index at 0.
    const uint32_t type = *name_length == column + 2u ? name[column] : 0;
    // The type index runs 1..3, and the row bound follows the type: type 2 allows up to
    // dmsPixelFailureTestRows rows, capped at 500.
    const uint32_t bounds[2] = {kErrorFailureTypes,
                                type >= 1 && type <= kErrorFailureTypes ? FailureRows(type) : 0};
    if (MibHeaderIndexBounds(row, name, *name_length, mode, value_length, bounds, 2) != 0) {
        return nullptr;
    }
    const uint32_t number = name[column + 1u];
    switch (row->key) {
        // Keys 0 and 4 are the index columns, answered from the name itself.
        case 0:
            return MibAnswerWord(pdu, index, type, value_length);
        case 4:
            return MibAnswerWord(pdu, index, number, value_length);
        default: {
            const MibKeyedObject* entry = MibFindKey(kFailureColumns, row->key);
            if (entry == nullptr) {
                return nullptr;
            }
            // Type 3, row 2 reads database row 500 * 2 + 1 = 1001. The mode passed is always a
            // get, so these columns are only read here.
            return MibServeObject(*entry->object, kFailureSlots * (type - 1u) + (number - 1u),
                                  kMibGet, pdu, index, value_length);
        }
    }
}

uintptr_t* var_dmsPowerStatusEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                   int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    // MibIndexedInstance returns the 1-based row, or 0 when the name is not a valid instance among
    // the 300 rows.
    if (MibIndexedInstance(row, name, *name_length, mode, value_length, kPowerRows) == 0) {
        return nullptr;
    }
    return MibServeKeyedColumn(kPowerColumns, kPowerRows, row, name, name_length, mode,
                               value_length, pdu, index);
}

uintptr_t* var_dmsClimateCtrlStatusEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                         int mode, uint32_t* value_length, snmp_pdu* pdu,
                                         int index) {
    const uint32_t i =
        MibIndexedInstance(row, name, *name_length, mode, value_length, kClimateRows);
    if (i == 0) {
        return nullptr;
    }
    // The test request is stored into the 0-based row i - 1 here. The mode then becomes a get, so
    // the column is answered with the value the store left.
    if (row->key == kClimateTestKey && MibCommitting(mode)) {
        // Any refusal of a test request is a bad value.
        if (MibStore(dbo::dmsClimateCtrlTestActivation, i - 1u) != kDbOk) {
            MibReportStore(pdu, index, kDbBadValue);
        }
        mode = kMibGet;
    }
    return MibServeKeyedColumn(kClimateColumns, kClimateRows, row, name, name_length, mode,
                               value_length, pdu, index);
}
