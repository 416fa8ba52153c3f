// Request processing over a small MIB at the OIDs it treats specially: activation refusals,
// the post-set hooks, the compatibility switch, oversized values, graphic block padding and
// the user community's protected objects.

#include <gtest/gtest.h>

#include <cstring>

#include "database/testing/recording_journal.h"
#include "ntcip/agent_sign.h"
#include "ntcip/mib_header.h"
#include "ntcip/snmp_set_staging.h"
#include "ntcip/tests/agent_harness.h"
#include "store/db_services.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace snmp_process_test {
namespace {

using namespace snmp_test;

namespace {

using Oid = std::vector<uint32_t>;

// Every row name is this prefix plus a suffix, and SetUp also copies it into the subtree node's
// prefix.
const Oid kBase = {1, 3, 6, 1, 4, 1, 1206};
// Appends the suffix to a copy of kBase; Under({9, 1, 0}) gives the seven base arcs followed by 9,
// 1, 0, ten arcs in all.
Oid Under(const Oid& suffix) {
    Oid out = kBase;
    out.insert(out.end(), suffix.begin(), suffix.end());
    return out;
}
// The names are declared in ascending OID order, SetUp registers the rows in that order, and this
// first one is also the node's first name.
const Oid kCompatSwitch = Under({3, 16, 1, 1, 20, 5, 0});
const Oid kMessageStatus = Under({4, 2, 3, 5, 8, 1, 9, 255});
const Oid kActivate = Under({4, 2, 3, 6, 3, 0});
const Oid kBlockBitmap = Under({4, 2, 3, 10, 7, 1, 3, 255});
const Oid kAdminName = Under({4, 2, 6, 5, 1, 0});
const Oid kAccessMask = Under({4, 2, 6, 5, 3, 1, 3, 255});
const Oid kFree = Under({9, 1, 0});
// The node's last name differs from kBase only in its last arc, 1207 against 1206, so every name
// under kBase sorts before it.
const Oid kEnd = {1, 3, 6, 1, 4, 1, 1207};

// One value shared by every OCTET STRING row: a committed set replaces it and a get answers it, so
// tests read it back to see what was stored.
uint8_t g_octets[kSnmpSetBufferSize];
uint32_t g_octets_length = 0;
// Length seen in the latest set call, commit or not; the oversize test reads it to see the value
// was cut to the buffer size.
uint32_t g_staged_length = 0;
int g_commits = 0;
bool g_store_on_commit = false;  // a committed set also stores a journalled object

// Answers the stored octets (OCTET STRING rows) or the key; a committed set stores.
uintptr_t* Handler(MibVariable* row, uint32_t* name, uint32_t* length, int mode,
                   uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Only the access-mask row has index_count 1; when MibHeaderIndexed returns true for it, the
    // handler returns null and leaves the value alone.
    if (row->index_count == 1 && MibHeaderIndexed(row, name, *length, mode, value_length, 100)) {
        return nullptr;
    }
    // Set mode comes in on every pass: the staged length is recorded each time, but only the pass
    // with g_SnmpSetCommit equal to 1 counts a commit and stores.
    if (mode == kMibSet) {
        g_staged_length = g_SnmpSetLength;
        if (g_SnmpSetCommit == 1) {
            ++g_commits;
            // Storing sysContact through the store gives the set a record for the journal, so a
            // failing journal can show up in the answer.
            if (g_store_on_commit) {
                g_DataBase.SetText(dbo::sysContact, g_SnmpSetBuffer, g_SnmpSetLength, 0);
            }
            std::memcpy(g_octets, g_SnmpSetBuffer, g_SnmpSetLength);
            g_octets_length = g_SnmpSetLength;
        }
    }
    // The answer goes into the varbind's own handler_value word and its address is returned: a
    // pointer to g_octets for OCTET STRING rows, otherwise the row's key as a four-octet integer,
    // e.g. 4 for the message-status row.
    uintptr_t& word = pdu->varbinds[index].handler_value;
    if (row->type == kMibTypeOctets) {
        word = reinterpret_cast<uintptr_t>(g_octets);
        *value_length = g_octets_length;
    } else {
        word = row->key;
        *value_length = 4;
    }
    return &word;
}

// When nonzero, ActivateRequestedMessage returns true, which the refused-activation test expects
// to be answered with genErr.
int g_refuse_activation = 0;
int g_message_table_runs = 0;
// Stands in for the sign behind the post-set hooks: the activation result follows
// g_refuse_activation, message-table runs are counted, and the graphic-table and memory hooks do
// nothing.
class FakeSign final : public SignServices {
public:
    bool ActivateRequestedMessage() override { return g_refuse_activation != 0; }
    void ProcessMessageTable() override { ++g_message_table_runs; }
    void ProcessGraphicTable() override {}
    void ClearMemory() override {}
};
FakeSign g_sign;

class Processing : public ::testing::Test {
protected:
    void SetUp() override {
        const Oid* names[] = {&kCompatSwitch, &kMessageStatus, &kActivate, &kBlockBitmap,
                              &kAdminName,    &kAccessMask,    &kFree};
        uint8_t key = 0;
        for (const Oid* name : names) {
            MibVariable row{};
            row.name = name->data();
            row.name_length = static_cast<uint8_t>(name->size());
            // Only message status and the access mask are INTEGER rows; the other five are OCTET
            // STRING rows and share g_octets.
            row.type = (*name == kMessageStatus || *name == kAccessMask) ? kMibTypeInteger
                                                                         : kMibTypeOctets;
            row.key = key;
            // Keys step by four, so the rows get 0, 4, 8 and on up to 24 for kFree.
            key = static_cast<uint8_t>(key + 4);
            row.access = kMibReadWrite;
            row.handler = &Handler;
            // Of the two names ending in 255, only the access mask gets one index; the block
            // bitmap and every other row get none.
            row.index_count = name->back() == 255 ? (*name == kAccessMask ? 1 : 0) : 0;
            rows_.push_back(row);
        }
        // node_.rows points into rows_, which is not changed after this, so the pointer stays
        // valid for the whole test.
        std::memset(&node_, 0, sizeof node_);
        std::copy(kBase.begin(), kBase.end(), node_.prefix);
        node_.prefix_length = static_cast<uint8_t>(kBase.size());
        std::copy(kCompatSwitch.begin(), kCompatSwitch.end(), node_.first);
        node_.first_length = static_cast<uint8_t>(kCompatSwitch.size());
        std::copy(kEnd.begin(), kEnd.end(), node_.last);
        node_.last_length = static_cast<uint8_t>(kEnd.size());
        node_.rows = rows_.data();
        node_.row_count = static_cast<uint16_t>(rows_.size());
        // Installs the fixture's subtree as the agent's MIB in place of the real one the harness
        // linked.
        g_MibSubtreeList = &node_;
        // These globals are file-scope and outlive each test, so the counters and the stored value
        // start over here.
        g_refuse_activation = 0;
        g_message_table_runs = 0;
        g_commits = 0;
        g_octets_length = 0;
        AgentSetSign(&g_sign);
    }
    void TearDown() override {
        AgentSetSign(nullptr);
        MibInit(nullptr);
        // The access-mask test sets the mask to 0; restoring 0x1 here keeps that from reaching the
        // next test.
        g_DataBase.Set(dbo::communityNameAccessMask, 0x1, kDbReplayFlags);
    }

    // Sends a version 0 (v1) request and decodes the answer; with no answer, or one that cannot be
    // decoded, it returns an empty Decoded whose PDU still exists, so tests read its fields
    // without a null check.
    Decoded Ask(const std::string& community, uint32_t type, const std::vector<Varbind>& vbs) {
        std::optional<Bytes> sent = agent_.Exchange(Request(0, community, type, vbs));
        EXPECT_TRUE(sent.has_value());
        std::optional<Decoded> d = sent ? Decode(*sent) : std::nullopt;
        return d ? std::move(*d) : Decoded{};
    }

    AgentHarness agent_;  // links the real MIB; the fixture then swaps in its own
    std::vector<MibVariable> rows_;
    MibSubtree node_;
};

Varbind Octets(const Oid& name, const std::string& text) {
    Varbind v;
    v.name = name;
    v.syntax = kSnmpOctetString;
    v.octets = text;
    return v;
}
Varbind Integer(const Oid& name, uint32_t value) {
    Varbind v;
    v.name = name;
    v.syntax = kSnmpInteger;
    v.integer = value;
    return v;
}
Varbind At(const Oid& name) {
    Varbind v;
    v.name = name;
    return v;
}

// kFree comes first, so error index 2 points at the activation code, the varbind whose hook
// refused.
TEST_F(Processing, RefusedActivationAnswersGenErrAndKeepsTheCode) {
    const std::string code(12, '\x01');
    g_refuse_activation = 1;
    Decoded r = Ask(kAdmin, kSnmpSetRequest, {Octets(kFree, "x"), Octets(kActivate, code)});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpGenErr);
    EXPECT_EQ(r.pdu->request.error_index, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_octets), g_octets_length), code)
        << "the handler stored the code all the same";

    g_refuse_activation = 0;
    r = Ask(kAdmin, kSnmpSetRequest, {Octets(kActivate, code)});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
}

TEST_F(Processing, MessageStatusSetRunsTableProcessingEvenWhenRefused) {
    const Oid instance = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 5, 8, 1, 9, 3, 1};
    Decoded r = Ask(kAdmin, kSnmpSetRequest, {Integer(instance, 6)});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
    EXPECT_EQ(g_message_table_runs, 1);
    // An OCTET STRING on the INTEGER row is badValue, yet the table hook still runs, bringing the
    // count to 2.
    r = Ask(kAdmin, kSnmpSetRequest, {Octets(instance, "bad type")});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpBadValue);
    EXPECT_EQ(g_message_table_runs, 2);
    Ask(kAdmin, kSnmpGetRequest, {At(instance)});
    EXPECT_EQ(g_message_table_runs, 2) << "only sets";
}

// Only a get or set naming the switch turns compatibility mode on: a get-next that arrives at
// it (any walk over the branch) or starts from it leaves the mode, the clock and the time zone.
TEST_F(Processing, NamingTheCompatibilitySwitchTurnsCompatibilityOn) {
    // The switch's name without its last arc, so a get-next from it lands on the switch itself.
    Oid before_switch = kCompatSwitch;
    before_switch.pop_back();
    const struct {
        const char* what;
        uint32_t type;
        Varbind varbind;
        int on;
    } cases[] = {
        {"get", kSnmpGetRequest, At(kCompatSwitch), 1},
        {"set", kSnmpSetRequest, Octets(kCompatSwitch, "x"), 1},
        {"get-next arriving at it", kSnmpGetNextRequest, At(before_switch), 0},
        {"get-next from it", kSnmpGetNextRequest, At(kCompatSwitch), 0},
        {"get of another object", kSnmpGetRequest, At(kFree), 0},
    };
    for (const auto& c : cases) {
        // Each case starts with the mode off and a time zone of 3600, so a zone of 0 afterwards
        // shows the request turned compatibility on.
        db_compat_mode_set(false);
        g_DataBase.Set(dbo::controllerStandardTimeZone, 3600, kDbReplayFlags);
        Decoded r = Ask(kAdmin, c.type, {c.varbind});
        if (c.varbind.name == before_switch) {
            const snmp_object& v = r.pdu->varbinds[0];
            ASSERT_EQ(Oid(v.name, v.name + v.name_length), kCompatSwitch) << "answers the switch";
        }
        EXPECT_EQ(db_compat_mode_get(), c.on) << c.what;
        EXPECT_EQ(g_DataBase.Get(dbo::controllerStandardTimeZone), c.on ? 0u : 3600u) << c.what;
    }
    db_compat_mode_set(false);
}

TEST_F(Processing, OversizedSetValueIsCutForTheHandlerAndAnsweredTooBig) {
    const uint32_t too_bigs = g_DataBase.Get(dbo::snmpInTooBigs);
    // The handler sees the 2100 octets cut to kSnmpSetBufferSize, and the in-too-bigs counter
    // grows.
    Decoded r = Ask(kAdmin, kSnmpSetRequest, {Octets(kFree, std::string(2100, 'z'))});
    EXPECT_EQ(g_staged_length, kSnmpSetBufferSize);
    EXPECT_GT(g_DataBase.Get(dbo::snmpInTooBigs), too_bigs);
    // Refused, not stored cut short; the answer (within 3000 octets) echoes what was staged.
    EXPECT_EQ(r.pdu->request.error_status, kSnmpTooBig);
    EXPECT_EQ(r.pdu->request.error_index, 1u);
    EXPECT_EQ(r.pdu->varbinds[0].value_length, kSnmpSetBufferSize);
}

TEST_F(Processing, GraphicBlockAnswersArePaddedTo1023Octets) {
    std::memcpy(g_octets, "\xAA\xBB", 2);
    g_octets_length = 2;
    const Oid block = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 10, 7, 1, 3, 255};
    Decoded r = Ask(kAdmin, kSnmpGetRequest, {At(block)});
    ASSERT_EQ(r.pdu->request.error_status, kSnmpNoError);
    // The two preset octets come back at the front and the rest, up to 1023, are zeros, as octet
    // 1022 shows.
    EXPECT_EQ(r.pdu->varbinds[0].value_length, 1023u);
    EXPECT_EQ(r.pdu->varbinds[0].octets()[1], 0xBB);
    EXPECT_EQ(r.pdu->varbinds[0].octets()[1022], 0);
}

TEST_F(Processing, UserCommunityNeverSeesTheSecurityObjects) {
    const Oid past16 = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 5, 3, 1, 2, 16};
    struct Case {
        const char* what;
        uint32_t type;
        Varbind varbind;
    } cases[] = {
        {"get", kSnmpGetRequest, At(kAdminName)},
        {"get-next at row 16", kSnmpGetNextRequest, At(past16)},
        {"get-next into the table", kSnmpGetNextRequest, At(Under({4, 2, 6}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded r = Ask(kUser, c.type, {c.varbind});
        EXPECT_EQ(r.pdu->request.error_status, kSnmpNoSuchName);
        EXPECT_EQ(r.pdu->request.error_index, 1u);
        EXPECT_EQ(Name(r.pdu->varbinds[0]), c.varbind.name) << "the request's own name";
    }
    // The admin's get-next from the same start reaches kAdminName, so the user's noSuchName comes
    // from the community, not from an empty branch.
    Decoded admin = Ask(kAdmin, kSnmpGetNextRequest, {At(Under({4, 2, 6}))});
    EXPECT_EQ(Name(admin.pdu->varbinds[0]), kAdminName);
}

TEST_F(Processing, UserCommunityWithoutAccessMaskSetsNothing) {
    // With a mask of 0 the user community's set is refused as noSuchName and nothing commits; with
    // 0x1 the same set commits once.
    g_DataBase.Set(dbo::communityNameAccessMask, 0, kDbReplayFlags);
    Decoded r = Ask(kUser, kSnmpSetRequest, {Octets(kFree, "x")});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoSuchName);
    EXPECT_EQ(g_commits, 0);
    g_DataBase.Set(dbo::communityNameAccessMask, 0x1, kDbReplayFlags);
    r = Ask(kUser, kSnmpSetRequest, {Octets(kFree, "x")});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpNoError);
    EXPECT_EQ(g_commits, 1);
}

TEST_F(Processing, ValidatePassErrorPreventsEveryWrite) {
    // The INTEGER on the OCTET STRING row fails validation at varbind 2, and no commit happens at
    // all, so even the valid first varbind is not written.
    Decoded r = Ask(kAdmin, kSnmpSetRequest,
                    {Octets(kFree, "first"), Integer(kFree, 3), Octets(kActivate, "y")});
    EXPECT_EQ(r.pdu->request.error_status, kSnmpBadValue);
    EXPECT_EQ(r.pdu->request.error_index, 2u);
    EXPECT_EQ(g_commits, 0);
}

}  // namespace

// A set whose values cannot be journalled (a full or failing flash) would not survive a restart:
// it is answered with genErr instead of being acknowledged.
TEST_F(Processing, ASetThatCannotBeJournalledIsNotAcknowledged) {
    // The store's own journal and writing flag are saved here and put back at the end.
    RecordingJournal journal;
    DbJournal* const previous = g_DataBase.Journal();
    const bool writing = g_DataBase.JournalWriting();
    g_DataBase.SetJournal(&journal);
    g_DataBase.SetJournalWriting(true);
    g_store_on_commit = true;
    // A healthy journal takes the one record and the set is acknowledged; a failing one keeps none
    // and the set is answered genErr.
    const struct {
        bool failing;
        const char* text;
        uint32_t status;
        size_t records;
    } cases[] = {{false, "kept", kSnmpNoError, 1}, {true, "lost", kSnmpGenErr, 0}};
    for (const auto& c : cases) {
        journal.Clear();
        journal.SetFailing(c.failing);
        const Decoded r = Ask(kAdmin, kSnmpSetRequest, {Octets(kFree, c.text)});
        EXPECT_EQ(r.pdu->request.error_status, c.status) << c.text;
        EXPECT_EQ(journal.Records().size(), c.records) << c.text;
    }
    // Reads are not affected by an earlier failure.
    EXPECT_EQ(Ask(kAdmin, kSnmpGetRequest, {Octets(kFree, "")}).pdu->request.error_status,
              kSnmpNoError);
    // g_store_on_commit is file-scope, so it is cleared before later tests run their sets.
    g_store_on_commit = false;
    g_DataBase.SetJournalWriting(writing);
    g_DataBase.SetJournal(previous);
}

}  // namespace
}  // namespace snmp_process_test
