// The tooBig answer made of a response: request id, community and version kept, the error status
// tooBig and no bindings; for v1 and v2c messages and a v3 one (the PDU inside the scoped PDU),
// and nothing for what is not a well-formed response or does not fit.
#include "comm/links/snmp_too_big.h"

#include <gtest/gtest.h>

#include <vector>

namespace snmp_too_big_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Tlv(uint8_t tag, const Bytes& content) {
    Bytes out = {tag};
    if (content.size() < 0x80) {
        out.push_back(uint8_t(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(content.size() >> 8));
        out.push_back(uint8_t(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const Bytes kId = {0x02, 0x02, 0x01, 0x2C};  // request id 300
const Bytes kTooBigTail = {0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x30, 0x00};

// A response PDU of request id 300 with bindings of size octets.
Bytes Pdu(uint8_t tag, size_t size) {
    const Bytes binding = Tlv(0x30, Cat({{0x06, 0x03, 0x2B, 0x06, 0x01}, Tlv(0x04, Bytes(size))}));
    return Tlv(tag, Cat({kId, {0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, Tlv(0x30, binding)}));
}

Bytes Community(uint8_t version, const Bytes& pdu) {
    return Tlv(0x30, Cat({{0x02, 0x01, version}, Tlv(0x04, {'p', 'u', 'b'}), pdu}));
}

// A v3 message: version, global data, security parameters, scoped PDU (engine id, context).
Bytes V3(const Bytes& pdu) {
    const Bytes global =
        Tlv(0x30, {0x02, 0x01, 0x07, 0x02, 0x02, 0x0B, 0xB8, 0x04, 0x01, 0x00, 0x02, 0x01, 0x03});
    const Bytes scoped = Tlv(0x30, Cat({Tlv(0x04, {0x80, 0x01}), Tlv(0x04, {}), pdu}));
    return Tlv(0x30, Cat({{0x02, 0x01, 0x03}, global, Tlv(0x04, {'s'}), scoped}));
}

TEST(SnmpTooBigTest, ResponsesAreCutDownToTooBig) {
    struct Case {
        const char* what;
        Bytes response;
        Bytes expected;
    };
    const Bytes tooBigPdu = Tlv(0xA2, Cat({kId, kTooBigTail}));
    const Case cases[] = {
        {"v1, short lengths", Community(0, Pdu(0xA2, 20)), Community(0, tooBigPdu)},
        {"v2c, long lengths", Community(1, Pdu(0xA2, 2000)), Community(1, tooBigPdu)},
        {"v3 inside its scoped PDU", V3(Pdu(0xA2, 1000)), V3(tooBigPdu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[512];
        const uint32_t n =
            SnmpTooBigOf(c.response.data(), uint32_t(c.response.size()), out, sizeof out);
        EXPECT_EQ(Bytes(out, out + n), c.expected);
    }
}

TEST(SnmpTooBigTest, WhatIsNotAWellFormedResponseGivesNothing) {
    const Bytes good = Community(0, Pdu(0xA2, 20));
    Bytes overlong = good;
    overlong[1] = uint8_t(overlong[1] + 1);  // the message claims an octet more than it has
    struct Case {
        const char* what;
        Bytes message;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"a trap", Community(0, Pdu(0xA4, 20)), 512},
        {"a request", Community(0, Pdu(0xA0, 20)), 512},
        {"cut short", Bytes(good.begin(), good.end() - 3), 512},
        {"a length past the message", overlong, 512},
        {"not a sequence", Tlv(0x04, {1, 2, 3}), 512},
        {"an empty sequence", Tlv(0x30, {}), 512},
        {"a five-octet length", {0x30, 0x85, 0, 0, 0, 0, 1}, 512},
        {"no room for the answer", good, 20},
        {"nothing", {}, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[512];
        EXPECT_EQ(SnmpTooBigOf(c.message.data(), uint32_t(c.message.size()), out, c.capacity), 0u);
    }
}

}  // namespace
}  // namespace snmp_too_big_test
