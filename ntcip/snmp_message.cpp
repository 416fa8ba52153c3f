/*
 * Turns whole SNMP messages of versions 1, 2c and 3 into header fields and a PDU and back, with
 * the PDU codec handling the inner part. Parsing resets the tag and slot, decodes the outer
 * sequence and counts any failure in snmpInASNParseErrs. For anything but a GetResponse it then
 * records the sender in the pending table under a tag: 0, or the version-3 msgID. Preparing a
 * response takes that slot back first, which yields the destination and tag, then checks that the
 * fields fit the version and writes the message backwards into the transmit buffer, PDU first and
 * outer SEQUENCE header last. The models and flags that the version-1 and 2c parsers set are the
 * values their preparers accept.
 */
#include "ntcip/snmp_message.h"

#include <cstring>

#include "ntcip/asn1_codec.h"
#include "ntcip/snmp_counters.h"

namespace {

// Reads one INTEGER, which must end within enclosing, as an unsigned value; used for the version,
// msgID, max size and security model.
int DecodeUnsigned(asn1_context* ctx, const uint8_t* enclosing, uint32_t* value) {
    const uint8_t* end = nullptr;
    return snmp_header_expect(ctx, enclosing, &end, kAsn1Universal, kAsn1Primitive,
                              kAsn1TagInteger) &&
           g_asn1_uint_decode(ctx, end, value);
}

// An OCTET STRING into a zero-terminated area; longer than area - 1 is refused. *length (when
// given) counts its octets, which may hold zeros.
int DecodeText(asn1_context* ctx, const uint8_t* enclosing, char* area, uint32_t area_size,
               uint32_t* length = nullptr) {
    const uint8_t* end = nullptr;
    uint32_t count = 0;
    // The capacity is area_size - 1 so that area[count] below stays inside the area even for the
    // longest string: 51 octets in the 52-octet community area write the zero at area[51].
    if (!snmp_header_expect(ctx, enclosing, &end, kAsn1Universal, kAsn1Primitive,
                            kAsn1TagOctetString) ||
        !g_asn1_octets_decode(ctx, end, reinterpret_cast<uint8_t*>(area), area_size - 1, &count)) {
        return 0;
    }
    area[count] = '\0';
    if (length != nullptr) {
        *length = count;
    }
    return 1;
}

// Written backwards: the value first, then its INTEGER header in front of it, sized by the end
// mark that the value encoding set.
int EncodeUnsigned(asn1_context* ctx, uint32_t value) {
    const uint8_t* end = nullptr;
    return g_asn1_uint_encode(ctx, &end, value) &&
           g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Primitive, kAsn1TagInteger);
}

int EncodeOctets(asn1_context* ctx, const uint8_t* bytes, uint32_t count) {
    const uint8_t* end = nullptr;
    return g_asn1_octets_encode(ctx, &end, bytes, count) &&
           g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Primitive, kAsn1TagOctetString);
}

// strnlen caps the length at area_size - 1, so a text with no zero in its area still stops inside
// it: at most 51 octets for a community.
int EncodeText(asn1_context* ctx, const char* text, uint32_t area_size) {
    return EncodeOctets(ctx, reinterpret_cast<const uint8_t*>(text),
                        static_cast<uint32_t>(strnlen(text, area_size - 1)));
}

int EncodeCommunity(asn1_context* ctx, const snmp_message_fields* fields) {
    // A length of 0 (a message being built) or one too large for the area falls back to the text
    // up to its first zero. Otherwise exactly community_length octets go out, zeros included, e.g.
    // 7 octets for a community read as "pub", a zero and "lic".
    if (fields->community_length == 0 || fields->community_length >= kSnmpCommunityArea) {
        return EncodeText(ctx, fields->community, kSnmpCommunityArea);
    }
    return EncodeOctets(ctx, reinterpret_cast<const uint8_t*>(fields->community),
                        fields->community_length);
}

using PduDecoder = int (*)(asn1_context*, snmp_pdu*, const uint8_t*);

// Shared by versions 1 and 2c: SEQUENCE { version, community, PDU }.
int ParseCommunityMessage(PduDecoder decode_pdu, bool count_responses, snmp_pending_table* pending,
                          uint32_t source_port, const uint8_t source_address[4],
                          const uint8_t* message, uint32_t length, snmp_message_fields* fields,
                          snmp_pdu* pdu) {
    // Reset first, so that on any failure below the fields hold no slot and no tag left over from
    // an earlier message.
    fields->response_tag = 0;
    fields->pending_slot = kSnmpNoPendingSlot;
    asn1_context ctx;
    g_asn1_open_decode(&ctx, message, length);
    const uint8_t* end = nullptr;
    // Wire order: outer SEQUENCE, version INTEGER, community OCTET STRING, the PDU through
    // decode_pdu, then the closing check against the sequence end. The version is stored as read;
    // only the response preparers check it.
    if (!snmp_header_expect(&ctx, nullptr, &end, kAsn1Universal, kAsn1Constructed,
                            kAsn1TagSequence) ||
        !DecodeUnsigned(&ctx, end, &fields->version) ||
        !DecodeText(&ctx, end, fields->community, kSnmpCommunityArea, &fields->community_length) ||
        !decode_pdu(&ctx, pdu, end) || !g_asn1_eoc_decode(&ctx, end)) {
        snmp_count_in_asn_parse_errs();
        return 0;
    }
    // A received GetResponse takes no slot because no response follows it; only the version-1
    // parser counts it in snmpInGetResponses.
    if (pdu->type == kSnmpGetResponse) {
        if (count_responses) {
            snmp_count_in_get_responses();
        }
        fields->response_tag = kSnmpNoResponseTag;
        return 1;
    }
    // A request records its sender under tag 0. The result is the table's, so a full table makes
    // the whole parse return 0.
    return snmp_pending_alloc(pending, 0, source_port, source_address, &fields->pending_slot);
}

// Takes the slot first, so that a refused response still frees it.
int TakeSlot(snmp_pending_table* pending, const snmp_message_fields* fields, snmp_reply* reply,
             uint32_t* response_tag) {
    // The port and address stored at parse time become the reply's destination, and the stored tag
    // comes back through response_tag.
    return snmp_pending_take(pending, fields->pending_slot, response_tag, &reply->port,
                             reply->address);
}

// Wraps everything written since the end mark in the outer SEQUENCE, then closes the context,
// which fills in the message's first octet and its length.
int Finish(asn1_context* ctx, const uint8_t* end, snmp_reply* reply) {
    if (!g_asn1_header_encode(ctx, end, kAsn1Universal, kAsn1Constructed, kAsn1TagSequence)) {
        return 0;
    }
    return g_asn1_close(ctx, &reply->message, &reply->length);
}

}  // namespace

// Reads only the outer SEQUENCE header and the first INTEGER inside it; the rest of the message is
// not checked here.
int snmp_message_version(const uint8_t* message, uint32_t length, uint32_t* version) {
    asn1_context ctx;
    g_asn1_open_decode(&ctx, message, length);
    const uint8_t* end = nullptr;
    return snmp_header_expect(&ctx, nullptr, &end, kAsn1Universal, kAsn1Constructed,
                              kAsn1TagSequence) &&
           DecodeUnsigned(&ctx, end, version);
}

int snmpv1_parse_message(snmp_pending_table* pending, uint32_t source_port,
                         const uint8_t source_address[4], const uint8_t* message, uint32_t length,
                         snmp_message_fields* fields, snmp_pdu* pdu) {
    // These are the values snmpv1_prepare_response_message accepts; a version-1 message must also
    // carry version 0 on the wire to get a response.
    fields->security_model = 1;
    fields->security_flags = 0;
    fields->message_model = 0;
    return ParseCommunityMessage(g_snmp_pdu_v1_decode, true, pending, source_port, source_address,
                                 message, length, fields, pdu);
}

int snmpv2c_parse_message(snmp_pending_table* pending, uint32_t source_port,
                          const uint8_t source_address[4], const uint8_t* message, uint32_t length,
                          snmp_message_fields* fields, snmp_pdu* pdu) {
    // These match the checks of snmpv2c_prepare_response_message, which also wants version 1 on
    // the wire.
    fields->security_model = 2;
    fields->security_flags = 0;
    fields->message_model = 2;
    return ParseCommunityMessage(g_snmp_pdu_v2_decode, false, pending, source_port, source_address,
                                 message, length, fields, pdu);
}

int snmpv3_parse_message(snmp_pending_table* pending, uint32_t source_port,
                         const uint8_t source_address[4], const uint8_t* message, uint32_t length,
                         snmp_message_fields* fields, snmp_pdu* pdu) {
    fields->response_tag = 0;
    fields->pending_slot = kSnmpNoPendingSlot;
    asn1_context ctx;
    g_asn1_open_decode(&ctx, message, length);
    const uint8_t* end = nullptr;
    const uint8_t* global_end = nullptr;
    const uint8_t* scoped_end = nullptr;
    uint32_t message_id = 0;
    uint32_t max_size = 0;
    uint32_t security_model = 0;
    char flags[8];
    // Wire order: outer SEQUENCE; the leading INTEGER, stored in message_model; a SEQUENCE of
    // msgID, max size, flags (at most 7 octets) and security model; the security parameters, read
    // into community; then a scoped SEQUENCE of context engine id, context name and a version-2
    // PDU. msgID, max size, flags and security model are not kept in fields.
    if (!snmp_header_expect(&ctx, nullptr, &end, kAsn1Universal, kAsn1Constructed,
                            kAsn1TagSequence) ||
        !DecodeUnsigned(&ctx, end, &fields->message_model) ||
        !snmp_header_expect(&ctx, end, &global_end, kAsn1Universal, kAsn1Constructed,
                            kAsn1TagSequence) ||
        !DecodeUnsigned(&ctx, global_end, &message_id) ||
        !DecodeUnsigned(&ctx, global_end, &max_size) ||
        !DecodeText(&ctx, global_end, flags, sizeof flags) ||
        !DecodeUnsigned(&ctx, global_end, &security_model) ||
        !g_asn1_eoc_decode(&ctx, global_end) ||
        !DecodeText(&ctx, end, fields->community, kSnmpCommunityArea, &fields->community_length) ||
        !snmp_header_expect(&ctx, end, &scoped_end, kAsn1Universal, kAsn1Constructed,
                            kAsn1TagSequence) ||
        !DecodeText(&ctx, scoped_end, fields->context_engine_id, kSnmpContextArea) ||
        !DecodeText(&ctx, scoped_end, fields->context_name, kSnmpContextArea) ||
        !g_snmp_pdu_v2_decode(&ctx, pdu, scoped_end) || !g_asn1_eoc_decode(&ctx, scoped_end) ||
        !g_asn1_eoc_decode(&ctx, end)) {
        snmp_count_in_asn_parse_errs();
        return 0;
    }
    if (pdu->type == kSnmpGetResponse) {
        fields->response_tag = kSnmpNoResponseTag;
        return 1;
    }
    // Requests are keyed by msgID, and the response preparer gets it back from the slot as the
    // reply's msgID.
    fields->response_tag = message_id;
    return snmp_pending_alloc(pending, message_id, source_port, source_address,
                              &fields->pending_slot);
}

int snmpv1_prepare_response_message(snmp_pending_table* pending, uint8_t* transmit_buffer,
                                    const snmp_message_fields* fields, const snmp_pdu* pdu,
                                    snmp_reply* reply) {
    uint32_t tag = 0;
    if (!TakeSlot(pending, fields, reply, &tag)) {
        return 0;
    }
    // Only fields shaped the way snmpv1_parse_message leaves them pass: version 0, security model
    // 0 or 1, no flags, message model 0. The slot is already free when this refuses.
    if (fields->version != 0 || fields->security_model > 1 || fields->security_flags != 0 ||
        fields->message_model != 0) {
        return 0;
    }
    std::memset(transmit_buffer, 0, kSnmpMessageBufferSize);
    asn1_context ctx;
    g_asn1_open(&ctx, transmit_buffer, kSnmpMessageBufferSize, 0);
    const uint8_t* end = nullptr;
    // Marks the end of the outer sequence. The calls that follow write its contents last element
    // first, so version 0 ends up in front of the community and the PDU on the wire.
    g_asn1_eoc_encode(&ctx, &end);
    return g_snmp_pdu_v1_encode(&ctx, pdu) && EncodeCommunity(&ctx, fields) &&
           EncodeUnsigned(&ctx, 0) && Finish(&ctx, end, reply);
}

int snmpv2c_prepare_response_message(snmp_pending_table* pending, uint8_t* transmit_buffer,
                                     const snmp_message_fields* fields, const snmp_pdu* pdu,
                                     snmp_reply* reply) {
    uint32_t tag = 0;
    if (!TakeSlot(pending, fields, reply, &tag)) {
        return 0;
    }
    // Version 1 on the wire is SNMPv2c; the security model may be up to 2 and the message model
    // must be 2, as snmpv2c_parse_message sets them.
    if (fields->version != 1 || fields->security_model > 2 || fields->security_flags != 0 ||
        fields->message_model != 2) {
        return 0;
    }
    asn1_context ctx;
    g_asn1_open(&ctx, transmit_buffer, kSnmpMessageBufferSize, 0);
    const uint8_t* end = nullptr;
    g_asn1_eoc_encode(&ctx, &end);
    return g_snmp_pdu_v2_encode(&ctx, pdu) && EncodeCommunity(&ctx, fields) &&
           EncodeUnsigned(&ctx, 1) && Finish(&ctx, end, reply);
}

int snmpv3_prepare_response_message(snmp_pending_table* pending, uint8_t* transmit_buffer,
                                    const snmp_message_fields* fields, const snmp_pdu* pdu,
                                    snmp_reply* reply) {
    uint32_t message_id = 0;
    if (!TakeSlot(pending, fields, reply, &message_id)) {
        return 0;
    }
    // fields->version must be 3, which snmpv3_parse_message does not set, and message_model must
    // be 2. Security models 1 and 2 belong to the community versions and are refused.
    if (fields->version != 3 || fields->security_model == 1 || fields->security_model == 2 ||
        fields->message_model != 2) {
        return 0;
    }
    asn1_context ctx;
    g_asn1_open(&ctx, transmit_buffer, kSnmpMessageBufferSize, 0);
    const uint8_t* end = nullptr;
    const uint8_t* global_end = nullptr;
    // Only the low octet of security_flags goes out: 0x0104 is sent as 0x04.
    const uint8_t flags = static_cast<uint8_t>(fields->security_flags & 0xFF);
    const uint32_t security_model = fields->security_model == 0 ? 3 : fields->security_model;
    g_asn1_eoc_encode(&ctx, &end);
    // Written backwards: the scoped PDU first, then the security parameters from community, then
    // the global-data SEQUENCE, version 3 and the outer SEQUENCE.
    if (!g_snmp_pdu_v3_encode(&ctx, pdu, fields->context_engine_id, fields->context_name) ||
        !EncodeCommunity(&ctx, fields)) {
        return 0;
    }
    g_asn1_eoc_encode(&ctx, &global_end);
    // The global data is built last to first: security model, the one flags octet, the 3000-octet
    // buffer size as max size, and the msgID from the slot. On the wire the msgID therefore leads.
    return EncodeUnsigned(&ctx, security_model) && EncodeOctets(&ctx, &flags, 1) &&
           EncodeUnsigned(&ctx, kSnmpMessageBufferSize) && EncodeUnsigned(&ctx, message_id) &&
           g_asn1_header_encode(&ctx, global_end, kAsn1Universal, kAsn1Constructed,
                                kAsn1TagSequence) &&
           EncodeUnsigned(&ctx, 3) && Finish(&ctx, end, reply);
}
