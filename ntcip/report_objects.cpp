/*
 * Serves the report group's scalars and tables, and the fdot scalars and power table, over SNMP.
 * Each handler first checks the requested name with a header helper. It then either answers a
 * computed word or hands a column table to MibServeColumn. Table handlers take their index from
 * the last one or two name components and turn the one-based indexes into zero-based database
 * slots. A set of an event class limit is checked against maxEventLogSize with the staged value
 * g_SnmpSetInt before it is let through, and the two defaults functions set the fdot objects at
 * start or reset.
 */
#include "ntcip/report_objects.h"

#include "database/factory_defaults.h"
#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/snmp_set_staging.h"
#include "store/global_database.h"

namespace {

// Upper bound on the power table index given to the header check, so indexes run 1..100.
constexpr uint32_t kPowerSupplies = 100;

// Maps activationOrigin to the answered code: 5 gives 3, 7 gives 4, and every other value gives 1.
uintptr_t* AnswerOrigin(snmp_pdu* pdu, int index, uint32_t* value_length) {
    const uint32_t origin = g_DataBase.Get(dbo::activationOrigin);
    const uint32_t answer = origin == 5 ? 3u : origin == 7 ? 4u : 1u;
    return MibAnswerWord(pdu, index, answer, value_length);
}

// True when the class limits of classes 1..maxEventClasses, with `value` for
// class `c`, stay within maxEventLogSize.
bool LimitsFit(uint32_t c, uint32_t value) {
    // Starts from the proposed value so that class c's stored limit is replaced rather than added.
    // Example: three classes with limits 10, 20 and 30 and a new 50 for class 2 give 50 + 10 + 30
    // = 90, which fits only when maxEventLogSize is at least 90.
    uint32_t total = value;
    // Only the classes EventClassCount allows are summed, so limits stored beyond that count never
    // weigh in.
    const uint32_t classes = EventClassCount();
    for (uint32_t k = 1; k <= classes; ++k) {
        if (k != c) {
            total += g_DataBase.Get(dbo::eventClassLimit, k - 1u);
        }
    }
    return total <= g_DataBase.Get(dbo::maxEventLogSize);
}

}  // namespace

// Clamps maxEventClasses to the 16 rows the arrays hold: a stored 20 gives 16, and a stored 0
// gives 0, which leaves the loop in LimitsFit empty.
uint32_t EventClassCount() {
    const uint32_t classes = g_DataBase.Get(dbo::maxEventClasses);
    return classes > kEventClasses ? kEventClasses : classes;
}

DMS_MIB_HANDLER(var_globalReport) {
    // A nonzero result from the exact-name check ends the request with null, so no column is
    // served.
    if (MibHeaderExact(row, name_arg, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    static const MibColumn kColumns[] = {{0, &dbo::maxEventLogConfigs, kMibColumnPlain},
                                         {4, &dbo::maxEventLogSize, kMibColumnPlain},
                                         {8, &dbo::maxEventClasses, kMibColumnPlain}};
    // The zeros for slot and index mean no table row is involved in these three scalars.
    return MibServeColumn(kColumns, row, mode, pdu, index, 0, 0, value_length);
}

DMS_MIB_HANDLER(var_eventConfigEntry) {
    // Accepts only indexes up to kEventConfigs (60); the last name component is the row number.
    if (MibHeaderIndexed(row, name_arg, *name_length, mode, value_length, kEventConfigs) != 0) {
        return nullptr;
    }
    // One-based row index. MibServeColumn receives i - 1 as the database slot and i itself for the
    // index column at key 0, so row 3 reads slot 2.
    const uint32_t i = name_arg[*name_length - 1];
    static const MibColumn kColumns[] = {{0, nullptr, kMibColumnIndex},
                                         {4, &dbo::eventConfigClass, kMibColumnPlain},
                                         {8, &dbo::eventConfigMode, kMibColumnPlain},
                                         {12, &dbo::eventConfigCompareValue, kMibColumnPlain},
                                         {16, &dbo::eventConfigCompareValue2, kMibColumnPlain},
                                         {20, &dbo::eventConfigCompareOID, kMibColumnReport},
                                         {24, &dbo::eventConfigLogOID, kMibColumnReport},
                                         {28, &dbo::eventConfigAction, kMibColumnPlain}};
    return MibServeColumn(kColumns, row, mode, pdu, index, i - 1u, i, value_length);
}

DMS_MIB_HANDLER(var_eventLogEntry) {
    // Two index bounds, class up to 16 and entry within the class up to 255; the name ends with
    // the class and then the entry.
    static const uint32_t kBounds[] = {kEventClasses, kEventLogEntries};
    if (MibHeaderIndexBounds(row, name_arg, *name_length, mode, value_length, kBounds, 2) != 0) {
        return nullptr;
    }
    const uint32_t c = name_arg[*name_length - 2];
    const uint32_t k = name_arg[*name_length - 1];
    // Keys 0 and 4 are the two index columns, answered straight from the name without touching the
    // database.
    if (row->key == 0 || row->key == 4) {
        return MibAnswerWord(pdu, index, row->key == 0 ? c : k, value_length);
    }
    static const MibColumn kColumns[] = {{8, &dbo::eventLogID, kMibColumnPlain},
                                         {12, &dbo::eventLogTime, kMibColumnPlain},
                                         {16, &dbo::eventLogValue, kMibColumnPlain}};
    // Each class owns a run of 255 slots. Example: class 2, entry 3 gives 255 * 1 + 2 = 257.
    const uint32_t slot = kEventLogEntries * (c - 1u) + (k - 1u);
    // Passes kMibGet instead of mode, so these columns are only ever read here, whatever the
    // request.
    return MibServeColumn(kColumns, row, kMibGet, pdu, index, slot, 0, value_length);
}

DMS_MIB_HANDLER(var_eventClassEntry) {
    if (MibHeaderIndexed(row, name_arg, *name_length, mode, value_length, kEventClasses) != 0) {
        return nullptr;
    }
    // Class number, 1..16. A set of key 4 is checked below with the staged integer g_SnmpSetInt as
    // class c's new limit.
    const uint32_t c = name_arg[*name_length - 1];
    // A limit that would push the total past maxEventLogSize is refused in both
    // passes, so nothing else of the request is written either.
    if (row->key == 4 && mode == kMibSet && !LimitsFit(c, g_SnmpSetInt)) {
        return nullptr;
    }
    static const MibColumn kColumns[] = {{0, nullptr, kMibColumnIndex},
                                         {4, &dbo::eventClassLimit, kMibColumnPlain},
                                         {8, &dbo::eventClassClearTime, kMibColumnPlain},
                                         {12, &dbo::eventClassDescription, kMibColumnPlain},
                                         {16, &dbo::eventClassNumRowsInLog, kMibColumnPlain}};
    // Slot c - 1 for the database, and c for the index column.
    return MibServeColumn(kColumns, row, mode, pdu, index, c - 1u, c, value_length);
}

DMS_MIB_HANDLER(var_fdotDms) {
    if (MibHeaderExact(row, name_arg, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    // Key 40 has no column entry; AnswerOrigin derives its answer from activationOrigin.
    if (row->key == 40) {
        return AnswerOrigin(pdu, index, value_length);
    }
    // Only key 8 (brenShutOffTemp) goes through MibCheckStore ahead of the table.
    if (row->key == 8) {
        MibCheckStore(dbo::brenShutOffTemp, 0, mode, pdu, index);  // refused before any write
    }
    static const MibColumn kColumns[] = {{0, &dbo::fdotPowerFailureMap, kMibColumnPlain},
                                         {4, &dbo::dmsPowerNumRows, kMibColumnPlain},
                                         {8, &dbo::brenShutOffTemp, kMibColumnReport},
                                         {12, &dbo::fdotDmsMaxPollTime, kMibColumnPlain},
                                         {16, &dbo::fdotDmsMaxPollTimeEnable, kMibColumnPlain},
                                         {20, &dbo::fdotMaxNumPixelFailure, kMibColumnPlain},
                                         {24, &dbo::dmsShortPowerLossTime, kMibColumnPlain},
                                         {28, &dbo::dmsLongPowerRecoveryMessage, kMibColumnPlain},
                                         {32, &dbo::fdotLogFullLatch, kMibColumnPlain},
                                         {36, &dbo::fdotPanelTimeout, kMibColumnPlain}};
    // Scalars, so slot and index are both 0.
    return MibServeColumn(kColumns, row, mode, pdu, index, 0, 0, value_length);
}

DMS_MIB_HANDLER(var_fdotPowerEntry) {
    // Indexes 1..kPowerSupplies (100).
    if (MibHeaderIndexed(row, name_arg, *name_length, mode, value_length, kPowerSupplies) != 0) {
        return nullptr;
    }
    const uint32_t i = name_arg[*name_length - 1];
    switch (row->key) {
        case 0:
            return MibAnswerWord(pdu, index, i, value_length);
        case 4: {
            const uint32_t type = g_DataBase.Get(dbo::dmsPowerType, i - 1u);
            // Maps dmsPowerType: 6 gives 2, 5 gives 4, and anything else gives 1.
            return MibAnswerWord(pdu, index, type == 6 ? 2u : type == 5 ? 4u : 1u, value_length);
        }
        case 8: {
            uint32_t length = 0;
            const char* text = g_DataBase.GetText(dbo::dmsPowerDescription, &length, i - 1u);
            // The answer is the text pointer itself, kept in handler_value, together with the
            // stored length; a null text answers length 0.
            pdu->varbinds[index].handler_value = reinterpret_cast<uintptr_t>(text);
            *value_length = text == nullptr ? 0 : length;
            return &pdu->varbinds[index].handler_value;
        }
        case 12:
            return MibAnswerWord(pdu, index, g_DataBase.Get(dbo::dmsPowerVoltage, i - 1u),
                                 value_length);
        case 16: {
            const uint32_t status = g_DataBase.Get(dbo::dmsPowerStatus, i - 1u);  // 2 = OK
            // Answers 0 for status 2 and 1 for any other status.
            return MibAnswerWord(pdu, index, status == 2 ? 0u : 1u, value_length);
        }
        default:
            // Keys other than 0, 4, 8, 12 and 16 answer null.
            return nullptr;
    }
}

// Every object is set with flag 0. Only a mode other than kDefaultsFactoryReset writes 0xFFFFFFFF
// to fdotMaxNumPixelFailure, so a factory reset keeps the stored value.
void fdot_factory_defaults(CDataBase& db, int mode) {
    db.Set(dbo::fdotDmsMaxPollTime, 0, 0);
    db.Set(dbo::fdotDmsMaxPollTimeEnable, 0, 0);
    if (mode != kDefaultsFactoryReset) {
        db.Set(dbo::fdotMaxNumPixelFailure, 0xFFFFFFFF, 0);
    }
    db.Set(dbo::fdotPanelTimeout, 3600, 0);
}

void fdot_volatile_defaults(CDataBase& db) {
    // The log-full latch is the only fdot object with a volatile default, and it starts at 0.
    db.Set(dbo::fdotLogFullLatch, 0, 0);
}
