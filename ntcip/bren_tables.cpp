/*
 * Serves the private branch's tables and their scalars: display test mode, pixel failure colors,
 * peripherals, traps, the switch message list, ports, lit pixel limits and module line lengths.
 * Most handlers pass a key-to-object table to MibServeKeyedScalar, or to MibServeKeyedColumn with
 * the table's row count. Three handlers do more. The pixel failure table has two index parts and
 * skips detection type 1 on a get-next. Peripheral writes depend on the list's edit flag. The
 * Ethernet port's speed column comes from ifSpeed.
 */
#include "ntcip/bren_tables.h"

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_keyed_objects.h"
#include "ntcip/snmp_set_staging.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

constexpr uint32_t kFailureTypes = 3;
// Each detection type has 500 rows, so the three types flatten to 1500 entries of
// pixelFailureColorBits.
constexpr uint32_t kFailureRows = 500;
constexpr uint32_t kPeripheralRows = 255;
constexpr uint32_t kPortRows = 5;
// Row 5 of the 5 port rows is served from ifSpeed in the speed column.
constexpr uint32_t kEthernetPort = 5;
constexpr uint32_t kMessageListRows = 50;
constexpr uint32_t kLitPixelRows = 5;
constexpr uint32_t kModuleLineRows = 9;
constexpr uint8_t kPortSpeedKey = 24;
constexpr uint8_t kPeripheralIdKey = 12;
// The brenPeripheralListEdit value that opens the list to writes.
constexpr uint32_t kPeripheralEditing = 1;

const MibKeyedObject kDisplayTestMode[] = {{0, &dbo::displayTestMode}};
const MibKeyedObject kPeripheralList[] = {{0, &dbo::brenPeripheralListSize},
                                          {4, &dbo::brenPeripheralListEdit},
                                          {28, &dbo::brenPeripheralCount}};
// Key 8 is the column without a database object.
const MibKeyedObject kPeripheralEntry[] = {{8, nullptr},
                                           {kPeripheralIdKey, &dbo::brenPeripheralID},
                                           {16, &dbo::brenPeripheralParameters},
                                           {20, &dbo::peripheralListStatus},
                                           {24, &dbo::brenPeripheralAuxIOTableIndex}};
const MibKeyedObject kTraps[] = {{0, &dbo::brenTrapsGeneric},
                                 {4, &dbo::brenTrapsEnterpriseSpecific},
                                 {8, &dbo::brenTrapsExpirationDuration}};
const MibKeyedObject kMessageList[] = {{0, &dbo::switchMessageListSize}};
const MibKeyedObject kMessageListEntry[] = {{4, nullptr}, {8, &dbo::switchMessageCode}};
const MibKeyedObject kPorts[] = {{0, &dbo::portCount},
                                 {32, &dbo::brenRdiLogicalId},
                                 {36, &dbo::brenRdiAck2Timeout},
                                 {40, &dbo::brenRdiRetries},
                                 {44, &dbo::brenCommCommand}};
const MibKeyedObject kPortEntry[] = {{4, nullptr},
                                     {8, &dbo::brenCommConfigFlowControl},
                                     {12, &dbo::brenCommConfigProtocol},
                                     {16, &dbo::brenCommConfigTraps},
                                     {20, &dbo::brenCommConfigInnerCharTimeout},
                                     {kPortSpeedKey, &dbo::rs232PortInSpeed},
                                     {28, &dbo::portType}};
const MibKeyedObject kLitPixelLimit[] = {
    {0, &dbo::litPixelRowCount}, {4, &dbo::litPixelSetting}, {20, &dbo::pixelPowerLimitMode}};
const MibKeyedObject kLitPixelEntry[] = {
    {8, nullptr}, {12, &dbo::litPixelThreshold}, {16, &dbo::litPixelBrightness}};
const MibKeyedObject kModuleLines[] = {{0, &dbo::brenTBSCBayHeightInModules},
                                       {4, &dbo::brenTBSCBayWidthInModules},
                                       {8, &dbo::moduleLineCount}};
const MibKeyedObject kLineLengthEntry[] = {{12, nullptr}, {16, &dbo::brenLineLength}};

}  // namespace

uintptr_t* var_brenDisplayTestMode(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                   int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kDisplayTestMode, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenPixelFailureColorEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                          int mode, uint32_t* value_length, snmp_pdu* pdu,
                                          int index) {
    // The type is read at position row->name_length - 1 and the row number at the next position.
    const uint32_t column = row->name_length - 1u;
    // Detection type 1 has no rows: a get-next enters type 2 at its first row.
    const bool enter_type_2 =
        mode == kMibGetNext && *name_length == column + 2u && name[column] == 1;
    // For that get-next, the row part is set to 1 before the header check.
    if (enter_type_2) {
        name[column + 1u] = 1;
    }
    // The second bound is 1 when entering type 2. It is 0 when the request is already at type 1,
    // which has no rows, and 500 otherwise. For example, a get of type 1, row 7 is checked against
    // bound 0.
    const uint32_t bounds[2] = {kFailureTypes, enter_type_2 ? 1u
                                               : (*name_length > column && name[column] == 1)
                                                   ? 0u
                                                   : kFailureRows};
    if (MibHeaderIndexBounds(row, name, *name_length, mode, value_length, bounds, 2) != 0) {
        return nullptr;
    }
    // The type is rewritten to 2 only after the header check has passed, so the answer is read at
    // type 2.
    if (enter_type_2) {
        name[column] = 2;
    }
    const uint32_t type = name[column];
    const uint32_t number = name[column + 1u];
    switch (row->key) {
        case 0:
            return MibAnswerWord(pdu, index, type, value_length);
        case 4:
            return MibAnswerWord(pdu, index, number, value_length);
        case 8:
            // Flattened as 500 per type: type 2, row 10 gives 500 + 9 = 509. Served as a get, so a
            // set writes nothing.
            return MibServeObject(dbo::pixelFailureColorBits,
                                  kFailureRows * (type - 1u) + (number - 1u), kMibGet, pdu, index,
                                  value_length);
        default:
            return nullptr;
    }
}

uintptr_t* var_brenPeripheralList(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                  uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kPeripheralList, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenPeripheralEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                   int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The gate applies only to committing passes on a valid instance of the 255 rows; every other
    // request goes straight to the column server.
    if (MibCommitting(mode) &&
        MibHeaderIndexed(row, name, *name_length, mode, value_length, kPeripheralRows) == 0) {
        // The list takes edits only while it is being edited.
        if (g_DataBase.Get(dbo::brenPeripheralListEdit) != kPeripheralEditing) {
            // While the list is not being edited, a set answers null and nothing is written.
            return nullptr;
        }
        // Setting an ID of 0 also empties that row's parameter text. Instance N is row N-1, so
        // instance 3 clears row 2.
        if (row->key == kPeripheralIdKey && g_SnmpSetInt == 0) {
            g_DataBase.SetText(dbo::brenPeripheralParameters, "", 0, kDbNotify,
                               MibInstance(row, name) - 1u);
        }
    }
    // A permitted write is stored here by the column server, after the clearing above.
    return MibServeKeyedColumn(kPeripheralEntry, kPeripheralRows, row, name, name_length, mode,
                               value_length, pdu, index);
}

uintptr_t* var_brenTraps(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                         uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kTraps, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_brenMessageList(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                               uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kMessageList, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenMessageListEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                    int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The switch message list has 50 rows.
    return MibServeKeyedColumn(kMessageListEntry, kMessageListRows, row, name, name_length, mode,
                               value_length, pdu, index);
}

uintptr_t* var_brenPorts(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                         uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kPorts, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_brenPortEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                             uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The key is tested first, so the index check runs only for the speed column. Any other port's
    // speed falls through to rs232PortInSpeed.
    if (row->key == kPortSpeedKey &&
        MibHeaderIndexed(row, name, *name_length, mode, value_length, kPortRows) == 0 &&
        MibInstance(row, name) == kEthernetPort) {
        // Served with the caller's mode, so a set of port 5's speed goes to ifSpeed row 0.
        return MibServeObject(dbo::ifSpeed, 0, mode, pdu, index, value_length);
    }
    return MibServeKeyedColumn(kPortEntry, kPortRows, row, name, name_length, mode, value_length,
                               pdu, index);
}

uintptr_t* var_brenLitPixelLimit(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                 uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kLitPixelLimit, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenLitPixelEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                 uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The lit pixel table has 5 rows.
    return MibServeKeyedColumn(kLitPixelEntry, kLitPixelRows, row, name, name_length, mode,
                               value_length, pdu, index);
}

uintptr_t* var_brenModuleLines(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                               uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kModuleLines, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenLineLengthEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                   int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The line length table has 9 rows, one per module line.
    return MibServeKeyedColumn(kLineLengthEntry, kModuleLineRows, row, name, name_length, mode,
                               value_length, pdu, index);
}
