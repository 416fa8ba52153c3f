/*
 * Builds SNMP v1 and v2c requests with the codec's own encoder and decodes answers with its
 * parsers, so tests and benchmarks exchange real encoded messages. A Varbind holds a name and an
 * INTEGER or OCTET STRING value; Request copies a list of them into a per-thread PDU and encodes
 * it. Decode reads the version, then parses into a Decoded whose large PDU sits on the heap and
 * can be reused across calls. Name and Text read fields back from a decoded varbind.
 */
#pragma once
// Requests built and responses decoded with the codec, for tests and benchmarks.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ntcip/snmp_message.h"

namespace snmp_test {

using Bytes = std::vector<uint8_t>;

// A decoded message (request or response).
struct Decoded {
    snmp_message_fields fields{};
    // Held through a pointer, so a Decoded moves by passing the pointer on rather than copying the
    // PDU.
    std::unique_ptr<snmp_pdu> pdu = std::make_unique<snmp_pdu>();
};

// Decodes into `out`, whose PDU (about 400 KB) is used again: a benchmark's loop allocates none.
inline bool Decode(const Bytes& message, Decoded& out) {
    // The parsers take a pending table, a source address and a port; these are throwaway loopback
    // values.
    snmp_pending_table pending{};
    const uint8_t address[4] = {127, 0, 0, 1};
    uint32_t version = 0;
    const auto length = static_cast<uint32_t>(message.size());
    // The version is read first to pick the parser; an unreadable message returns false with out
    // untouched.
    if (!snmp_message_version(message.data(), length, &version)) {
        return false;
    }
    // Only the fields are reset here; the PDU is handed to the parser as it is.
    out.fields = snmp_message_fields{};
    return version == 0 ? snmpv1_parse_message(&pending, 161, address, message.data(), length,
                                               &out.fields, out.pdu.get())
                        : snmpv2c_parse_message(&pending, 161, address, message.data(), length,
                                                &out.fields, out.pdu.get());
}

// The allocating form makes a fresh Decoded per call and gives nullopt when the message cannot be
// decoded.
inline std::optional<Decoded> Decode(const Bytes& message) {
    Decoded out;
    if (!Decode(message, out)) {
        return std::nullopt;
    }
    return out;
}

struct Varbind {
    std::vector<uint32_t> name;
    // The default null syntax makes a name-only varbind for gets; integer is encoded for every
    // syntax but null and OCTET STRING.
    uint16_t syntax = kSnmpNull;
    uint32_t integer = 0;
    std::string octets;
};

// The varbinds of a set: an OCTET STRING or an INTEGER value for the name.
inline Varbind OctetsValue(std::vector<uint32_t> name, std::string text) {
    Varbind v;
    v.name = std::move(name);
    v.syntax = kSnmpOctetString;
    v.octets = std::move(text);
    return v;
}
inline Varbind IntegerValue(std::vector<uint32_t> name, uint32_t value) {
    Varbind v;
    v.name = std::move(name);
    v.syntax = kSnmpInteger;
    v.integer = value;
    return v;
}

// The encoder's PDU and transmit buffer, kept per thread: made once, not per request.
struct EncoderScratch {
    std::unique_ptr<snmp_pdu> pdu = std::make_unique<snmp_pdu>();
    std::vector<uint8_t> transmit = std::vector<uint8_t>(kSnmpMessageBufferSize);
};

// A request of version 0 (v1) or 1 (v2c) encoded by the codec.
inline Bytes Request(uint32_t version, const std::string& community, uint32_t type,
                     const std::vector<Varbind>& varbinds, uint32_t request_id = 77) {
    // One scratch per thread, reused by every call on it; the result is copied out of transmit, so
    // the next call can overwrite it.
    thread_local EncoderScratch scratch;
    snmp_pdu* pdu = scratch.pdu.get();
    pdu->type = type;
    // Reset so a previous call's error status or index is not encoded again.
    pdu->request = snmp_request_header{};
    pdu->request.request_id = request_id;
    pdu->count = static_cast<int16_t>(varbinds.size());
    for (size_t i = 0; i < varbinds.size(); ++i) {
        snmp_object& v = pdu->varbinds[i];
        std::copy(varbinds[i].name.begin(), varbinds[i].name.end(), v.name);
        v.name_length = static_cast<uint32_t>(varbinds[i].name.size());
        v.syntax = varbinds[i].syntax;
        v.value_length = 0;
        if (v.syntax == kSnmpOctetString) {
            std::memcpy(v.octets(), varbinds[i].octets.data(), varbinds[i].octets.size());
            v.value_length = static_cast<uint32_t>(varbinds[i].octets.size());
        } else if (v.syntax != kSnmpNull) {
            v.value[0] = varbinds[i].integer;
            v.value_length = 4;
        }
    }
    snmp_message_fields fields{};
    fields.version = version;
    fields.message_model = version == 0 ? 0 : 2;
    // Zero octets included.
    fields.community_length =
        static_cast<uint32_t>(std::min<size_t>(community.size(), kSnmpCommunityArea - 1));
    std::memcpy(fields.community, community.data(), fields.community_length);
    snmp_pending_table pending{};
    const uint8_t address[4] = {127, 0, 0, 1};
    // The response encoder is given a pending slot from a local table and encodes the request with
    // the requested type in the PDU.
    snmp_pending_alloc(&pending, 0, 161, address, &fields.pending_slot);
    snmp_reply reply{};
    uint8_t* transmit = scratch.transmit.data();
    const int ok = version == 0
                       ? snmpv1_prepare_response_message(&pending, transmit, &fields, pdu, &reply)
                       : snmpv2c_prepare_response_message(&pending, transmit, &fields, pdu, &reply);
    // An encoding failure yields empty bytes.
    return ok ? Bytes(reply.message, reply.message + reply.length) : Bytes{};
}

inline std::vector<uint32_t> Name(const snmp_object& object) {
    return std::vector<uint32_t>(object.name, object.name + object.name_length);
}

// Reads value_length octets, meaningful only for an OCTET STRING varbind.
inline std::string Text(const snmp_object& object) {
    return std::string(reinterpret_cast<const char*>(object.octets()), object.value_length);
}

}  // namespace snmp_test
