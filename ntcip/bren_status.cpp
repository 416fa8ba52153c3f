/*
 * Serves the private branch's callback, file transfer, status, sensor, remote text, info and pixel
 * test objects. Most handlers pass a key-to-object table to MibServeKeyedScalar, or, for tables,
 * to MibServeKeyedColumn along with the row count. The file transfer, sensor percentage and pixel
 * test chunk handlers do their own work. The file transfer poll hook is module state set by
 * BrenSetFileTransferPoll and run after a committed write of the status key.
 */
#include "ntcip/bren_status.h"

#include "ntcip/mib_keyed_objects.h"
#include "ntcip/snmp_set_staging.h"
#include "store/global_database.h"

namespace {

constexpr uint32_t kSensorRows = 4;
constexpr uint32_t kSlots = 26;
// Each of the 26 slots has 63 chunk rows, so the chunk table is 1638 rows flat in one object.
constexpr uint32_t kChunksPerSlot = 63;
constexpr uint32_t kFaces = 2;
constexpr uint8_t kFileTransferStatusKey = 0;

// Stays null until BrenSetFileTransferPoll is called; while null, no poll runs.
void (*g_FileTransferPoll)() = nullptr;

const MibKeyedObject kCallback[] = {{0, &dbo::brenCallbackNumber},
                                    {4, &dbo::brenCallbackMinTimeBetweenAttempts},
                                    {8, &dbo::brenCallbackMaxAttempts}};
const MibKeyedObject kFileTransfer[] = {{kFileTransferStatusKey, &dbo::brenFileTransferStatus},
                                        {4, &dbo::brenFileTransferBlockSize},
                                        {8, &dbo::brenFileTransferFileSize},
                                        {12, &dbo::brenFileTransferBlockNumber},
                                        {16, &dbo::brenFileTransferBlock},
                                        {20, &dbo::brenFileTransferBlockCrc}};
const MibKeyedObject kStatus[] = {
    {8, &dbo::brenPixelFailureCountType3}, {12, &dbo::brenPixelFailureCountType2},
    {16, &dbo::brenLCDPassword},           {36, &dbo::activationOrigin},
    {40, &dbo::illumRequestedLevel},       {44, &dbo::illumLimitStatus}};
// Key 0 of each column table here has no database object.
const MibKeyedObject kSensorEntry[] = {{0, nullptr}, {4, &dbo::brenSensorValue}};
const MibKeyedObject kRemoteText[] = {{0, &dbo::brenRemoteInfo}, {4, &dbo::externalText}};
const MibKeyedObject kInfo[] = {
    {0, &dbo::brenInfoText1}, {4, &dbo::brenInfoCounter}, {8, &dbo::brenInfoText2}};
const MibKeyedObject kPixelTestResults[] = {
    {0, &dbo::pixelTestSlotsInUse}, {4, &dbo::pixelTestChunkSize}, {8, &dbo::pixelTestFaceCount}};
const MibKeyedObject kSlotEntry[] = {{0, nullptr},
                                     {4, &dbo::pixelTestSlotName},
                                     {8, &dbo::pixelTestSlotRows},
                                     {12, &dbo::pixelTestSlotColumns},
                                     {16, &dbo::pixelTestSlotDepth},
                                     {20, &dbo::pixelTestSlotType},
                                     {24, &dbo::pixelTestSlotFace},
                                     {28, &dbo::pixelTestSlotDimension}};
const MibKeyedObject kFaceEntry[] = {
    {0, nullptr}, {4, &dbo::pixelTestFaceFirstSlot}, {8, &dbo::pixelTestFaceLastSlot}};

// The three sensor percentages are scalars of one three-row object.
constexpr uint8_t kSensorPercentKeys[] = {24, 28, 32};

}  // namespace

// Replaces any earlier hook; passing null stops the poll.
void BrenSetFileTransferPoll(void (*poll)()) {
    g_FileTransferPoll = poll;
}

uintptr_t* var_brenCallback(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                            uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kCallback, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_brenFileTransfer(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    // Keys not in kFileTransfer get a null answer.
    const MibKeyedObject* entry = MibFindKey(kFileTransfer, row->key);
    if (entry == nullptr) {
        return nullptr;
    }
    const DbObject& object = *entry->object;
    if (MibCommitting(mode)) {
        // Strings take the staged buffer and length, and integers take the staged int. A failure
        // goes into the PDU's error status, but an answer is still built.
        const DbResult result = object.IsString() ? g_DataBase.SetText(object, g_SnmpSetBuffer,
                                                                       g_SnmpSetLength, kDbNotify)
                                                  : g_DataBase.Set(object, g_SnmpSetInt, kDbNotify);
        if (result != kDbOk) {
            pdu->request.error_status = result;
        }
    }
    // Always served as a get, so the reply carries the value now stored, whether or not the write
    // succeeded.
    uintptr_t* answer = MibServeObject(object, 0, kMibGet, pdu, index, value_length);
    // The poll runs after the answer is built, so the reply shows the status as written, before
    // the poll can change it.
    if (MibCommitting(mode) && row->key == kFileTransferStatusKey &&
        g_FileTransferPoll != nullptr) {
        g_FileTransferPoll();
    }
    return answer;
}

uintptr_t* var_brenStatus(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                          uint32_t* value_length, snmp_pdu* pdu, int index) {
    // sizeof counts elements here because they are single bytes. Keys 24, 28 and 32 map to rows 0,
    // 1 and 2 of brenSensorPercent; for example, key 28 reads row 1.
    for (uint32_t k = 0; k < sizeof kSensorPercentKeys; ++k) {
        if (row->key == kSensorPercentKeys[k]) {
            if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
                return nullptr;
            }
            return MibServeObject(dbo::brenSensorPercent, k, mode, pdu, index, value_length);
        }
    }
    // Keys that are not sensor percentages fall to the keyed scalar table.
    return MibServeKeyedScalar(kStatus, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_brenSensorEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                               uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The sensor column table has 4 rows.
    return MibServeKeyedColumn(kSensorEntry, kSensorRows, row, name, name_length, mode,
                               value_length, pdu, index);
}

uintptr_t* var_brenRemoteText(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kRemoteText, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_brenInfo(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                        uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kInfo, row, name, name_length, mode, value_length, pdu, index);
}

uintptr_t* var_brenPixelTestResults(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                    int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedScalar(kPixelTestResults, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenPixelTestSlotEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                      int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    return MibServeKeyedColumn(kSlotEntry, kSlots, row, name, name_length, mode, value_length, pdu,
                               index);
}

uintptr_t* var_brenPixelTestChunkEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                       int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Two index parts are bounded by 26 slots and 63 chunks.
    const uint32_t bounds[2] = {kSlots, kChunksPerSlot};
    if (MibHeaderIndexBounds(row, name, *name_length, mode, value_length, bounds, 2) != 0) {
        return nullptr;
    }
    // Slot and chunk are read at position row->name_length - 1 and the one after it.
    const uint32_t column = row->name_length - 1u;
    const uint32_t slot = name[column];
    const uint32_t chunk = name[column + 1u];
    switch (row->key) {
        case 0:
            return MibAnswerWord(pdu, index, slot, value_length);
        case 4:
            return MibAnswerWord(pdu, index, chunk, value_length);
        case 8:
            // Flattened as 63 per slot with 1-based parts: slot 2, chunk 5 gives 63 + 4 = 67.
            // Served as a get in every mode, so a set writes nothing.
            return MibServeObject(dbo::pixelTestResultChunk,
                                  kChunksPerSlot * (slot - 1u) + (chunk - 1u), kMibGet, pdu, index,
                                  value_length);
        default:
            return nullptr;
    }
}

uintptr_t* var_brenPixelTestFaceEntry(MibVariable* row, uint32_t* name, uint32_t* name_length,
                                      int mode, uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The face table has 2 rows.
    return MibServeKeyedColumn(kFaceEntry, kFaces, row, name, name_length, mode, value_length, pdu,
                               index);
}
