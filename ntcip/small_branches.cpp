/*
 * Serves three small scalar branches (ess location, panynj and nvdot) from key-to-object tables,
 * with a few keys answered by computed or split objects. It also sets their volatile and factory
 * defaults. In nvdot, each output has a request object that sets write and a state object that
 * gets read, so a get can answer something other than what was set.
 */
#include "ntcip/small_branches.h"

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_keyed_objects.h"
#include "store/data_base.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Keys 0, 4 and 12; no entry exists for key 8.
const MibKeyedObject kEss[] = {
    {0, &dbo::essLatitude},
    {4, &dbo::essLongitude},
    {12, &dbo::essVehicleBearing},
};

const MibKeyedObject kPanynj[] = {
    {0, &dbo::fdotMaxNumPixelFailure},   {4, &dbo::brenLegibilityRatioThreshold},
    {8, &dbo::pixelErrorBlankedMessage}, {16, &dbo::badCommunityCount},
    {20, &dbo::brenLegibilityRatio},     {24, &dbo::moduleErrorBitmap},
};
// The origin key is absent from kPanynj and is answered from activationOrigin instead.
constexpr uint8_t kOriginKey = 12;

// Origin of the message on display as the agency codes it.
uint32_t PanynjOrigin(uint32_t origin) {
    // Example: origin 4 answers 2, 5 answers 3, and any other origin, 0 included, answers 1.
    switch (origin) {
        case 4:
            return 2;
        case 5:
            return 3;
        default:
            return 1;
    }
}

struct NvdotRequest {
    uint8_t key;
    const DbObject* state;    // answered to a get
    const DbObject* request;  // stored by a set, answered to a set and a get-next
};
const NvdotRequest kNvdotRequests[] = {
    {0, &dbo::nvdotOutputState1, &dbo::nvdotManualRun1},
    {8, &dbo::nvdotOutputState2, &dbo::nvdotManualRun2},
};
const MibKeyedObject kNvdotStatus[] = {
    {4, &dbo::nvdotStatusByte},
    {12, &dbo::nvdotSupplyStatus},
};

}  // namespace

uintptr_t* var_essNtcipLocation(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Read-only rows: request processing refuses sets before they get here.
    return MibServeKeyedScalar(kEss, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_panynj(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                      uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (row->key == kOriginKey) {
        if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
            return nullptr;
        }
        return MibAnswerWord(pdu, index, PanynjOrigin(g_DataBase.Get(dbo::activationOrigin)),
                             value_length);
    }
    return MibServeKeyedScalar(kPanynj, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_nvdot(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                     uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    for (const NvdotRequest& entry : kNvdotRequests) {
        if (entry.key != row->key) {
            continue;
        }
        // Only a plain get reads the output state; sets and get-next go to the request object.
        if (mode == kMibGet) {
            return MibAnswerWord(pdu, index, g_DataBase.Get(*entry.state), value_length);
        }
        return MibServeObject(*entry.request, 0, mode, pdu, index, value_length);
    }
    const MibKeyedObject* status = MibFindKey(kNvdotStatus, row->key);
    // A key in neither table clears handler_value and answers null.
    if (status == nullptr) {
        pdu->varbinds[index].handler_value = 0;
        return nullptr;
    }
    return MibServeObject(*status->object, 0, mode, pdu, index, value_length);
}

void ess_volatile_defaults(CDataBase& db) {
    // The ess position is copied from the bren position at every volatile default, and the bearing
    // starts at 0, each with kDbNotify.
    db.Set(dbo::essLatitude, db.Get(dbo::brenLatitude), kDbNotify);
    db.Set(dbo::essLongitude, db.Get(dbo::brenLongitude), kDbNotify);
    db.Set(dbo::essVehicleBearing, 0, kDbNotify);
}

void SetMonitorVolatileDefaults(CDataBase& db) {
    // A one-byte array gives SetText a valid pointer, even for the zero-length write below.
    static const uint8_t kZero[1] = {0};
    db.SetText(dbo::pixelErrorBlankedMessage, kZero, 0, kDbNotify);
    db.Set(dbo::badCommunityCount, 0, kDbNotify);
    // moduleErrorBitmap holds one zero byte, while pixelErrorBlankedMessage above is left empty.
    db.SetText(dbo::moduleErrorBitmap, kZero, 1, kDbNotify);
}

// mode is unused, so every mode sets both manual run requests to 2.
void nvdot_factory_defaults(CDataBase& db, int /*mode*/) {
    db.Set(dbo::nvdotManualRun1, 2, kDbNotify);
    db.Set(dbo::nvdotManualRun2, 2, kDbNotify);
}

void nvdot_volatile_defaults(CDataBase& db) {
    static const uint8_t kZeros[2] = {0, 0};
    // The output states start at 2, the same value the manual run requests get at factory
    // defaults. The status byte gets one zero byte and the supply status two.
    db.Set(dbo::nvdotOutputState1, 2, kDbNotify);
    db.Set(dbo::nvdotOutputState2, 2, kDbNotify);
    db.SetText(dbo::nvdotStatusByte, kZeros, 1, kDbNotify);
    db.SetText(dbo::nvdotSupplyStatus, kZeros, 2, kDbNotify);
}
