/*
 * Keeps local copies of three counters beside the database's: each snmp_count_* call raises both,
 * the readers return only the local copy, and snmp_counters_reset clears the local copies alone,
 * leaving the database counts as they were.
 */
#include "ntcip/snmp_counters.h"

#include "store/db_services.h"

namespace {
// Counted on the SNMP task's thread; the single runner serialises every reader.
uint32_t g_inGetResponses = 0;
uint32_t g_outBadValues = 0;
uint32_t g_inAsnParseErrs = 0;
}  // namespace

void snmp_count_in_get_responses() {
    ++g_inGetResponses;
    db_count_snmp_in_get_responses();
}
void snmp_count_out_bad_values() {
    ++g_outBadValues;
    db_count_snmp_out_bad_values();
}
void snmp_count_in_asn_parse_errs() {
    ++g_inAsnParseErrs;
    db_count_snmp_in_asn_parse_errs();
}

uint32_t snmp_in_get_responses() {
    return g_inGetResponses;
}
uint32_t snmp_out_bad_values() {
    return g_outBadValues;
}
uint32_t snmp_in_asn_parse_errs() {
    return g_inAsnParseErrs;
}

void snmp_counters_reset() {
    g_inGetResponses = 0;
    g_outBadValues = 0;
    g_inAsnParseErrs = 0;
}
