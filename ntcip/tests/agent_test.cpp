// Requests captured from net-snmp go through an agent on an in-process transport and get
// the answers net-snmp would print; what the agent does not serve gets silence, and it
// keeps answering.

#include <gtest/gtest.h>

#include "ntcip/tests/agent_harness.h"
#include "store/db_services.h"

namespace agent_test {

using namespace snmp_test;

namespace {

// Instance names of the MIB-II system group objects the requests ask for. Each scalar instance
// ends in sub-identifier 0.
const std::vector<uint32_t> kSysDescr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const std::vector<uint32_t> kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const std::vector<uint32_t> kSysName = {1, 3, 6, 1, 2, 1, 1, 5, 0};

// A v1 get whose one name has `count` sub-identifiers (1.3.1.1...), encoded by hand since
// the codec's own names stop at 40.
Bytes GetOfLongName(uint32_t count) {
    // Appends octets in order. Used to lay out each part of the message by hand.
    auto append = [](Bytes& out, const Bytes& more) {
        for (uint8_t octet : more)
            out.push_back(octet);
    };
    // Builds one BER TLV: the tag, then the length, then the body. A body under 128 octets gets
    // one short-form length octet. A longer one gets 0x82 and two length octets, so bodies are
    // limited to 65535 octets. Example: a body of 131 octets gives 30 82 00 83.
    auto wrap = [&](uint8_t tag, const Bytes& body) {
        Bytes out;
        out.push_back(tag);
        if (body.size() >= 128) {
            out.push_back(0x82);
            out.push_back(static_cast<uint8_t>(body.size() >> 8));
        }
        out.push_back(static_cast<uint8_t>(body.size()));
        append(out, body);
        return out;
    };
    // Sub-identifiers 1.3 share the first octet, since 40*1+3 = 43 = 0x2B. Each further 0x01 is
    // one sub-identifier of value 1. So `count` names give count-1 octets. For 128 that is 127
    // octets, which still fits the short form.
    Bytes oid;
    oid.push_back(0x2B);
    for (uint32_t i = 2; i < count; ++i)
        oid.push_back(0x01);
    // The varbind is the name followed by a NULL value.
    Bytes varbind_body = wrap(0x06, oid);
    append(varbind_body, Hex("05 00"));
    // Request-id 1, then error-status 0 and error-index 0, as INTEGERs.
    Bytes pdu_body = Hex("02 01 01 02 01 00 02 01 00");
    // A varbind list SEQUENCE around the single varbind SEQUENCE.
    append(pdu_body, wrap(0x30, wrap(0x30, varbind_body)));
    const std::string community = kAdmin;
    // Version INTEGER 0, which is SNMPv1, then the admin community as an OCTET STRING.
    Bytes message = Hex("02 01 00");
    append(message, wrap(0x04, Bytes(community.begin(), community.end())));
    // 0xA0 is the GetRequest PDU tag.
    append(message, wrap(0xA0, pdu_body));
    return wrap(0x30, message);
}

// Only the name is filled in. Gets and get-nexts need no value.
Varbind At(const std::vector<uint32_t>& name) {
    Varbind v;
    v.name = name;
    return v;
}

// Fixtures are read from the agent/ directory. A missing or empty file is reported here, but the
// empty bytes are still returned, so the test goes on and fails at the exchange.
Bytes Captured(const std::string& name) {
    Bytes bytes = Fixture("agent/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Every answer, refusals included, must be a GetResponse PDU. When nothing comes back or the reply
// does not decode, the failures are recorded and an empty Decoded is returned.
Decoded Answer(AgentHarness& agent, const Bytes& request) {
    std::optional<Bytes> sent = agent.Exchange(request);
    EXPECT_TRUE(sent.has_value());
    std::optional<Decoded> decoded = sent ? Decode(*sent) : std::nullopt;
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) {
        return Decoded{};
    }
    EXPECT_EQ(decoded->pdu->type, kSnmpGetResponse);
    return std::move(*decoded);
}

// gtest builds a fresh fixture for each test, so every test starts on a newly created agent. The
// database is the global g_DataBase, so counter checks compare against a reading taken first.
class Agent : public ::testing::Test {
protected:
    AgentHarness agent_;
};

TEST_F(Agent, CreationTakesBothBuffersAndTheDispatchStack) {
    EXPECT_EQ(agent_.status(), 0);
    // Creation takes two message buffers of kSnmpMessageBufferSize each, plus 2048 octets for the
    // dispatch stack.
    EXPECT_EQ(agent_.used(), 2 * kSnmpMessageBufferSize + 2048);
    EXPECT_STREQ(agent_.agent().name, "pmpp");
}

// .1.3.6.1.2.1.1.1.0 = STRING: "DMS field controller"
// .1.3.6.1.2.1.1.3.0 = Timeticks: (N) -- whole seconds since start
TEST_F(Agent, GetOfTwoScalars) {
    // 6000 kernel ticks make sysUpTime read 60, which is 100 ticks per reported unit.
    agent_.kernel().Advance(6000);
    Decoded r = Answer(agent_, Captured("get_v1_sysdescr_uptime.bin"));
    ASSERT_EQ(r.pdu->count, 2);
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
    EXPECT_EQ(r.pdu->varbinds[0].syntax, kSnmpOctetString);
    EXPECT_EQ(Text(r.pdu->varbinds[0]), kSysDescrText);
    EXPECT_EQ(r.pdu->varbinds[1].syntax, kSnmpTimeTicks);
    EXPECT_EQ(r.pdu->varbinds[1].value[0], 60u) << "one minute after start";
    // The answer carries the request's version (0, SNMPv1) and its community.
    EXPECT_EQ(r.fields.version, 0u);
    EXPECT_STREQ(r.fields.community, kAdmin);
}

// Get-next answers the next object served, across groups and across subtrees; past the last object
// it is noSuchName with the name unchanged.
TEST_F(Agent, GetNextAcrossRowsGroupsAndTheEnd) {
    // `name` and `syntax` are what the single answered varbind must hold. `status` is the expected
    // error-status.
    struct Case {
        const char* fixture;
        std::vector<uint32_t> name;
        uint16_t syntax;
        uint32_t status;
    } cases[] = {
        {"getnext_v1_mib2.bin", kSysDescr, kSnmpOctetString, kSnmpNoError},
        // sysServices is followed by ifNumber.
        {"getnext_v2c_sysservices.bin", {1, 3, 6, 1, 2, 1, 2, 1, 0}, kSnmpInteger, kSnmpNoError},
        // Past the snmp group the walk crosses into the next served subtree.
        {"getnext_v1_last_snmp.bin",
         {1, 3, 6, 1, 4, 1, 1206, 2, 1, 1, 1, 0},
         kSnmpInteger,
         kSnmpNoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Decoded r = Answer(agent_, Captured(c.fixture));
        ASSERT_EQ(r.pdu->count, 1);
        EXPECT_EQ(Name(r.pdu->varbinds[0]), c.name);
        EXPECT_EQ(r.pdu->request.error_status, c.status);
        // A success carries error-index 0. A refusal points at varbind 1, the only one in the
        // request.
        if (c.status == kSnmpNoError) {
            EXPECT_EQ(r.pdu->varbinds[0].syntax, c.syntax);
            EXPECT_EQ(r.pdu->request.error_index, 0u);
        } else {
            EXPECT_EQ(r.pdu->request.error_index, 1u);
        }
    }
}

// Error in packet. Reason: (noSuchName) / (badValue), Failed object: the first varbind.
TEST_F(Agent, RefusalsCarryStatusAndIndex) {
    struct Case {
        const char* fixture;
        uint32_t status;
    } cases[] = {
        {"set_v2c_sysdescr.bin", kSnmpNoSuchName},               // read-only: noSuchName
        {"set_v1_syscontact_integer.bin", kSnmpBadValue},        // INTEGER on an OCTET STRING row
        {"set_v1_syslocation_toolong.bin", kSnmpBadValue},       // 256 octets, row allows 0..255
        {"get_v1_public_admin_community.bin", kSnmpNoSuchName},  // user asks a protected object
        {"get_v1_ifdescr2.bin", kSnmpNoSuchName},
    };
    // Of these cases only the set of read-only sysDescr is expected to count in snmpInReadOnlys,
    // hence +1 after the loop.
    const uint32_t read_onlys = g_DataBase.Get(dbo::snmpInReadOnlys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Decoded r = Answer(agent_, Captured(c.fixture));
        EXPECT_EQ(r.pdu->request.error_status, c.status);
        // Every case sends a single varbind, so each refusal names index 1.
        EXPECT_EQ(r.pdu->request.error_index, 1u);
    }
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInReadOnlys), read_onlys + 1);
    uint32_t length = 0;
    // `length` is only an output of GetText. The empty strings show the refused contact and
    // location sets left the store as it was.
    EXPECT_STREQ(g_DataBase.GetText(dbo::sysContact, &length), "") << "refused sets write nothing";
    EXPECT_STREQ(g_DataBase.GetText(dbo::sysLocation, &length), "");
    EXPECT_STREQ(g_DataBase.GetText(dbo::sysDescr, &length), kSysDescrText);
}

// .1.3.6.1.2.1.1.5.0 = STRING: "sign-12"
TEST_F(Agent, SetStoresAndAnswersTheValueReadBack) {
    Decoded r = Answer(agent_, Captured("set_v1_sysname.bin"));
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
    EXPECT_EQ(Name(r.pdu->varbinds[0]), kSysName);
    EXPECT_EQ(Text(r.pdu->varbinds[0]), "sign-12");
    uint32_t length = 0;
    EXPECT_STREQ(g_DataBase.GetText(dbo::sysName, &length), "sign-12");
}

// A shut-off temperature the store refuses is refused before the commit pass, through each of
// the three rows over it: the other values of the set are not written either.
TEST_F(Agent, RefusedShutOffTemperatureKeepsTheRestOfItsSet) {
    using Oid = std::vector<uint32_t>;
    // The first varbind of each set targets this storage row. Its value is seeded at 9 and is
    // expected to stay 9 whenever the second varbind is refused.
    const Oid stored = {1, 3, 6, 1, 4, 1, 1206, 3, 16, 1, 1, 22, 0};  // a storage row
    const struct {
        const char* name;
        Oid oid;
    } rows[] = {{"1206.3.16 branch", {1, 3, 6, 1, 4, 1, 1206, 3, 16, 1, 1, 1, 0}},
                {"private branch", {1, 3, 6, 1, 4, 1, 1206, 3, 47, 2, 4, 0}},
                {"fdot branch", {1, 3, 6, 1, 4, 1, 1206, 3, 6, 11, 4, 0}}};
    auto integer = [](const Oid& name, uint32_t value) {
        Varbind v;
        v.name = name;
        v.syntax = kSnmpInteger;
        v.integer = value;
        return v;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both values are reseeded on each pass, because the accepted set at the end of the
        // previous pass left them at 0 and 5.
        g_DataBase.Set(dbo::brenShutOffTemp, 85, kDbReplayFlags);
        g_DataBase.Set(dbo::ledstarConfigSettings, 9, kDbReplayFlags, 10);  // 1.1.22.0
        // Shut-off 40 in the second varbind makes the whole set fail with error-index 2. The first
        // varbind, already validated, must not be written either.
        Decoded r = Answer(agent_, Request(0, kAdmin, kSnmpSetRequest,
                                           {integer(stored, 5), integer(row.oid, 40)}));
        EXPECT_EQ(r.pdu->request.error_status, kSnmpBadValue);
        EXPECT_EQ(r.pdu->request.error_index, 2u);
        EXPECT_EQ(g_DataBase.Get(dbo::ledstarConfigSettings, 10), 9u);
        EXPECT_EQ(g_DataBase.Get(dbo::brenShutOffTemp), 85u);

        // The same pair with shut-off 0 is accepted, and both values land.
        r = Answer(agent_,
                   Request(0, kAdmin, kSnmpSetRequest, {integer(stored, 5), integer(row.oid, 0)}));
        EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
        EXPECT_EQ(g_DataBase.Get(dbo::ledstarConfigSettings, 10), 5u);
        EXPECT_EQ(g_DataBase.Get(dbo::brenShutOffTemp), 0u);
    }
}

TEST_F(Agent, UnservedRequestsGetSilenceAndFreeTheirPendingSlot) {
    // Only the wrong-community request should move snmpInBadCommunityNames, by one per round (20
    // in all). The getbulk and v3 requests decode but get no answer, so snmpInASNParseErrs stays
    // put.
    const uint32_t bad_names = g_DataBase.Get(dbo::snmpInBadCommunityNames);
    const uint32_t parse_errors = g_DataBase.Get(dbo::snmpInASNParseErrs);
    const Bytes wrong = Captured("get_v1_wrong_community.bin");
    const Bytes bulk = Captured("getbulk_v2c.bin");
    const Bytes v3 = Captured("get_v3_discovery.bin");
    // Twenty rounds of each, so a pending slot kept by any dropped request would pile up. After
    // the loop the count in use must be zero, and a normal get must still be answered.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(agent_.Exchange(bulk).has_value());
        EXPECT_FALSE(agent_.Exchange(v3).has_value());
        EXPECT_FALSE(agent_.Exchange(wrong).has_value());
    }
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInBadCommunityNames), bad_names + 20);
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs), parse_errors) << "each of them decodes";
    EXPECT_EQ(snmp_pending_in_use(&agent_.agent().pending), 0u);
    Decoded r = Answer(agent_, Captured("get_v1_sysdescr_uptime.bin"));
    EXPECT_EQ(Text(r.pdu->varbinds[0]), kSysDescrText);
}

// A community is its length and every octet: a zero octet ends nothing.
TEST_F(Agent, CommunityMatchesInLengthAndEveryOctet) {
    using namespace std::string_literals;
    // Puts a 10-octet community with a zero octet in its middle into communityNameUser at index 4,
    // with access mask 0 there.
    g_DataBase.SetText(dbo::communityNameUser, "night\0desk", 10, 0, 4);
    g_DataBase.Set(dbo::communityNameAccessMask, 0, 0, 4);
    struct Case {
        std::string community;
        bool answered;
    };
    const std::string admin = kAdmin;
    const std::string user = kUser;
    // The s suffix keeps zero octets in the strings. A plain literal would stop at the first zero
    // and turn these cases into the admin or user community. Each refused case matches an accepted
    // community up to a zero or one octet short or long. Only exact length and content are
    // answered.
    const Case cases[] = {
        {admin + "\0anything"s, false},
        {admin + "\0"s, false},
        {user + "\0"s, false},
        {admin.substr(0, admin.size() - 1), false},
        {"night", false},
        {"night\0desk!"s, false},
        {admin, true},
        {user, true},
        {"night\0desk"s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.community));
        const uint32_t bad = g_DataBase.Get(dbo::snmpInBadCommunityNames);
        const Bytes request = Request(0, c.community, kSnmpGetRequest, {At(kSysDescr)});
        std::optional<Bytes> sent = agent_.Exchange(request);
        ASSERT_EQ(sent.has_value(), c.answered);
        // Each refused community counts once in snmpInBadCommunityNames. An answered one counts
        // none.
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInBadCommunityNames), bad + (c.answered ? 0 : 1));
        if (c.answered) {
            std::optional<Decoded> d = Decode(*sent);
            ASSERT_TRUE(d.has_value());
            // Built with an explicit length, because the community may hold zero octets.
            EXPECT_EQ(std::string(d->fields.community, d->fields.community_length), c.community)
                << "the response carries the community whole";
        }
    }
    EXPECT_EQ(snmp_pending_in_use(&agent_.agent().pending), 0u);
}

// Each message the agent cannot decode counts once in snmpInASNParseErrs (and in snmpInPkts);
// a well-formed message of an unknown version is a bad version, not a parse error.
TEST_F(Agent, MalformedAndOversizedInputKeepsTheAgentAnswering) {
    // Used only to build the truncated case by dropping its last three octets.
    const Bytes get = Request(0, kAdmin, kSnmpGetRequest, {At(kSysDescr)});
    struct Case {
        const char* what;
        Bytes input;
        uint32_t parseErrors;
        uint32_t badVersions;
    };
    // parseErrors and badVersions are the expected increase of each counter for that one input.
    const Case cases[] = {
        {"empty", {}, 1, 0},
        {"not a SEQUENCE", Hex("02 01 00"), 1, 0},
        {"version is not an INTEGER", Hex("30 03 04 01 00"), 1, 0},
        {"version 4", Hex("30 05 02 01 04 04 00"), 0, 1},
        // The encoder cuts the community to the 51 octets a message may carry: an unknown one.
        {"longest community", Request(0, std::string(60, 'a'), kSnmpGetRequest, {At(kSysDescr)}), 0,
         0},
        {"name too long", GetOfLongName(128), 1, 0},
        {"declares more than it holds", Hex("30 82 0B B8"), 1, 0},
        {"cut short", Bytes(get.begin(), get.end() - 3), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t packets = g_DataBase.Get(dbo::snmpInPkts);
        const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
        const uint32_t badVersions = g_DataBase.Get(dbo::snmpInBadVersions);
        EXPECT_FALSE(agent_.Exchange(c.input).has_value()) << ToHex(c.input);
        // Every input counts once in snmpInPkts, whether or not it decodes.
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInPkts), packets + 1);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs), parseErrors + c.parseErrors);
        EXPECT_EQ(g_DataBase.Get(dbo::snmpInBadVersions), badVersions + c.badVersions);
    }
    const uint32_t parseErrors = g_DataBase.Get(dbo::snmpInASNParseErrs);
    // Version 1 is SNMPv2c. After all the bad inputs a good request is still answered and adds no
    // parse error.
    Decoded r = Answer(agent_, Request(1, kAdmin, kSnmpGetRequest, {At(kSysDescr)}));
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
    EXPECT_EQ(r.fields.version, 1u) << "answered in the request's version";
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInASNParseErrs), parseErrors);
}

}  // namespace
}  // namespace agent_test
