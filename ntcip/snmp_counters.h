#pragma once
// SNMP counters that the codec itself increments. Each count also goes to the
// database's object (snmpInGetResponses, snmpOutBadValues, snmpInASNParseErrs); the
// local copies let the codec's tests read them without a store.

#include <cstdint>

void snmp_count_in_get_responses();
void snmp_count_out_bad_values();
// A received message that cannot be decoded (snmpInASNParseErrs).
void snmp_count_in_asn_parse_errs();

uint32_t snmp_in_get_responses();
uint32_t snmp_out_bad_values();
uint32_t snmp_in_asn_parse_errs();
void snmp_counters_reset();
