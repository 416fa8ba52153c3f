/*
 * Answers the agent's and the serial links' questions from g_DataBase. A community is matched
 * octet by octet against the admin row first and then the 100 user rows. A counter goes up by a
 * read followed by a notified write. CHAP texts and group addresses are read from the global
 * block. The compatibility switch changes one bit of brenSpecialFeatureSet, and only when it turns
 * the bit on does it also reset globalTime and the time zone.
 */
#include "store/db_services.h"

#include <cstring>

#include "store/global_database.h"
#include "store/object_ids.h"

namespace {
// Equals communityNameUser's row count, so the scan covers every user row.
constexpr uint32_t kUserCommunities = 100;
constexpr uint32_t kCompatibilityMode = 0x20;

// An empty stored text never matches, so a blank row cannot be entered with an empty community. A
// returned length above the 64-octet buffer also counts as no match, which keeps memcmp inside
// stored.
bool SameString(const DbObject& object, uint32_t row, const uint8_t* text, uint32_t length) {
    uint8_t stored[64];
    const uint32_t n = g_DataBase.ReadText(object, stored, sizeof stored, row);
    return n != 0 && n == length && n <= sizeof stored && std::memcmp(stored, text, n) == 0;
}

int Check(const uint8_t* text, uint32_t length, uint32_t* mask, uint32_t adminMask) {
    if (text == nullptr || mask == nullptr) {
        return 0;
    }
    // Admin is tried first, so a name stored both as admin and in a user row gives 2. Among the
    // user rows, the lowest matching row wins.
    if (SameString(dbo::communityNameAdmin, 0, text, length)) {
        *mask = adminMask;
        return 2;
    }
    for (uint32_t k = 0; k < kUserCommunities; ++k) {
        if (SameString(dbo::communityNameUser, k, text, length)) {
            *mask = g_DataBase.Get(dbo::communityNameAccessMask, k);
            return 1;
        }
    }
    return 0;
}

// Reads the counter and writes it back one higher; with kDbNotify, each increment posts a change
// notice.
void Count(const DbObject& counter) {
    g_DataBase.Set(counter, g_DataBase.Get(counter) + 1, kDbNotify);
}

uint32_t Length(const char* text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}
}  // namespace

int db_community_access(const char* community, uint32_t* mask) {
    return Check(reinterpret_cast<const uint8_t*>(community), Length(community), mask, 0xFFFFFFFF);
}

int db_community_lookup(const char* community, uint32_t* mask) {
    return Check(reinterpret_cast<const uint8_t*>(community), Length(community), mask, 0);
}

int db_community_access_n(const uint8_t* community, uint32_t length, uint32_t* mask) {
    return Check(community, length, mask, 0xFFFFFFFF);
}

int db_community_lookup_n(const uint8_t* community, uint32_t length, uint32_t* mask) {
    return Check(community, length, mask, 0);
}

// Checks the ten pmppGroupAddress rows. Address 0 returns 0 without reading any row, because the
// loop condition fails first, so a row holding 0 never matches.
int db_find_group_address(uint32_t address) {
    // A row holding 0 is a group not configured.
    for (uint32_t k = 0; address != 0 && k < 10; ++k) {
        if (g_DataBase.Get(dbo::pmppGroupAddress, k) == address) {
            return 255;
        }
    }
    return 0;
}

const char* db_get_chap_name() {
    return g_DataBase.GetText(dbo::chapName, nullptr);
}

uint32_t db_copy_chap_name(char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    // Asks for at most capacity - 1 octets, leaving room for the terminator, and the clamp below
    // also caps a larger reported length. With capacity 8 and a 12-octet name, 7 octets are
    // copied, out[7] becomes '\0', and 7 is returned. Capacity 1 gives an empty string.
    uint32_t length = g_DataBase.ReadText(dbo::chapName, out, capacity - 1u);
    if (length > capacity - 1u) {
        length = capacity - 1u;
    }
    out[length] = '\0';
    return length;
}

const char* db_get_chap_secret() {
    return g_DataBase.GetText(dbo::chapSecret, nullptr);
}

void db_count_snmp_in_pkts() {
    Count(dbo::snmpInPkts);
}
void db_count_snmp_out_pkts() {
    Count(dbo::snmpOutPkts);
}
void db_count_snmp_in_asn_parse_errs() {
    Count(dbo::snmpInASNParseErrs);
}
void db_count_snmp_in_bad_versions() {
    Count(dbo::snmpInBadVersions);
}
void db_count_snmp_in_bad_community_names() {
    Count(dbo::snmpInBadCommunityNames);
}
void db_count_snmp_in_bad_community_uses() {
    Count(dbo::snmpInBadCommunityUses);
}
void db_count_snmp_in_too_bigs() {
    Count(dbo::snmpInTooBigs);
}
void db_count_snmp_in_no_such_names() {
    Count(dbo::snmpInNoSuchNames);
}
void db_count_snmp_in_bad_values() {
    Count(dbo::snmpInBadValues);
}
void db_count_snmp_in_read_onlys() {
    Count(dbo::snmpInReadOnlys);
}
void db_count_snmp_in_gen_errs() {
    Count(dbo::snmpInGenErrs);
}
void db_count_snmp_in_get_requests() {
    Count(dbo::snmpInGetRequests);
}
void db_count_snmp_in_get_nexts() {
    Count(dbo::snmpInGetNexts);
}
void db_count_snmp_in_set_requests() {
    Count(dbo::snmpInSetRequests);
}
void db_count_snmp_in_get_responses() {
    Count(dbo::snmpInGetResponses);
}
void db_count_snmp_out_bad_values() {
    Count(dbo::snmpOutBadValues);
}
void db_count_snmp_out_gen_errs() {
    Count(dbo::snmpOutGenErrs);
}
void db_count_bad_community() {
    Count(dbo::badCommunityCount);
}
void db_count_snmp_undecodable() {
    // Undecodable input is counted as a received packet too, so snmpInPkts also counts the
    // messages that never reach a decoder.
    Count(dbo::snmpInPkts);
    Count(dbo::snmpInASNParseErrs);
}
void db_count_ip_in_receives() {
    Count(dbo::ipInReceives);
}
void db_count_ip_in_hdr_errors() {
    Count(dbo::ipInHdrErrors);
}
void db_count_ip_in_discards() {
    Count(dbo::ipInDiscards);
}

void db_clear_bad_community() {
    g_DataBase.Set(dbo::badCommunityCount, 0, kDbNotify);
}

int db_compat_mode_get() {
    return (g_DataBase.Get(dbo::brenSpecialFeatureSet) & kCompatibilityMode) != 0 ? 1 : 0;
}

// Turning off always writes, even when the bit is already clear. Turning on returns early when the
// bit is already set, so globalTime and the zone are reset only on a change from off to on.
void db_compat_mode_set(bool on) {
    const uint32_t features = g_DataBase.Get(dbo::brenSpecialFeatureSet);
    if (!on) {
        g_DataBase.Set(dbo::brenSpecialFeatureSet, features & ~kCompatibilityMode, kDbNotify);
        return;
    }
    if ((features & kCompatibilityMode) != 0) {
        return;
    }
    g_DataBase.Set(dbo::brenSpecialFeatureSet, features | kCompatibilityMode, kDbNotify);
    // The bit is set first, and then globalTime takes controllerLocalTime's current value.
    g_DataBase.SetRegisterTime(dbo::globalTime, g_DataBase.Get(dbo::controllerLocalTime),
                               kDbNotify | kDbIgnoredFlag);
    g_DataBase.Set(dbo::controllerStandardTimeZone, 0, kDbNotify);
}
