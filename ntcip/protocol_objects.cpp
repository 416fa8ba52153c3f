/*
 * Serves the CHAP, SNMP, PMPP and community objects. Most handlers check the request with
 * MibHeaderExact or MibHeaderIndexed, then let the row key pick one catalogue object, which
 * MibServeObject stores in the commit pass and then answers. Instance n of a table maps to
 * database row n - 1. The group address column is the exception: ServeEncodedGroupAddress converts
 * between the encoded address of the request and the station number kept in the database.
 */
#include "ntcip/protocol_objects.h"

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/snmp_set_staging.h"
#include "runtime/debug_print.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Instance counts passed to MibHeaderIndexed for the three tables.
constexpr uint32_t kChapRows = 1;
constexpr uint32_t kGroupAddressRows = 10;
constexpr uint32_t kCommunityRows = 100;

// Writes badValue directly into the request's error status.
void RefuseValue(snmp_pdu* pdu) {
    pdu->request.error_status = kSnmpBadValue;
}

// The group address in its encoded form: the station number in bits 2-7, bits 0 and 1 set.
uintptr_t* ServeEncodedGroupAddress(uint32_t row, int mode, snmp_pdu* pdu, int index,
                                    uint32_t* value_length) {
    // A nonzero value with bit 0 clear is refused in every set pass; an accepted value is stored
    // only in the commit pass, when g_SnmpSetCommit is 1.
    if (mode == kMibSet) {
        const uint32_t value = g_SnmpSetInt;
        if ((value & 1u) == 0 && value != 0) {
            RefuseValue(pdu);
        } else if (g_SnmpSetCommit == 1) {
            // The shift is arithmetic on the signed value, then masked to 6 bits. Example: 23 has
            // bit 0 set and stores station 23 >> 2 = 5, while 0 is accepted and stores station 0.
            const uint32_t station = static_cast<uint32_t>(static_cast<int32_t>(value) >> 2) & 63u;
            g_DataBase.Set(dbo::pmppGroupAddress, station, kDbNotify, row);
        }
    }
    const uint32_t stored = g_DataBase.Get(dbo::pmppGroupAddress, row);
    // A stored value that is positive as a signed word answers (station & 63) * 4 with bits 0 and
    // 1 set, so station 5 answers 23; zero and negative values answer unchanged.
    const uint32_t answer = static_cast<int32_t>(stored) > 0 ? ((stored & 63u) * 4u) | 3u : stored;
    return MibAnswerWord(pdu, index, answer, value_length);
}

}  // namespace

uintptr_t* var_chap(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                    uint32_t* value_length, snmp_pdu* pdu, int index) {
    DebugPrintLevel1("inside var_chap:\n");
    // Only key 0 is served; any other key of this group has no instance.
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0 || row->key != 0) {
        return nullptr;
    }
    return MibServeObject(dbo::chapSecretsMax, 0, mode, pdu, index, value_length);
}

uintptr_t* var_chapSecretEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                               uint32_t* value_length, snmp_pdu* pdu, int index) {
    DebugPrintLevel1("inside var_chapSecretEntry:\n");
    if (MibHeaderIndexed(row, name, *name_length, mode, value_length, kChapRows) != 0) {
        return nullptr;
    }
    switch (row->key) {
        case 0:
            DebugPrintLevel1("var_chapSecretEntry: chapName\n");
            // The PPP link keeps the name in a 32-octet field.
            if (mode == kMibSet && g_SnmpSetLength > kChapNameMaxLength) {
                RefuseValue(pdu);
                // The refused name is then answered in get mode, so nothing is stored and the
                // current name is returned.
                mode = kMibGet;
            }
            return MibServeObject(dbo::chapName, 0, mode, pdu, index, value_length);
        case 4:
            DebugPrintLevel1("var_chapSecretEntry: chapSecret\n");
            return MibServeObject(dbo::chapSecret, 0, mode, pdu, index, value_length);
        default:
            return nullptr;
    }
}

uintptr_t* var_snmpConfiguration(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                 uint32_t* value_length, snmp_pdu* pdu, int index) {
    DebugPrint("inside var_snmpConfiguration:\n");
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0 || row->key != 0) {
        return nullptr;
    }
    return MibServeObject(dbo::snmpMaxPacketSize, 0, mode, pdu, index, value_length);
}

uintptr_t* var_pmppConfig(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                          uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0 || row->key != 0) {
        return nullptr;
    }
    return MibServeObject(dbo::pmppConfigWord, 0, mode, pdu, index, value_length);
}

uintptr_t* var_maxGroupAddresses(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                 uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0 || row->key != 0) {
        return nullptr;
    }
    return MibServeObject(dbo::maxGroupAddresses, 0, mode, pdu, index, value_length);
}

uintptr_t* var_groupAddressEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                 uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderIndexed(row, name, *name_length, mode, value_length, kGroupAddressRows) != 0) {
        return nullptr;
    }
    // Instances run from 1 to 10, and key 0 answers the instance number itself.
    const uint32_t i = MibInstance(row, name);
    switch (row->key) {
        case 0:
            return MibAnswerWord(pdu, index, i, value_length);
        case 4:
            // Key 4 answers the encoded address and key 8 the raw station number, both from the
            // same database row.
            return ServeEncodedGroupAddress(i - 1u, mode, pdu, index, value_length);
        case 8:
            return MibServeObject(dbo::pmppGroupAddress, i - 1u, mode, pdu, index, value_length);
        default:
            return nullptr;
    }
}

uintptr_t* var_globalSecurity(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                              uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    // Key 0 serves communityNameAdmin and key 4 communityNamesMax; any other key has no instance.
    switch (row->key) {
        case 0:
            return MibServeObject(dbo::communityNameAdmin, 0, mode, pdu, index, value_length);
        case 4:
            return MibServeObject(dbo::communityNamesMax, 0, mode, pdu, index, value_length);
        default:
            return nullptr;
    }
}

uintptr_t* var_communityNameEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                                  uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderIndexed(row, name, *name_length, mode, value_length, kCommunityRows) != 0) {
        return nullptr;
    }
    // Instance n reads database row n - 1 in all three columns.
    const uint32_t i = MibInstance(row, name) - 1u;
    switch (row->key) {
        case 0:
            return MibServeObject(dbo::communityNameIndex, i, mode, pdu, index, value_length);
        case 4:
            return MibServeObject(dbo::communityNameUser, i, mode, pdu, index, value_length);
        case 8:
            return MibServeObject(dbo::communityNameAccessMask, i, mode, pdu, index, value_length);
        default:
            return nullptr;
    }
}
