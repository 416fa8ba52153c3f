/*
 * Serves the global configuration, module, database management, time, time base, day plan,
 * daylight saving and auxiliary I/O MIB groups by mapping each row key to a database object. Each
 * handler first checks the requested name with one of the MibHeader calls and returns null when
 * that check fails. It then turns the trailing index numbers into a database row and hands the
 * work to MibServeColumn, or answers a computed word. Local time is kept as an absolute value, so
 * the differential is derived from it rather than read from its own object. A hook registered
 * through ntcip_set_saved_global_time_hook gets the global time each time that object is answered.
 */
#include "ntcip/global_objects.h"

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/snmp_set_staging.h"
#include "store/global_database.h"

namespace {

// Upper bounds handed to the index checks, one per table; row numbers are 1-based and become slots
// 0 to bound - 1.
constexpr uint32_t kModules = 8;
constexpr uint32_t kScheduleEntries = 29;
constexpr uint32_t kDayPlans = 20;
constexpr uint32_t kDayPlanEvents = 24;
constexpr uint32_t kDstEntries = 10;
// Auxiliary ports are indexed by type, then by port number; type 2 is analog with a bound of 24,
// and any other type uses the digital bound of 112.
constexpr uint32_t kPortTypes = 3;
constexpr uint32_t kAnalogType = 2;
// Digital and analog ports share one row space: analog port 1 is row 112. Types 1 and 3 both land
// in rows 0-111.
constexpr uint32_t kDigitalPorts = 112;
constexpr uint32_t kAnalogPorts = 24;
// Global time writes use these flags, while the other time objects are written with kDbNotify
// alone.
constexpr uint32_t kGlobalTimeFlags = kDbNotify | kDbIgnoredFlag;

// Optional callback that receives the global time each time globalTime is answered; null means no
// call.
void (*g_savedGlobalTimeHook)(uint32_t) = nullptr;

// Takes the last sub-identifier, which for a one-index table is the row number; it is only called
// after the header check has accepted the name.
uint32_t LastIndex(const uint32_t* name, uint32_t name_length) {
    return name[name_length - 1];
}

// One-index table: header check, then the column at row index - 1.
template <size_t N>
uintptr_t* ServeIndexed(const MibColumn (&columns)[N], MibVariable* row, uint32_t* name,
                        uint32_t* name_length, int mode, uint32_t* value_length, snmp_pdu* pdu,
                        int index, uint32_t limit) {
    if (MibHeaderIndexed(row, name, *name_length, mode, value_length, limit) != 0) {
        return nullptr;
    }
    const uint32_t i = LastIndex(name, *name_length);
    // Row number i reads slot i - 1 of each column's object, so table row 3 reads object row 2; i
    // itself is passed as well.
    return MibServeColumn(columns, row, mode, pdu, index, i - 1u, i, value_length);
}

template <size_t N>
uintptr_t* ServeScalar(const MibColumn (&columns)[N], MibVariable* row, uint32_t* name,
                       uint32_t* name_length, int mode, uint32_t* value_length, snmp_pdu* pdu,
                       int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    // Scalars live in row 0 of their objects, so both the slot and the instance are 0.
    return MibServeColumn(columns, row, mode, pdu, index, 0, 0, value_length);
}

uintptr_t* AnswerGlobalTime(int mode, snmp_pdu* pdu, int index, uint32_t* value_length) {
    // In the commit pass the staged g_SnmpSetInt becomes the new global time before it is read
    // back, so a set answers the value just stored.
    if (MibCommitting(mode)) {
        g_DataBase.SetRegisterTime(dbo::globalTime, g_SnmpSetInt, kGlobalTimeFlags);
    }
    const uint32_t now = g_DataBase.GetRegisterTime(dbo::globalTime);
    // The hook runs in every pass that reaches this point, not only on commit.
    if (g_savedGlobalTimeHook != nullptr) {
        g_savedGlobalTimeHook(now);
    }
    return MibAnswerWord(pdu, index, now, value_length);
}

uint32_t CurrentGlobalTime() {
    return g_DataBase.GetRegisterTime(dbo::globalTime);
}

// The differential and the zone both move the local time to globalTime + value.
void StoreOffset(const DbObject& object) {
    // The offset object keeps the raw value that was set.
    g_DataBase.Set(object, g_SnmpSetInt, kDbNotify);
    // Local time is recomputed from the current global time: setting 3600 while globalTime is 1000
    // stores 4600 as controllerLocalTime.
    g_DataBase.Set(dbo::controllerLocalTime, CurrentGlobalTime() + g_SnmpSetInt, kDbNotify);
}

}  // namespace

// Replaces any earlier hook; passing null turns the call off.
void ntcip_set_saved_global_time_hook(void (*hook)(uint32_t seconds)) {
    g_savedGlobalTimeHook = hook;
}

DMS_MIB_HANDLER(var_globalConfiguration) {
    static const MibColumn kColumns[] = {{0, &dbo::globalSetIDParameter, kMibColumnPlain},
                                         {4, &dbo::globalMaxModules, kMibColumnPlain}};
    return ServeScalar(kColumns, row, name_arg, name_length, mode, value_length, pdu, index);
}

DMS_MIB_HANDLER(var_moduleTableEntry) {
    static const MibColumn kColumns[] = {{0, nullptr, kMibColumnIndex},
                                         {4, &dbo::moduleDeviceNode, kMibColumnPlain},
                                         {8, &dbo::moduleMake, kMibColumnPlain},
                                         {12, &dbo::moduleModel, kMibColumnPlain},
                                         {16, &dbo::moduleVersion, kMibColumnPlain},
                                         {20, &dbo::moduleType, kMibColumnPlain}};
    // Module rows 1 to 8; key 0 is the index column and has no object.
    return ServeIndexed(kColumns, row, name_arg, name_length, mode, value_length, pdu, index,
                        kModules);
}

DMS_MIB_HANDLER(var_globalDBManagement) {
    static const MibColumn kColumns[] = {{0, &dbo::dbCreateTransaction, kMibColumnPlain},
                                         {4, &dbo::dbErrorType, kMibColumnPlain},
                                         {8, &dbo::dbErrorID, kMibColumnPlain},
                                         {12, &dbo::dbTransactionID, kMibColumnPlain},
                                         {16, &dbo::dbMakeID, kMibColumnPlain},
                                         {20, &dbo::dbVerifyStatus, kMibColumnPlain},
                                         {24, &dbo::dbVerifyError, kMibColumnPlain}};
    return ServeScalar(kColumns, row, name_arg, name_length, mode, value_length, pdu, index);
}

DMS_MIB_HANDLER(var_globalTimeManagement) {
    // Answered key by key instead of through a column table, because several of these values are
    // derived from others.
    if (MibHeaderExact(row, name_arg, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    const bool commit = MibCommitting(mode);
    switch (row->key) {
        case 0:
            return AnswerGlobalTime(mode, pdu, index, value_length);
        case 4:
            if (commit) {
                // The daylight saving value is stored and its verdict reported; the answer is read
                // from the database after the store.
                MibReportStore(pdu, index, MibStore(dbo::globalDaylightSaving, 0));
            }
            return MibAnswerWord(pdu, index, g_DataBase.Get(dbo::globalDaylightSaving),
                                 value_length);
        case 8:
            if (commit) {
                StoreOffset(dbo::globalLocalTimeDifferential);
            }
            // The differential is never read from its own object. It is local minus global time,
            // so local 4600 and global 1000 answer 3600, and a negative offset wraps in the uint32
            // subtraction.
            return MibAnswerWord(pdu, index,
                                 g_DataBase.Get(dbo::controllerLocalTime) - CurrentGlobalTime(),
                                 value_length);
        case 12:
            if (commit) {
                // The zone also moves local time, but unlike the differential it answers its
                // stored value.
                StoreOffset(dbo::controllerStandardTimeZone);
            }
            return MibAnswerWord(pdu, index, g_DataBase.Get(dbo::controllerStandardTimeZone),
                                 value_length);
        case 16:
            // No store happens for key 16 in any mode; only the current local time is answered.
            return MibAnswerWord(pdu, index, g_DataBase.Get(dbo::controllerLocalTime),
                                 value_length);
        default:
            // Unknown keys answer null.
            return nullptr;
    }
}

DMS_MIB_HANDLER(var_timebase) {
    static const MibColumn kColumns[] = {{0, &dbo::maxTimeBaseScheduleEntries, kMibColumnPlain},
                                         {4, &dbo::maxDayPlans, kMibColumnPlain},
                                         {8, &dbo::maxDayPlanEvents, kMibColumnPlain},
                                         {12, &dbo::dayPlanStatus, kMibColumnPlain}};
    return ServeScalar(kColumns, row, name_arg, name_length, mode, value_length, pdu, index);
}

DMS_MIB_HANDLER(var_timeBaseScheduleEntry) {
    static const MibColumn kColumns[] = {{0, nullptr, kMibColumnIndex},
                                         {4, &dbo::timeBaseScheduleMonth, kMibColumnPlain},
                                         {8, &dbo::timeBaseScheduleDay, kMibColumnPlain},
                                         {12, &dbo::timeBaseScheduleDate, kMibColumnPlain},
                                         {16, &dbo::timeBaseScheduleDayPlan, kMibColumnPlain}};
    // Schedule rows 1 to 29, each one slot lower in the objects.
    return ServeIndexed(kColumns, row, name_arg, name_length, mode, value_length, pdu, index,
                        kScheduleEntries);
}

DMS_MIB_HANDLER(var_timeBaseDayPlanEntry) {
    static const uint32_t kBounds[] = {kDayPlans, kDayPlanEvents};
    // Two indices: day plan 1 to 20, then event 1 to 24.
    if (MibHeaderIndexBounds(row, name_arg, *name_length, mode, value_length, kBounds, 2) != 0) {
        return nullptr;
    }
    const uint32_t p = name_arg[*name_length - 2];
    const uint32_t e = name_arg[*name_length - 1];
    // Each plan occupies 24 consecutive rows, so plan 2 event 3 is slot 24 * 1 + 2 = 26.
    const uint32_t slot = kDayPlanEvents * (p - 1u) + (e - 1u);
    // Keys 0 and 4 are the two index columns and echo p and e.
    if (row->key == 0 || row->key == 4) {
        return MibAnswerWord(pdu, index, row->key == 0 ? p : e, value_length);
    }
    static const MibColumn kColumns[] = {{8, &dbo::dayPlanHour, kMibColumnPlain},
                                         {12, &dbo::dayPlanMinute, kMibColumnPlain},
                                         {16, &dbo::dayPlanActionNumberOID, kMibColumnPlain}};
    // The slot goes into the column call with instance 0.
    return MibServeColumn(kColumns, row, mode, pdu, index, slot, 0, value_length);
}

DMS_MIB_HANDLER(var_maxDaylightSavingEvents) {
    static const MibColumn kColumns[] = {{0, &dbo::maxDaylightSavingEvents, kMibColumnPlain}};
    return ServeScalar(kColumns, row, name_arg, name_length, mode, value_length, pdu, index);
}

DMS_MIB_HANDLER(var_dstEntry) {
    static const MibColumn kColumns[] = {{0, nullptr, kMibColumnIndex},
                                         {4, &dbo::dstBeginMonth, kMibColumnReport},
                                         {8, &dbo::dstBeginOccurrences, kMibColumnPlain},
                                         {12, &dbo::dstBeginDayOfWeek, kMibColumnPlain},
                                         {16, &dbo::dstBeginDayOfMonth, kMibColumnPlain},
                                         {20, &dbo::dstBeginSecondsToTransition, kMibColumnPlain},
                                         {24, &dbo::dstEndMonth, kMibColumnPlain},
                                         {28, &dbo::dstEndOccurrences, kMibColumnPlain},
                                         {32, &dbo::dstEndDayOfWeek, kMibColumnPlain},
                                         {36, &dbo::dstEndDayOfMonth, kMibColumnPlain},
                                         {40, &dbo::dstEndSecondsToTransition, kMibColumnPlain},
                                         {44, &dbo::dstSecondsToAdjust, kMibColumnPlain}};
    // Ten daylight saving entries, 1-based like the other one-index tables.
    return ServeIndexed(kColumns, row, name_arg, name_length, mode, value_length, pdu, index,
                        kDstEntries);
}

DMS_MIB_HANDLER(var_auxIOScalars) {
    static const MibColumn kColumns[] = {{0, &dbo::auxIONumDigitalPorts, kMibColumnPlain},
                                         {4, &dbo::auxIONumAnalogPorts, kMibColumnPlain}};
    return ServeScalar(kColumns, row, name_arg, name_length, mode, value_length, pdu, index);
}

DMS_MIB_HANDLER(var_auxIOEntry) {
    const uint32_t length = *name_length;
    // The type has to be read before the bound check, because the second bound depends on it. A
    // name shorter than two sub-identifiers gets type 0 and the digital bound.
    const uint32_t type = length >= 2 ? name_arg[length - 2] : 0;
    const uint32_t bounds[] = {kPortTypes, type == kAnalogType ? kAnalogPorts : kDigitalPorts};
    if (MibHeaderIndexBounds(row, name_arg, length, mode, value_length, bounds, 2) != 0) {
        return nullptr;
    }
    const uint32_t n = name_arg[length - 1];
    const uint32_t slot = (type == kAnalogType ? kDigitalPorts : 0u) + (n - 1u);
    // Key 16 is the port value column; in the commit pass it also writes the last commanded state
    // at the same slot.
    if (row->key == 16 && MibCommitting(mode)) {
        // A commanded value is also the port's last commanded state.
        g_DataBase.Set(dbo::auxIOPortLastCommandedState, g_SnmpSetInt, kDbNotify, slot);
    }
    static const MibColumn kColumns[] = {{0, &dbo::auxIOPortTypeCode, kMibColumnPlain},
                                         {4, &dbo::auxIOPortNumber, kMibColumnPlain},
                                         {8, &dbo::auxIOPortDescription, kMibColumnPlain},
                                         {12, &dbo::auxIOPortResolution, kMibColumnPlain},
                                         {16, &dbo::auxIOPortValue, kMibColumnPlain},
                                         {20, &dbo::auxIOPortDirection, kMibColumnPlain},
                                         {24, &dbo::auxIOPortLastCommandedState, kMibColumnPlain}};
    // All columns, including type code and number, are served from the flattened slot with
    // instance 0.
    return MibServeColumn(kColumns, row, mode, pdu, index, slot, 0, value_length);
}
