/*
 * Encodes and decodes SNMP PDUs and their parts on top of the asn1 codec: varbinds, varbind lists,
 * request and trap headers, for versions 1 and 2c and the scoped PDU of version 3. Encoding writes
 * backwards from a mark made by g_asn1_eoc_encode. The contents go first, last element first, and
 * the header that wraps them is written after, so each encoder emits its parts in reverse wire
 * order. Decoding reads every header through snmp_header_decode_within, which refuses indefinite
 * lengths and any value that ends past its enclosing value, allowing two octets of slack in
 * compatibility mode. Most failures set ctx->error through Fail and return 0, and varbind decoding
 * accepts a null object, which checks a value without storing it.
 */
#include "ntcip/snmp_pdu.h"

#include <cstring>

#include "ntcip/snmp_compat.h"
#include "ntcip/snmp_counters.h"
#include "runtime/debug_print.h"

namespace {

// One row of the syntax table: an SNMP syntax and the ASN.1 class and tag that carry it on the
// wire.
struct SyntaxRow {
    uint32_t syntax;
    uint32_t cls;
    uint32_t tag;
};

// Searched in this order both ways; the first match wins.
constexpr SyntaxRow kSyntaxTable[] = {
    {kSnmpNull, kAsn1Universal, kAsn1TagNull},
    {kSnmpInteger, kAsn1Universal, kAsn1TagInteger},
    {kSnmpOctetString, kAsn1Universal, kAsn1TagOctetString},
    {kSnmpObjectId, kAsn1Universal, kAsn1TagObjectId},
    {kSnmpIpAddress, kAsn1Application, 0},
    {kSnmpCounter, kAsn1Application, 1},
    {kSnmpGauge, kAsn1Application, 2},
    {kSnmpTimeTicks, kAsn1Application, 3},
    {kSnmpOpaque, kAsn1Application, 4},
    {kSnmpBitString, kAsn1Universal, kAsn1TagBitString},
    {kSnmpCounter64, kAsn1Application, 6},
    {kSnmpNoSuchObject, kAsn1Context, 0},
    {kSnmpNoSuchInstance, kAsn1Context, 1},
    {kSnmpEndOfMibView, kAsn1Context, 2},
};

// Records in ctx->error why decoding or encoding stopped, and returns 0 so that a caller can fail
// in one statement.
int Fail(asn1_context* ctx, Asn1Error error) {
    ctx->error = error;
    return 0;
}

// Only the low 32 bits of an address fit the %08X debug prints; any higher bits are dropped.
uint32_t Low32(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

int ExpectUnsigned(asn1_context* ctx, const uint8_t* enclosing, uint32_t* value) {
    const uint8_t* end = nullptr;
    return snmp_header_expect(ctx, enclosing, &end, kAsn1Universal, kAsn1Primitive,
                              kAsn1TagInteger) &&
           g_asn1_uint_decode(ctx, end, value);
}

// The value first, then its header with the class and tag given, e.g. Application 3 for a trap's
// TimeTicks.
int EncodeUnsigned(asn1_context* ctx, uint32_t value, uint32_t cls, uint32_t tag) {
    const uint8_t* end = nullptr;
    return g_asn1_uint_encode(ctx, &end, value) &&
           g_asn1_header_encode(ctx, end, cls, kAsn1Primitive, tag);
}

// Octets into destination, or only checked against capacity when destination is null.
int DecodeOctets(asn1_context* ctx, const uint8_t* end, uint8_t* destination, uint32_t capacity,
                 uint32_t* count) {
    if (destination != nullptr) {
        return g_asn1_octets_decode(ctx, end, destination, capacity, count);
    }
    // Without a destination, a value longer than capacity is refused the way the asn1 decoder
    // would refuse it. Then g_asn1_null_decode runs up to end, and count is the distance from the
    // start position to end.
    if (end != nullptr && end >= ctx->position &&
        static_cast<uint32_t>(end - ctx->position) > capacity) {
        return Fail(ctx, kAsn1TooLong);
    }
    const uint8_t* start = ctx->position;
    if (!g_asn1_null_decode(ctx, end)) {
        return 0;
    }
    *count = static_cast<uint32_t>(end - start);
    return 1;
}

int DecodeValue(asn1_context* ctx, const uint8_t* varbind_end, snmp_object* object,
                uint32_t* syntax, uint32_t* value_length) {
    const uint8_t* end = nullptr;
    uint32_t cls = 0;
    uint32_t constructed = 0;
    uint32_t tag = 0;
    // The value's header must end within the varbind.
    if (!snmp_header_decode_within(ctx, varbind_end, &end, &cls, &constructed, &tag)) {
        return 0;
    }
    if (constructed != kAsn1Primitive || !g_snmp_tag_cls2syntax(tag, cls, syntax) ||
        *syntax >= 15) {
        return Fail(ctx, kAsn1Unexpected);
    }
    uint32_t word = 0;
    uint32_t count = 0;
    switch (*syntax) {
        // NULL and the three exception syntaxes carry no content: length 0, and nothing is stored.
        case kSnmpNull:
        case kSnmpNoSuchObject:
        case kSnmpNoSuchInstance:
        case kSnmpEndOfMibView:
            *value_length = 0;
            return g_asn1_null_decode(ctx, end);
        // Signed on the wire and kept as its two's-complement bits: -1 is stored as 0xFFFFFFFF
        // with length 4.
        case kSnmpInteger: {
            int32_t integer = 0;
            if (!g_asn1_int_decode(ctx, end, &integer)) {
                return 0;
            }
            word = static_cast<uint32_t>(integer);
            *value_length = 4;
            break;
        }
        case kSnmpCounter:
        case kSnmpGauge:
        case kSnmpTimeTicks:
            if (!g_asn1_uint_decode(ctx, end, &word)) {
                return 0;
            }
            *value_length = 4;
            break;
        // Stored into object->octets() up to kSnmpValueArea octets, or only measured when object
        // is null. Both return here, without the store at the end of the function.
        case kSnmpOctetString:
        case kSnmpOpaque:
            if (!DecodeOctets(ctx, end, object ? object->octets() : nullptr, kSnmpValueArea,
                              &count)) {
                return 0;
            }
            *value_length = count;
            return 1;
        // Decoded into a 16-octet scratch first so that both lengths fit; any other length is
        // refused, and nothing reaches object.
        case kSnmpIpAddress: {
            uint8_t address[16];
            if (!g_asn1_octets_decode(ctx, end, address, sizeof address, &count)) {
                return 0;
            }
            if (count != 4 && count != 16) {
                return Fail(ctx, kAsn1Unexpected);
            }
            if (object != nullptr) {
                std::memcpy(object->octets(), address, count);
            }
            *value_length = count;
            return 1;
        }
        // value_length counts octets, four per sub-identifier: an OID decoded into 4
        // sub-identifiers gives a length of 16.
        case kSnmpObjectId: {
            uint32_t work[kSnmpMaxNameLength];
            if (!g_asn1_oid_decode(ctx, end, work, kSnmpMaxNameLength, &count)) {
                return 0;
            }
            if (object != nullptr) {
                std::memcpy(object->value, work, count * sizeof(uint32_t));
            }
            *value_length = 4 * count;
            return 1;
        }
        // BIT STRING and Counter64 have rows in the syntax table but are still refused here.
        default:  // BIT STRING, Counter64
            return Fail(ctx, kAsn1Unexpected);
    }
    // Only INTEGER, Counter, Gauge and TimeTicks reach this point; their value goes into value[0]
    // when there is an object.
    if (object != nullptr) {
        object->value[0] = word;
    }
    return 1;
}

// Reads the PDU header within enclosing; it must be context-class and constructed. Its tag becomes
// pdu->type before the body decoder runs, so the body can branch on it.
template <typename Decode>
int DecodeTypedPdu(asn1_context* ctx, snmp_pdu* pdu, const uint8_t* enclosing, Decode decode) {
    const uint8_t* end = nullptr;
    uint32_t cls = 0;
    uint32_t constructed = 0;
    uint32_t tag = 0;
    if (!snmp_header_decode_within(ctx, enclosing, &end, &cls, &constructed, &tag)) {
        return 0;
    }
    if (cls != kAsn1Context || constructed != kAsn1Constructed) {
        return Fail(ctx, kAsn1Unexpected);
    }
    pdu->type = tag;
    return decode(end) && g_asn1_eoc_decode(ctx, end);
}

// Types up to kSnmpSetRequest, and kSnmpGetBulkRequest through kSnmpTrapV2; anything between or
// above is refused as a version-2 PDU.
bool IsV2Type(uint32_t type) {
    return type <= kSnmpSetRequest || (type >= kSnmpGetBulkRequest && type <= kSnmpTrapV2);
}

// Request varbind list then request header, written backwards.
int EncodeRequestBody(asn1_context* ctx, const snmp_pdu* pdu, bool verbose) {
    // verbose is true only when called from the version-1 encoder, whose name the messages carry.
    if (!g_snmp_list_encode(ctx, pdu->varbinds, pdu->count)) {
        if (verbose) {
            DebugPrintLevel1("g_snmp_pdu_v1_encode: g_snmp_list_encode failed\n");
        }
        return 0;
    }
    if (!g_snmp_request_encode(ctx, &pdu->request)) {
        if (verbose) {
            DebugPrintLevel1("g_snmp_pdu_v1_encode: g_snmp_request_encode failed\n");
        }
        return 0;
    }
    return 1;
}

// At most capacity octets, up to the first zero; no terminator is written.
int EncodePduText(asn1_context* ctx, const char* text, uint32_t capacity) {
    const uint8_t* end = nullptr;
    const uint32_t length = static_cast<uint32_t>(strnlen(text, capacity));
    return g_asn1_octets_encode(ctx, &end, reinterpret_cast<const uint8_t*>(text), length) &&
           g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Primitive, kAsn1TagOctetString);
}

}  // namespace

int snmp_header_decode_within(asn1_context* ctx, const uint8_t* enclosing, const uint8_t** end_mark,
                              uint32_t* cls, uint32_t* constructed, uint32_t* tag) {
    if (!g_asn1_header_decode(ctx, end_mark, cls, constructed, tag)) {
        return 0;
    }
    // A null end mark means an indefinite length, which is refused.
    if (*end_mark == nullptr) {
        return Fail(ctx, kAsn1Indefinite);
    }
    // The bound applies only when enclosing is given and lies inside the decoded data; a null
    // enclosing, as for the outer message, sets no bound.
    if (enclosing != nullptr && enclosing >= ctx->begin && enclosing <= ctx->end) {
        const uint8_t* limit = enclosing;
        // Compatibility mode lets a value run up to 2 octets past its enclosing end, but never
        // past the data: with 1 octet left after enclosing, the slack is 1.
        if (snmp_compatibility_mode()) {
            limit += (ctx->end - enclosing) < 2 ? (ctx->end - enclosing) : 2;
        }
        if (*end_mark > limit) {
            return Fail(ctx, kAsn1Overrun);
        }
    }
    return 1;
}

int snmp_header_expect(asn1_context* ctx, const uint8_t* enclosing, const uint8_t** end_mark,
                       uint32_t cls, uint32_t constructed, uint32_t tag) {
    uint32_t c = 0;
    uint32_t f = 0;
    uint32_t t = 0;
    if (!snmp_header_decode_within(ctx, enclosing, end_mark, &c, &f, &t)) {
        return 0;
    }
    if (c != cls || f != constructed || t != tag) {
        return Fail(ctx, kAsn1Unexpected);
    }
    return 1;
}

// Linear search in table order; for a syntax not in the table it returns 0 and leaves tag and cls
// untouched.
int g_snmp_syntax2tag_cls(uint32_t syntax, uint32_t* tag, uint32_t* cls) {
    for (const SyntaxRow& row : kSyntaxTable) {
        if (row.syntax == syntax) {
            *tag = row.tag;
            *cls = row.cls;
            return 1;
        }
    }
    return 0;
}

// The reverse search, also in table order; an unknown class and tag pair returns 0 and leaves
// syntax as it was.
int g_snmp_tag_cls2syntax(uint32_t tag, uint32_t cls, uint32_t* syntax) {
    for (const SyntaxRow& row : kSyntaxTable) {
        if (row.tag == tag && row.cls == cls) {
            *syntax = row.syntax;
            return 1;
        }
    }
    return 0;
}

// Writes one varbind backwards: the value, its header from the syntax table, the name OID and its
// header, then the varbind SEQUENCE around them, so on the wire the name comes before the value.
int g_snmp_object_encode(asn1_context* ctx, const snmp_object* object) {
    const uint8_t* varbind_end = nullptr;
    const uint8_t* value_end = nullptr;
    g_asn1_eoc_encode(ctx, &varbind_end);
    // A name longer than kSnmpMaxNameLength sub-identifiers is refused before any content is
    // written.
    if (object->name_length > kSnmpMaxNameLength) {
        return Fail(ctx, kAsn1TooLong);
    }
    int ok = 0;
    switch (object->syntax) {
        case kSnmpNull:
        case kSnmpNoSuchObject:
        case kSnmpNoSuchInstance:
        case kSnmpEndOfMibView:
            ok = g_asn1_null_encode(ctx, &value_end);
            break;
        case kSnmpInteger:
            // value[0] is sent as a signed INTEGER: 0xFFFFFFFF goes out as -1.
            ok = g_asn1_int_encode(ctx, &value_end, static_cast<int32_t>(object->value[0]));
            break;
        // IpAddress goes out as value_length octets, so the 4- and 16-octet forms that DecodeValue
        // accepts can both be encoded again.
        case kSnmpOctetString:
        case kSnmpIpAddress:
        case kSnmpOpaque:
            if (object->value_length > kSnmpValueArea) {
                return Fail(ctx, kAsn1TooLong);
            }
            ok = g_asn1_octets_encode(ctx, &value_end, object->octets(), object->value_length);
            break;
        case kSnmpObjectId:
            // Prints the context, the end mark, the value's address and its length each time an
            // OBJECT IDENTIFIER value is encoded.
            DebugPrintLevel1("asn1:0x%08X,end:0x%08X,ul:0x%08X,len:0x%08X\n", Low32(ctx),
                             Low32(varbind_end), Low32(object->value), object->value_length);
            if (object->value_length > kSnmpValueArea / 4) {
                return Fail(ctx, kAsn1TooLong);
            }
            ok = g_asn1_oid_encode(ctx, &value_end, object->value, object->value_length);
            break;
        case kSnmpCounter:
        case kSnmpGauge:
        case kSnmpTimeTicks:
            ok = g_asn1_uint_encode(ctx, &value_end, object->value[0]);
            break;
        // A syntax with no encoder here (BIT STRING, Counter64 or an unknown value) is counted in
        // snmpOutBadValues, and ctx->error is not set.
        default:
            snmp_count_out_bad_values();
            return 0;
    }
    uint32_t tag = 0;
    uint32_t cls = 0;
    const uint8_t* name_end = nullptr;
    return ok && g_snmp_syntax2tag_cls(object->syntax, &tag, &cls) &&
           g_asn1_header_encode(ctx, value_end, cls, kAsn1Primitive, tag) &&
           g_asn1_oid_encode(ctx, &name_end, object->name, object->name_length) &&
           g_asn1_header_encode(ctx, name_end, kAsn1Universal, kAsn1Primitive, kAsn1TagObjectId) &&
           g_asn1_header_encode(ctx, varbind_end, kAsn1Universal, kAsn1Constructed,
                                kAsn1TagSequence);
}

int g_snmp_object_decode(asn1_context* ctx, snmp_object* object, const uint8_t* enclosing) {
    const uint8_t* varbind_end = nullptr;
    const uint8_t* name_end = nullptr;
    // The varbind SEQUENCE must end within enclosing, and the name must end within the varbind.
    if (!snmp_header_expect(ctx, enclosing, &varbind_end, kAsn1Universal, kAsn1Constructed,
                            kAsn1TagSequence) ||
        !snmp_header_expect(ctx, varbind_end, &name_end, kAsn1Universal, kAsn1Primitive,
                            kAsn1TagObjectId)) {
        return 0;
    }
    uint32_t scratch_name[kSnmpMaxNameLength];
    uint32_t name_length = 0;
    // With no object the name goes into the scratch array, so the varbind is fully checked but
    // nothing is stored.
    if (!g_asn1_oid_decode(ctx, name_end, object ? object->name : scratch_name, kSnmpMaxNameLength,
                           &name_length)) {
        DebugPrint("g_snmp_object_decode failed at g_asn1_oid_decode\n");
        return 0;
    }
    // These defaults are what a varbind without a value reports in compatibility mode: NULL with
    // length 0.
    uint32_t syntax = kSnmpNull;
    uint32_t value_length = 0;
    if (ctx->position == varbind_end && snmp_compatibility_mode()) {
        // A varbind without a value reads as NULL; the end check then sees the
        // 2 octets a NULL would have taken.
        varbind_end -= 2;
    } else if (!DecodeValue(ctx, varbind_end, object, &syntax, &value_length)) {
        return 0;
    }
    // The length, syntax and name length are set only once the value has decoded; a failure above
    // can still have written into the name or the value.
    if (object != nullptr) {
        object->value_length = value_length;
        object->syntax = static_cast<uint16_t>(syntax);
        object->name_length = name_length;
    }
    return g_asn1_eoc_decode(ctx, varbind_end);
}

int g_snmp_list_encode(asn1_context* ctx, const snmp_object* objects, int16_t count) {
    const uint8_t* end = nullptr;
    g_asn1_eoc_encode(ctx, &end);
    // A negative count, or one above kSnmpMaxVarbinds, is refused before any varbind is written.
    if (count < 0 || count > kSnmpMaxVarbinds) {
        return Fail(ctx, kAsn1TooLong);
    }
    // Last to first because encoding runs backwards, so objects[0] comes first on the wire.
    for (int i = count - 1; i >= 0; --i) {
        if (!g_snmp_object_encode(ctx, &objects[i])) {
            DebugPrintLevel1("g_snmp_list_encode: object encode failed,asn1:0x%08X,obj:0x%08X\n",
                             Low32(ctx), Low32(&objects[i]));
            return 0;
        }
    }
    return g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Constructed, kAsn1TagSequence);
}

int g_snmp_list_decode(asn1_context* ctx, snmp_object* objects, int16_t* count,
                       const uint8_t* enclosing, uint32_t* total) {
    *count = 0;
    const uint8_t* end = nullptr;
    if (!snmp_header_expect(ctx, enclosing, &end, kAsn1Universal, kAsn1Constructed,
                            kAsn1TagSequence)) {
        return 0;
    }
    // seen counts every varbind decoded, *count only those stored. On failure *count keeps the
    // number stored so far, and total is not written.
    uint32_t seen = 0;
    // Stops when the position reaches the list's end; each varbind's own end is bounded by it.
    while (ctx->position < end) {
        // Varbinds after the 50th are checked and dropped.
        snmp_object* slot = *count < kSnmpMaxVarbinds ? &objects[*count] : nullptr;
        if (!g_snmp_object_decode(ctx, slot, end)) {
            DebugPrint("g_snmp_list_decode: failed at g_snmp_object_decode idx %d\n",
                       static_cast<int>(seen));
            return 0;
        }
        ++seen;
        if (slot != nullptr) {
            ++*count;
        }
    }
    if (total != nullptr) {
        *total = seen;
    }
    return g_asn1_eoc_decode(ctx, end);
}

// Written backwards, so the wire order is request_id, error_status, error_index, the order that
// g_snmp_request_decode reads.
int g_snmp_request_encode(asn1_context* ctx, const snmp_request_header* request) {
    return EncodeUnsigned(ctx, request->error_index, kAsn1Universal, kAsn1TagInteger) &&
           EncodeUnsigned(ctx, request->error_status, kAsn1Universal, kAsn1TagInteger) &&
           EncodeUnsigned(ctx, request->request_id, kAsn1Universal, kAsn1TagInteger);
}

int g_snmp_request_decode(asn1_context* ctx, snmp_request_header* request,
                          const uint8_t* enclosing) {
    return ExpectUnsigned(ctx, enclosing, &request->request_id) &&
           ExpectUnsigned(ctx, enclosing, &request->error_status) &&
           ExpectUnsigned(ctx, enclosing, &request->error_index);
}

int g_snmp_trap_encode(asn1_context* ctx, const snmp_trap_header* trap) {
    const uint8_t* end = nullptr;
    if (trap->enterprise_length > kSnmpMaxNameLength) {
        return Fail(ctx, kAsn1TooLong);
    }
    // Written last to first: time stamp as TimeTicks, specific and generic trap, the 4-octet agent
    // address as IpAddress, then enterprise, which leads on the wire. end is reused for each part.
    return EncodeUnsigned(ctx, trap->time_stamp, kAsn1Application, 3) &&
           EncodeUnsigned(ctx, trap->specific_trap, kAsn1Universal, kAsn1TagInteger) &&
           EncodeUnsigned(ctx, trap->generic_trap, kAsn1Universal, kAsn1TagInteger) &&
           g_asn1_octets_encode(ctx, &end, trap->agent_address, 4) &&
           g_asn1_header_encode(ctx, end, kAsn1Application, kAsn1Primitive, 0) &&
           g_asn1_oid_encode(ctx, &end, trap->enterprise, trap->enterprise_length) &&
           g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Primitive, kAsn1TagObjectId);
}

int g_snmp_trap_decode(asn1_context* ctx, snmp_trap_header* trap, const uint8_t* enclosing) {
    const uint8_t* end = nullptr;
    uint32_t cls = 0;
    uint32_t constructed = 0;
    uint32_t tag = 0;
    uint32_t count = 0;
    // The enterprise OBJECT IDENTIFIER comes first, up to kSnmpMaxNameLength sub-identifiers.
    if (!snmp_header_expect(ctx, enclosing, &end, kAsn1Universal, kAsn1Primitive,
                            kAsn1TagObjectId) ||
        !g_asn1_oid_decode(ctx, end, trap->enterprise, kSnmpMaxNameLength,
                           &trap->enterprise_length)) {
        return 0;
    }
    // Agent address: IpAddress, or an OCTET STRING from older managers.
    if (!snmp_header_decode_within(ctx, enclosing, &end, &cls, &constructed, &tag)) {
        return 0;
    }
    const bool ip_address = cls == kAsn1Application && tag == 0;
    const bool octets = cls == kAsn1Universal && tag == kAsn1TagOctetString;
    if (constructed != kAsn1Primitive || !(ip_address || octets)) {
        return Fail(ctx, kAsn1Unexpected);
    }
    // Cleared first so that a shorter address leaves the remaining octets zero; at most sizeof
    // agent_address octets are taken.
    std::memset(trap->agent_address, 0, sizeof trap->agent_address);
    if (!g_asn1_octets_decode(ctx, end, trap->agent_address, sizeof trap->agent_address, &count) ||
        !ExpectUnsigned(ctx, enclosing, &trap->generic_trap) ||
        !ExpectUnsigned(ctx, enclosing, &trap->specific_trap)) {
        return 0;
    }
    // Time stamp: TimeTicks, or an INTEGER.
    if (!snmp_header_decode_within(ctx, enclosing, &end, &cls, &constructed, &tag)) {
        return 0;
    }
    const bool ticks = cls == kAsn1Application && tag == 3;
    const bool integer = cls == kAsn1Universal && tag == kAsn1TagInteger;
    if (constructed != kAsn1Primitive || !(ticks || integer)) {
        return Fail(ctx, kAsn1Unexpected);
    }
    // Either form is read as unsigned. There is no closing check here: the PDU's own end is
    // checked by DecodeTypedPdu after the varbind list.
    return g_asn1_uint_decode(ctx, end, &trap->time_stamp);
}

int g_snmp_pdu_v1_encode(asn1_context* ctx, const snmp_pdu* pdu) {
    const uint8_t* end = nullptr;
    g_asn1_eoc_encode(ctx, &end);
    // Only request types up to kSnmpSetRequest and kSnmpTrapV1 have a version-1 form; the PDU's
    // context tag is the type itself.
    if (pdu->type <= kSnmpSetRequest) {
        if (!EncodeRequestBody(ctx, pdu, true)) {
            return 0;
        }
    } else if (pdu->type == kSnmpTrapV1) {
        // The list first, then the trap header, so on the wire the header comes before the
        // varbinds.
        if (!g_snmp_list_encode(ctx, pdu->varbinds, pdu->count) ||
            !g_snmp_trap_encode(ctx, &pdu->trap)) {
            return 0;
        }
    } else {
        return Fail(ctx, kAsn1Unexpected);
    }
    if (!g_asn1_header_encode(ctx, end, kAsn1Context, kAsn1Constructed, pdu->type)) {
        DebugPrint("g_snmp_pdu_v1_encode: g_snmp_header_encode failed\n");
        return 0;
    }
    return 1;
}

int g_snmp_pdu_v1_decode(asn1_context* ctx, snmp_pdu* pdu, const uint8_t* enclosing) {
    return DecodeTypedPdu(ctx, pdu, enclosing, [&](const uint8_t* end) -> int {
        uint32_t total = 0;
        if (pdu->type <= kSnmpSetRequest) {
            if (!g_snmp_request_decode(ctx, &pdu->request, end)) {
                DebugPrint("g_snmp_pdu_v1_decode: g_snmp_request_decode failed\n");
                return 0;
            }
            if (!g_snmp_list_decode(ctx, pdu->varbinds, &pdu->count, end, &total)) {
                DebugPrint("g_snmp_pdu_v1_decode: g_snmp_list_decode failed\n");
                return 0;
            }
            // More varbinds than kSnmpMaxVarbinds are only reported; the PDU is still accepted
            // with the first kSnmpMaxVarbinds of them.
            if (total > static_cast<uint32_t>(kSnmpMaxVarbinds)) {
                DebugPrint("**** MAX OBJECTS EXCEEDED!\n");
            }
            return 1;
        }
        if (pdu->type == kSnmpTrapV1) {
            // A trap's varbinds are not totalled.
            return g_snmp_trap_decode(ctx, &pdu->trap, end) &&
                   g_snmp_list_decode(ctx, pdu->varbinds, &pdu->count, end);
        }
        return Fail(ctx, kAsn1Unexpected);
    });
}

int g_snmp_pdu_v2_encode(asn1_context* ctx, const snmp_pdu* pdu) {
    const uint8_t* end = nullptr;
    g_asn1_eoc_encode(ctx, &end);
    // Version 2 has no trap-header form: every accepted type carries a request header and a
    // varbind list.
    if (!IsV2Type(pdu->type)) {
        return Fail(ctx, kAsn1Unexpected);
    }
    return EncodeRequestBody(ctx, pdu, false) &&
           g_asn1_header_encode(ctx, end, kAsn1Context, kAsn1Constructed, pdu->type);
}

int g_snmp_pdu_v2_decode(asn1_context* ctx, snmp_pdu* pdu, const uint8_t* enclosing) {
    return DecodeTypedPdu(ctx, pdu, enclosing, [&](const uint8_t* end) -> int {
        // The type is checked after DecodeTypedPdu has stored it, so a refused PDU leaves its tag
        // in pdu->type.
        if (!IsV2Type(pdu->type)) {
            return Fail(ctx, kAsn1Unexpected);
        }
        return g_snmp_request_decode(ctx, &pdu->request, end) &&
               g_snmp_list_decode(ctx, pdu->varbinds, &pdu->count, end);
    });
}

int g_snmp_pdu_v3_encode(asn1_context* ctx, const snmp_pdu* pdu, const char* context_engine_id,
                         const char* context_name) {
    const uint8_t* scoped_end = nullptr;
    g_asn1_eoc_encode(ctx, &scoped_end);
    if (!g_snmp_pdu_v2_encode(ctx, pdu)) {
        return 0;
    }
    // Written backwards: the PDU, then the context name, then the context engine id, then the
    // scoped SEQUENCE, so on the wire the engine id leads. Each text is capped at 49 octets, the
    // most that the parser's 50-octet areas hold.
    return EncodePduText(ctx, context_name, 49) && EncodePduText(ctx, context_engine_id, 49) &&
           g_asn1_header_encode(ctx, scoped_end, kAsn1Universal, kAsn1Constructed,
                                kAsn1TagSequence);
}
