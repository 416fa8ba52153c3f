/*
 * Helpers shared by the MIB handlers for answering a varbind and for handling SNMP sets. An answer
 * goes into the varbind's handler_value, either a word or a text pointer, and the returned address
 * and value_length describe it. A set with g_SnmpSetCommit at 1 is a commit, and MibStore writes
 * the staged g_SnmpSetInt or g_SnmpSetBuffer. Otherwise MibCheckStore only validates the staged
 * integer. MibReportStore records the first failing result in the response.
 */
#include "ntcip/mib_answer.h"

#include "ntcip/mib_engine.h"
#include "ntcip/snmp_set_staging.h"
#include "store/global_database.h"

uintptr_t* MibAnswerWord(snmp_pdu* pdu, int index, uint32_t value, uint32_t* value_length) {
    snmp_object& varbind = pdu->varbinds[index];
    varbind.handler_value = value;
    *value_length = 4;
    return &varbind.handler_value;
}

uintptr_t* MibAnswerText(snmp_pdu* pdu, int index, const DbObject& object, uint32_t row,
                         uint32_t* value_length) {
    uint32_t length = 0;
    const char* text = g_DataBase.GetText(object, &length, row);
    snmp_object& varbind = pdu->varbinds[index];
    varbind.handler_value = reinterpret_cast<uintptr_t>(text);
    *value_length = text == nullptr ? 0 : length;
    return &varbind.handler_value;
}

bool MibCommitting(int mode) {
    return mode == kMibSet && g_SnmpSetCommit == 1;
}

DbResult MibStore(const DbObject& object, uint32_t row, uint32_t flags) {
    if (object.IsString()) {
        return g_DataBase.SetText(object, g_SnmpSetBuffer, g_SnmpSetLength, flags, row);
    }
    return g_DataBase.Set(object, g_SnmpSetInt, flags, row);
}

void MibReportStore(snmp_pdu* pdu, int index, DbResult result) {
    // Only the first failure is kept, so a later varbind never overwrites an error already set.
    // The DbResult value becomes the error status as it stands, and the index is 1-based: varbind
    // 0 reports index 1.
    if (result != kDbOk && pdu->request.error_status == kSnmpNoError) {
        pdu->request.error_status = static_cast<uint32_t>(result);
        pdu->request.error_index = static_cast<uint32_t>(index + 1);
    }
}

void MibCheckStore(const DbObject& object, uint32_t row, int mode, snmp_pdu* pdu, int index) {
    // Validation runs only on the non-commit pass of a set.
    if (mode == kMibSet && !MibCommitting(mode)) {
        MibReportStore(pdu, index, g_DataBase.Check(object, g_SnmpSetInt, row));
    }
}

bool MibRefuseWrongSyntax(const MibVariable* row, int mode, snmp_pdu* pdu, int index) {
    // Gets always pass; a set passes when CheckSetType accepts the varbind syntax for the row's
    // type.
    if (mode != kMibSet || CheckSetType(pdu->varbinds[index].syntax, row->type)) {
        return false;
    }
    MibReportStore(pdu, index, kDbBadValue);
    return true;
}

uintptr_t* MibServeColumn(const MibColumn* columns, size_t count, const MibVariable* row, int mode,
                          snmp_pdu* pdu, int index, uint32_t db_row, uint32_t index_value,
                          uint32_t* value_length) {
    for (size_t c = 0; c < count; ++c) {
        const MibColumn& column = columns[c];
        if (column.key != row->key) {
            continue;
        }
        // Index columns, and columns without an object, answer the caller's index value and never
        // store.
        if ((column.flags & kMibColumnIndex) != 0 || column.object == nullptr) {
            return MibAnswerWord(pdu, index, index_value, value_length);
        }
        const DbObject& object = *column.object;
        if (MibCommitting(mode)) {
            const DbResult result = MibStore(object, db_row);
            // Without kMibColumnReport a failed store is silent, and the answer shows the
            // unchanged value.
            if ((column.flags & kMibColumnReport) != 0) {
                MibReportStore(pdu, index, result);
            }
        }
        if (object.IsString()) {
            return MibAnswerText(pdu, index, object, db_row, value_length);
        }
        return MibAnswerWord(pdu, index, g_DataBase.Get(object, db_row), value_length);
    }
    // No column matches the key: nothing is answered and the varbind is left as it was.
    return nullptr;
}

uintptr_t* MibAnswerText(snmp_pdu* pdu, int index, const char* text, uint32_t length,
                         uint32_t* value_length) {
    snmp_object& varbind = pdu->varbinds[index];
    varbind.handler_value = reinterpret_cast<uintptr_t>(text);
    *value_length = length;
    return &varbind.handler_value;
}

uint32_t MibInstance(const MibVariable* row, const uint32_t* name) {
    // The instance is the sub-identifier at the last position of the row's registered name.
    return name[row->name_length - 1u];
}

uintptr_t* MibServeObject(const DbObject& object, uint32_t row, int mode, snmp_pdu* pdu, int index,
                          uint32_t* value_length) {
    if (MibCommitting(mode)) {
        // The store result is not reported; the read-back answer shows whether it took effect.
        MibStore(object, row);
    }
    if (object.IsString()) {
        uint32_t length = 0;
        const char* text = g_DataBase.GetText(object, &length, row);
        return MibAnswerText(pdu, index, text, length, value_length);
    }
    return MibAnswerWord(pdu, index, g_DataBase.Get(object, row), value_length);
}
