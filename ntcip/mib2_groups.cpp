/*
 * Serves the MIB-II system and snmp groups as scalars, finding each row key in a fixed table of
 * database objects. var_system computes uptime from the kernel clock, answers integer objects as
 * words and strings as pointers to database text, and stores committed sets only into the contact,
 * name and location strings. var_snmp answers its counters and never stores.
 */
#include "ntcip/mib2_groups.h"

#include "ntcip/mib_header.h"
#include "ntcip/mib_keyed_objects.h"
#include "ntcip/snmp_set_staging.h"
#include "platform/kernel/tx_api.h"
#include "store/global_database.h"

namespace {

// One system-group scalar: its row key, backing object, and whether a committed set stores into
// it.
struct SystemObject {
    uint8_t key;
    const DbObject& object;
    bool writable;
};

// Key 8 is absent because var_system computes sysUpTime instead of reading it.
const SystemObject kSystemObjects[] = {
    {0, dbo::sysDescr, false},    {4, dbo::sysObjectID, false},  // packed OID
    {12, dbo::sysContact, true},  {16, dbo::sysName, true},
    {20, dbo::sysLocation, true}, {24, dbo::sysServices, false},  // 1 octet
};

// The counters by row key.
const MibKeyedObject kSnmpCounters[] = {
    {0, &dbo::snmpInPkts},
    {4, &dbo::snmpOutPkts},
    {8, &dbo::snmpInBadVersions},
    {12, &dbo::snmpInBadCommunityNames},
    {16, &dbo::snmpInBadCommunityUses},
    {20, &dbo::snmpInASNParseErrs},
    {24, &dbo::snmpInTooBigs},
    {28, &dbo::snmpInNoSuchNames},
    {32, &dbo::snmpInBadValues},
    {36, &dbo::snmpInReadOnlys},
    {40, &dbo::snmpInGenErrs},
    {44, &dbo::snmpInGetRequests},
    {48, &dbo::snmpInGetNexts},
    {52, &dbo::snmpInSetRequests},
    {56, &dbo::snmpInGetResponses},
    {60, &dbo::snmpInTraps},
    {64, &dbo::snmpOutTooBigs},
    {68, &dbo::snmpOutNoSuchNames},
    {72, &dbo::snmpOutBadValues},
    {76, &dbo::snmpOutGenErrs},
    {80, &dbo::snmpOutGetRequests},
    {84, &dbo::snmpOutGetNexts},
    {88, &dbo::snmpOutSetRequests},
    {92, &dbo::snmpOutGetResponses},
    {96, &dbo::snmpOutTraps},
    {100, &dbo::snmpEnableAuthenTraps},
};
constexpr uint8_t kSysUpTimeKey = 8;

// Puts the word into the varbind's handler value and returns its address with a length of 4.
uintptr_t* AnswerWord(snmp_pdu* pdu, int index, uint32_t value, uint32_t* value_length) {
    snmp_object& varbind = pdu->varbinds[index];
    varbind.handler_value = value;
    *value_length = 4;
    return &varbind.handler_value;
}

// Answers with the pointer GetText returns and the length it reports; the text itself is not
// copied here.
uintptr_t* AnswerText(snmp_pdu* pdu, int index, const SystemObject& object,
                      uint32_t* value_length) {
    uint32_t length = 0;
    const char* text = g_DataBase.GetText(object.object, &length);
    snmp_object& varbind = pdu->varbinds[index];
    varbind.handler_value = reinterpret_cast<uintptr_t>(text);
    *value_length = length;
    return &varbind.handler_value;
}

}  // namespace

uintptr_t* var_system(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                      uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    if (row->key == kSysUpTimeKey) {
        // The kernel tick count divided by 100, computed afresh on each request.
        return AnswerWord(pdu, index, tx_time_get() / 100u, value_length);
    }
    for (const SystemObject& object : kSystemObjects) {
        if (object.key != row->key) {
            continue;
        }
        if (!object.object.IsString()) {
            return AnswerWord(pdu, index, g_DataBase.Get(object.object), value_length);
        }
        // Only a committed set on a writable string stores, with notification; any other set
        // stores nothing here and answers the current value.
        if (object.writable && mode == kMibSet && g_SnmpSetCommit == 1) {
            g_DataBase.SetText(object.object, g_SnmpSetBuffer, g_SnmpSetLength, kDbNotify);
        }
        // Read back after any store, so the answer shows the committed text.
        return AnswerText(pdu, index, object, value_length);
    }
    // An unmatched key answers nothing and leaves the varbind untouched.
    return nullptr;
}

uintptr_t* var_snmp(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                    uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    // snmpEnableAuthenTraps accepts a set and stores nothing: the answer is the stored value.
    const MibKeyedObject* counter = MibFindKey(kSnmpCounters, row->key);
    // A key missing from the table answers 0.
    const uint32_t value = counter != nullptr ? g_DataBase.Get(*counter->object) : 0;
    return AnswerWord(pdu, index, value, value_length);
}
