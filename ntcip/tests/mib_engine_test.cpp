// The MIB: generated tables match the subtree figures; the walker finds rows, steps through
// instances (also past 255) and ends; header checks and set checks refuse what they must.

#include "ntcip/mib_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/factory_defaults.h"
#include "ntcip/mib_handler_table.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_oid.h"
#include "ntcip/snmp_set_staging.h"
#include "ntcip/tests/mib_test_client.h"
#include "ntcip/tests/snmp_test_support.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace mib_engine_test {
namespace {

namespace {

using Oid = std::vector<uint32_t>;

// Returns a followed by b as a new vector. The toy names below are built with it during static
// initialization, which runs in declaration order, so kToy is already set when kScalar and the
// others read it.
Oid Concat(const Oid& a, const Oid& b) {
    Oid out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Walks g_MibSubtreeList alongside the figures, so the array order must match the list order. The
// row figures add up to the total checked at the end: 133 + 8 + 16 + 66 + 7 + 4 + 119 + 9 + 164 +
// 3 + 82 = 611.
TEST(MibTables, SubtreesHaveTheirRowsInOrderWithinBounds) {
    struct Figure {
        const char* label;
        Oid prefix;
        uint16_t rows;
    } figures[] = {
        {"cls b", {1, 3, 6, 1, 2, 1}, 133},
        {"auxio", {1, 3, 6, 1, 4, 1, 1206, 2, 1, 1}, 8},
        {"fdot", {1, 3, 6, 1, 4, 1, 1206, 3, 6}, 16},
        {"ledstar", {1, 3, 6, 1, 4, 1, 1206, 3, 16}, 66},
        {"panynj", {1, 3, 6, 1, 4, 1, 1206, 3, 32}, 7},
        {"nvdot", {1, 3, 6, 1, 4, 1, 1206, 3, 35}, 4},
        {"bren", {1, 3, 6, 1, 4, 1, 1206, 3, 47}, 119},
        {"protocol", {1, 3, 6, 1, 4, 1, 1206, 4, 1}, 9},
        {"dms", {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3}, 164},
        {"ess", {1, 3, 6, 1, 4, 1, 1206, 4, 2, 5}, 3},
        {"global", {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6}, 82},
    };
    // Each test that reads the generated tables calls MibInit first; the toy fixture swaps
    // g_MibSubtreeList for its own node instead.
    MibInit(nullptr);
    // Asserted so that a count mismatch stops the test before the loop compares figures against a
    // list of another length.
    ASSERT_EQ(g_MibSubtreeCount, 11u);
    uint32_t total = 0;
    const MibSubtree* node = g_MibSubtreeList;
    for (const Figure& f : figures) {
        SCOPED_TRACE(f.label);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->label, f.label);
        EXPECT_EQ(Oid(node->prefix, node->prefix + node->prefix_length), f.prefix);
        ASSERT_EQ(node->row_count, f.rows);
        total += node->row_count;
        const MibVariable* rows = node->rows;
        // The first row's name must equal the subtree's first bound exactly, not merely sort after
        // it.
        EXPECT_EQ(OidCompare(rows[0].name, rows[0].name_length, node->first, node->first_length), 0)
            << "the first row is the subtree's first object";
        // For each row, its leading prefix_length elements equal the prefix, and it sorts strictly
        // below last, which is therefore an exclusive upper bound. It also sorts strictly above
        // the row before it, so rows ascend with no duplicate names.
        for (uint16_t r = 0; r < node->row_count; ++r) {
            EXPECT_EQ(OidCompareN(rows[r].name, rows[r].name_length, node->prefix,
                                  node->prefix_length, node->prefix_length),
                      0);
            EXPECT_LT(OidCompare(rows[r].name, rows[r].name_length, node->last, node->last_length),
                      0)
                << rows[r].label;
            if (r > 0) {
                EXPECT_LT(OidCompare(rows[r - 1].name, rows[r - 1].name_length, rows[r].name,
                                     rows[r].name_length),
                          0)
                    << rows[r].label;
            }
            EXPECT_NE(rows[r].handler, nullptr);
        }
        // The list is doubly linked, and each forward link must be matched by the next node's back
        // link.
        if (node->next) {
            EXPECT_EQ(node->next->previous, node);
        }
        node = node->next;
    }
    // After the eleven figures the list must end, so a twelfth subtree fails here as well as at
    // the count.
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(total, 611u);
}

// A name with no function resolves to var_no_such_object rather than to null, while a known name
// resolves to its own function.
TEST(MibTables, HandlersWithoutCodeAnswerNoSuchObject) {
    EXPECT_NE(MibFindHandler("var_system"), &var_no_such_object);
    EXPECT_EQ(MibFindHandler("var_no_such_handler"), &var_no_such_object);
}

// OidCompare orders element by element as unsigned numbers and returns -1, 0 or 1, putting the
// shorter name first when one is a prefix of the other. {1,3,6,…} against {1,3,7} differs at the
// third element, 6 < 7, so the result is -1. 0xFFFFFFFF against 1 gives 1, which a signed
// comparison would reverse.
TEST(MibOid, CompareAndPack) {
    const uint32_t a[] = {1, 3, 6, 0xFFFFFFFF};
    const uint32_t b[] = {1, 3, 7};
    EXPECT_EQ(OidCompare(a, 4, b, 3), -1);
    EXPECT_EQ(OidCompare(a, 3, a, 4), -1) << "shorter on a tie";
    EXPECT_EQ(OidCompare(a, 4, a, 4), 0);
    EXPECT_EQ(OidCompare(a + 3, 1, b, 1), 1) << "unsigned";
    // OidCompareN compares at most n elements. With n = 3, a cut to {1,3} runs out against {1,3,7}
    // and sorts first. With n = 2, both start {1,3} and compare equal despite lengths 4 and 3.
    EXPECT_EQ(OidCompareN(a, 2, b, 3, 3), -1) << "shorter than n";
    EXPECT_EQ(OidCompareN(a, 4, b, 3, 2), 0);
    // Each element packs as four bytes, most significant first, so 0xFFFFFFFF becomes FF FF FF FF.
    // BytesToOid reads the sixteen bytes back into the same four elements.
    uint8_t packed[4 * 4 + 1];
    OidToBytes(packed, a, 4);
    EXPECT_EQ(snmp_test::ToHex(packed, sizeof packed),
              "00 00 00 01 00 00 00 03 00 00 00 06 FF FF FF FF 00");
    uint32_t back[4];
    BytesToOid(back, packed, 16);
    EXPECT_EQ(Oid(back, back + 4), Oid(a, a + 4));
}

// A toy subtree under 1.3.6.1.4.1.9999.
const Oid kToy = {1, 3, 6, 1, 4, 1, 9999};
// Instance 0 of the first toy object; it is also the bound copied into node_.first.
const Oid kScalar = Concat(kToy, {1, 0});
const Oid kBig = Concat(kToy, {2, 1, 1, 255});    // instances 1..300
const Oid kSmall = Concat(kToy, {2, 1, 2, 255});  // instances 1..3
// For this two-index row the 255 stands where the first index goes. Its instances are
// kToy.3.1.1.a.b, one element longer than the row name.
const Oid kPair = Concat(kToy, {3, 1, 1, 255});   // two indexes, 1..2 and 1..3
const Oid kRanged = Concat(kToy, {4, 0});         // INTEGER 1..8, group mask 0x2000000
const Oid kFixed = Concat(kToy, {5, 0});          // OCTET STRING of 5
const Oid kSplit = Concat(kToy, {6, 0});          // access 3
// kToy.7 is the subtree's exclusive upper bound: every toy row sorts below it, and no row is
// defined there.
const Oid kLast = Concat(kToy, {7});

// Reset in SetUp; the set tests compare its change across a single request.
int g_writes = 0;

// Answers (key << 24) | first instance; writes count only in a committed set.
uintptr_t* ToyHandler(MibVariable* row, uint32_t* name, uint32_t* length, int mode,
                      uint32_t* value_length, snmp_pdu* pdu, int index) {
    // Upper bounds per index for key 12: the first index runs 1..2 and the second 1..3, which
    // gives the six names the walk expects.
    static const uint32_t kPairBounds[] = {2, 3};
    int check = 0;
    // The row key picks the header check. Key 4 bounds one index to 300, key 8 bounds it to 3, and
    // key 12 bounds two indexes by kPairBounds; every other key needs the exact name. Any nonzero
    // check returns nullptr with nothing answered.
    switch (row->key) {
        case 4:
            check = MibHeaderIndexed(row, name, *length, mode, value_length, 300);
            break;
        case 8:
            check = MibHeaderIndexed(row, name, *length, mode, value_length, 3);
            break;
        case 12:
            check = MibHeaderIndexBounds(row, name, *length, mode, value_length, kPairBounds, 2);
            break;
        default:
            check = MibHeaderExact(row, name, *length, mode, value_length);
            break;
    }
    if (check != 0) {
        return nullptr;
    }
    // The validate pass runs with g_SnmpSetCommit at 0, so only the commit pass counts as a write.
    if (mode == kMibSet && g_SnmpSetCommit == 1) {
        ++g_writes;
    }
    // Element name_length - 1 is where the row's 255 sits, so it holds the instance. For the
    // two-index row that is the first index: kToy.3.1.1.2.3 gives 2. Scalars answer instance 0.
    const uint32_t instance = row->index_count ? name[row->name_length - 1] : 0;
    // Key 4 with instance 256 gives 0x04000100. The value lives in the varbind, so the returned
    // pointer stays valid after the handler returns.
    pdu->varbinds[index].handler_value = (uint32_t{row->key} << 24) | instance;
    *value_length = 4;
    return &pdu->varbinds[index].handler_value;
}

// The row keeps name.data() rather than a copy, so the names passed here are file-scope constants
// that live for the whole run. Fields not set here stay zero from value initialization.
MibVariable Row(const Oid& name, uint8_t type, uint8_t key, uint8_t access, uint8_t index_count) {
    MibVariable row{};
    row.name = name.data();
    row.name_length = static_cast<uint8_t>(name.size());
    row.type = type;
    row.key = key;
    row.access = access;
    row.handler = &ToyHandler;
    row.index_count = index_count;
    return row;
}

// Replaces the global subtree list with one node over seven toy rows, with every group open and
// commit on. TearDown puts the saved list back and commit to 1, but leaves the group mask as the
// test last set it.
class ToyMib : public ::testing::Test {
protected:
    void SetUp() override {
        rows_ = {Row(kScalar, kMibTypeInteger, 0, kMibReadOnly, 0),
                 Row(kBig, kMibTypeInteger, 4, kMibReadOnly, 1),
                 Row(kSmall, kMibTypeInteger, 8, kMibReadOnly, 1),
                 Row(kPair, kMibTypeInteger, 12, kMibReadOnly, 2),
                 Row(kRanged, kMibTypeInteger, 16, kMibReadWrite, 0),
                 Row(kFixed, kMibTypeOctets, 20, kMibReadWrite, 0),
                 Row(kSplit, kMibTypeInteger, 24, kMibWriteEnabled, 0)};
        // kRanged accepts integers 1..8. constraint_values holds the low and high bound of each of
        // constraint_count pairs; the integer-check cases below show a count of two.
        rows_[4].constraint_base = 4;
        rows_[4].constraint_kind = 1;
        rows_[4].constraint_count = 1;
        rows_[4].constraint_values[0] = 1;
        rows_[4].constraint_values[1] = 8;
        // The group-refused set case sends mask 0x1, which shares no bit with 0x2000000, and is
        // answered as no such name.
        rows_[4].group_mask = 0x2000000;
        // With base 3 the single pair bounds the octet string's length to 5..5, so the set test
        // accepts length 5 and refuses 4.
        rows_[5].constraint_base = 3;
        rows_[5].constraint_kind = 1;
        rows_[5].constraint_count = 1;
        rows_[5].constraint_values[0] = 5;
        rows_[5].constraint_values[1] = 5;
        // Zeroing leaves next and previous null, so the toy node is the whole list and get-next
        // past kSplit finds nothing.
        std::memset(&node_, 0, sizeof node_);
        std::copy(kToy.begin(), kToy.end(), node_.prefix);
        node_.prefix_length = static_cast<uint8_t>(kToy.size());
        std::copy(kScalar.begin(), kScalar.end(), node_.first);
        node_.first_length = static_cast<uint8_t>(kScalar.size());
        std::copy(kLast.begin(), kLast.end(), node_.last);
        node_.last_length = static_cast<uint8_t>(kLast.size());
        node_.rows = rows_.data();
        node_.row_count = static_cast<uint16_t>(rows_.size());
        // Restored in TearDown so that later tests see the generated list again.
        saved_ = g_MibSubtreeList;
        g_MibSubtreeList = &node_;
        g_SnmpGroupMask = 0xFFFFFFFF;
        g_SnmpSetCommit = 1;
        g_writes = 0;
    }
    void TearDown() override {
        g_MibSubtreeList = saved_;
        g_SnmpSetCommit = 1;
    }

    // Outcome of one getStatPtr call. name is the varbind name cut to the length written back,
    // which get-next moves to the answered instance.
    struct Result {
        uintptr_t* answer;
        int status;
        uint8_t access;
        Oid name;
    };
    // Uses only varbind 0. syntax becomes the type given to getStatPtr, kSnmpNull for gets and
    // get-nexts; status starts at -1 so a call that never sets it stands out.
    Result Ask(const Oid& name, int mode, uint16_t syntax = kSnmpNull) {
        snmp_object& v = pdu_->varbinds[0];
        std::copy(name.begin(), name.end(), v.name);
        v.name_length = static_cast<uint32_t>(name.size());
        uint32_t length = v.name_length;
        uint8_t type = static_cast<uint8_t>(syntax);
        uint32_t value_length = 0;
        uint8_t access = 0;
        int status = -1;
        uintptr_t* answer =
            getStatPtr(&v, &length, &type, &value_length, &access, mode, pdu_.get(), 0, &status);
        return {answer, status, access, Oid(v.name, v.name + length)};
    }

    std::vector<MibVariable> rows_;
    MibSubtree node_;
    MibSubtree* saved_ = nullptr;
    std::unique_ptr<snmp_pdu> pdu_ = snmp_test::NewPdu();
};

// Starts at kToy, which sorts before every row, and follows get-next to the end. Expected: 1
// scalar, then 300 + 3 column instances, then 2 × 3 pair instances with the second index varying
// fastest, then 3 scalars, 313 names in all. The guard of 1000 stops a walk that never ends.
TEST_F(ToyMib, WalkVisitsEveryInstanceOnceAndEnds) {
    std::vector<Oid> expected = {kScalar};
    for (uint32_t i = 1; i <= 300; ++i)
        expected.push_back(Concat(kToy, {2, 1, 1, i}));
    for (uint32_t i = 1; i <= 3; ++i)
        expected.push_back(Concat(kToy, {2, 1, 2, i}));
    for (uint32_t a = 1; a <= 2; ++a)
        for (uint32_t b = 1; b <= 3; ++b)
            expected.push_back(Concat(kToy, {3, 1, 1, a, b}));
    expected.insert(expected.end(), {kRanged, kFixed, kSplit});

    std::vector<Oid> seen;
    Oid name = kToy;
    for (int guard = 0; guard < 1000; ++guard) {
        Result r = Ask(name, kMibGetNext);
        // At the end of the MIB there is no answer, the status is kMibNoObject, and the name stays
        // at the last answered one, kSplit.
        if (r.answer == nullptr) {
            EXPECT_EQ(r.status, kMibNoObject);
            EXPECT_EQ(r.name, name) << "the name stays at the end of the MIB";
            break;
        }
        // Every answer comes from the handler of the row the name lies in.
        const uint32_t key = static_cast<uint32_t>(*r.answer) >> 24;
        // Under kToy.2, element 9 names the column. So instances 1..300, including 255 and 256,
        // must come from key 4 and not from the next column's handler.
        if (r.name.size() > 10 && r.name[7] == 2) {
            EXPECT_EQ(key, r.name[9] == 1 ? 4u : 8u);
        }
        seen.push_back(r.name);
        name = r.name;
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(ToyMib, GetRefusesInstancesOutsideTheColumn) {
    struct Case {
        Oid name;
        bool found;
    } cases[] = {
        {Concat(kToy, {2, 1, 1, 1}), true},     {Concat(kToy, {2, 1, 1, 256}), true},
        {Concat(kToy, {2, 1, 1, 300}), true},   {Concat(kToy, {2, 1, 1, 0}), false},
        {Concat(kToy, {2, 1, 1, 301}), false},  {Concat(kToy, {2, 1, 1, 0xFFFFFFFF}), false},
        {Concat(kToy, {2, 1, 1, 5, 1}), false}, {Concat(kToy, {2, 1, 1}), false},
        {Concat(kToy, {2, 1, 2, 4}), false},    {Concat(kToy, {3, 1, 1, 2, 3}), true},
        {Concat(kToy, {3, 1, 1, 0, 1}), false}, {Concat(kToy, {3, 1, 1, 1, 0}), false},
        {Concat(kToy, {3, 1, 1, 3, 1}), false}, {Concat(kToy, {1}), false},
        {Concat(kToy, {9, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        Result r = Ask(c.name, kMibGet);
        EXPECT_EQ(r.answer != nullptr, c.found);
        if (c.found) {
            // The low 24 bits carry the instance. Pair rows answer their first index, the second
            // element from the end.
            EXPECT_EQ(static_cast<uint32_t>(*r.answer) & 0xFFFFFF,
                      c.name[c.name.size() - (c.name[7] == 3 ? 2 : 1)]);
        } else {
            // Refusals may report different statuses, so only the absence of kMibFound is checked.
            EXPECT_NE(r.status, kMibFound);
        }
    }
}

// 7.9 sorts after instance 7 but before 8, so get-next lands on 8. In the pair row the second
// index wraps, 1.3 to 2.1, and 2.3 leaves the table for kRanged. {1,3,6} sorts before the toy
// subtree and reaches its first object.
TEST_F(ToyMib, GetNextFromPastAColumnsLastInstanceGoesToTheNextColumn) {
    EXPECT_EQ(Ask(Concat(kToy, {2, 1, 1, 300}), kMibGetNext).name, Concat(kToy, {2, 1, 2, 1}));
    EXPECT_EQ(Ask(Concat(kToy, {2, 1, 1, 0xFFFFFFFF}), kMibGetNext).name,
              Concat(kToy, {2, 1, 2, 1}));
    EXPECT_EQ(Ask(Concat(kToy, {2, 1, 1, 7, 9}), kMibGetNext).name, Concat(kToy, {2, 1, 1, 8}));
    EXPECT_EQ(Ask(Concat(kToy, {3, 1, 1, 1, 3}), kMibGetNext).name, Concat(kToy, {3, 1, 1, 2, 1}));
    EXPECT_EQ(Ask(Concat(kToy, {3, 1, 1, 2, 3}), kMibGetNext).name, kRanged);
    EXPECT_EQ(Ask({1, 3, 6}, kMibGetNext).name, kScalar) << "before the first subtree";
}

// Each case stages the value through g_SnmpSetInt and g_SnmpSetLength and the requester's mask
// through g_SnmpGroupMask. It then checks the status, the reported access and the handler writes.
TEST_F(ToyMib, SetChecksTypeConstraintAndGroups) {
    struct Case {
        const char* what;
        Oid name;
        uint16_t syntax;
        uint32_t integer;
        uint32_t length;
        uint32_t group;
        int status;
        uint8_t access;
    } cases[] = {
        {"in range", kRanged, kSnmpInteger, 8, 4, 0x2000000, kMibFound, kMibReadWrite},
        {"above range", kRanged, kSnmpInteger, 9, 4, 0x2000000, kMibBadValue, kMibReadWrite},
        {"wrong type", kRanged, kSnmpOctetString, 1, 1, 0x2000000, kMibBadValue, kMibReadWrite},
        {"group refused", kRanged, kSnmpInteger, 2, 4, 0x1, kMibNoSuchName, 0},
        {"length 5", kFixed, kSnmpOctetString, 0, 5, 0x1, kMibFound, kMibReadWrite},
        {"length 4", kFixed, kSnmpOctetString, 0, 4, 0x1, kMibBadValue, kMibReadWrite},
        {"read-only", kScalar, kSnmpInteger, 1, 4, 0x1, kMibFound, kMibReadOnly},
        {"write-enabled off", kSplit, kSnmpInteger, 1, 4, 0x1, kMibFound, kMibReadOnly},
    };
    // The group-refused case must leave the access-denied line in the captured debug output.
    snmp_test::DebugCapture debug;
    g_SnmpSetCommit = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SnmpSetInt = c.integer;
        g_SnmpSetLength = c.length;
        g_SnmpGroupMask = c.group;
        const int writes = g_writes;
        Result r = Ask(c.name, kMibSet, c.syntax);
        EXPECT_EQ(r.status, c.status);
        if (c.status == kMibNoSuchName) {
            EXPECT_EQ(r.answer, nullptr) << "the handler is not called";
        } else {
            EXPECT_EQ(r.access, c.access);
        }
        // Bad-value cases still reach the handler as committed sets and count one write. A group
        // refusal never reaches it, and read-only rows add nothing, including kSplit while its
        // write_enable is off.
        const bool handed_as_set = c.status != kMibNoSuchName && c.access == kMibReadWrite;
        EXPECT_EQ(g_writes - writes, handed_as_set ? 1 : 0);
    }
    EXPECT_NE(debug.text().find("access denied, panynj\n"), std::string::npos);
}

// With write_enable set, kSplit reports read-write. It accepts an octet-string syntax on an
// integer row with value 123456, so neither type nor constraint is checked.
TEST_F(ToyMib, WriteEnableSwitchOpensAccessThreeRows) {
    g_SnmpSetInt = 123456;  // no checks while write-enabled
    g_SnmpSetLength = 4;
    node_.rows = rows_.data();
    for (MibVariable& row : rows_) {
        if (row.access == kMibWriteEnabled)
            row.write_enable = 1;  // what the switch does
    }
    Result r = Ask(kSplit, kMibSet, kSnmpOctetString);
    EXPECT_EQ(r.status, kMibFound);
    EXPECT_EQ(r.access, kMibReadWrite);
    EXPECT_EQ(g_writes, 1);
}

// MibSetWriteEnable(2) sets write_enable on every access-three row, 1 clears it, and 7 changes
// nothing. The flags are read through the g_MibSubtrees array rather than the linked list, and the
// test ends with them cleared.
TEST(MibWriteEnable, MessageStoreSplitSwitchesEveryAccessThreeRow) {
    MibInit(nullptr);
    auto flags = [] {
        std::vector<int> out;
        for (uint32_t i = 0; i < g_MibSubtreeCount; ++i)
            for (uint16_t r = 0; r < g_MibSubtrees[i].row_count; ++r)
                if (g_MibSubtrees[i].rows[r].access == kMibWriteEnabled)
                    out.push_back(g_MibSubtrees[i].rows[r].write_enable);
        return out;
    };
    ASSERT_FALSE(flags().empty());
    MibSetWriteEnable(2);
    EXPECT_EQ(flags(), std::vector<int>(flags().size(), 1));
    MibSetWriteEnable(7);
    EXPECT_EQ(flags(), std::vector<int>(flags().size(), 1)) << "other values leave the flags";
    MibSetWriteEnable(1);
    EXPECT_EQ(flags(), std::vector<int>(flags().size(), 0));
}

// Base 4 with kind 1 checks unsigned ranges, one pair per count: {1,2,10,12} with count 2 accepts
// 11 from the second pair. Base 2 compares signed, so -5 lies in -90..90, while base 4 sees -5 as
// 4294967291 and refuses it. Kind 2 accepts only listed values, and base 3 refuses any integer.
TEST(MibConstraints, IntegerChecks) {
    MibVariable row{};
    struct Case {
        uint8_t base, kind, count;
        std::vector<uint32_t> values;
        uint32_t value;
        int accepted;
    } cases[] = {
        {4, 1, 1, {1, 8}, 8, 1},
        {4, 1, 1, {1, 8}, 0, 0},
        {4, 1, 2, {1, 2, 10, 12}, 11, 1},
        {2, 1, 1, {static_cast<uint32_t>(-90), 90}, static_cast<uint32_t>(-5), 1},
        {4, 1, 1, {static_cast<uint32_t>(-90), 90}, static_cast<uint32_t>(-5), 0},  // unsigned
        {4, 1, 1, {0, 90}, static_cast<uint32_t>(-5), 0},
        {4, 2, 3, {1, 2, 3}, 3, 1},
        {4, 2, 3, {1, 2, 3}, 4, 0},
        {3, 1, 1, {0, 255}, 1, 0},
    };
    for (const Case& c : cases) {
        row.constraint_base = c.base;
        row.constraint_kind = c.kind;
        row.constraint_count = c.count;
        std::copy(c.values.begin(), c.values.end(), row.constraint_values);
        EXPECT_EQ(CheckIntConstraint(c.value, &row), c.accepted) << c.value;
    }
    // The set syntax must match the row type. The read-only IP address type is refused, as are
    // Null and Counter64 against Counter.
    EXPECT_TRUE(CheckSetType(kSnmpIpAddress, kMibTypeIpAddress));
    EXPECT_FALSE(CheckSetType(kSnmpIpAddress, kMibTypeIpAddressRo));
    EXPECT_FALSE(CheckSetType(kSnmpNull, kMibTypeInteger));
    EXPECT_FALSE(CheckSetType(kSnmpCounter64, kMibTypeCounter));
}

// Edge cases of the real table: scalar prefixes, missing instances, the end of the MIB.
TEST(MibWalk, RealTableEdges) {
    MibInit(nullptr);
    auto pdu = snmp_test::NewPdu();
    // Same steps as ToyMib::Ask, but run on the generated table; returns the name and leaves the
    // status in *status.
    auto ask = [&](const Oid& name, int mode, int* status) {
        snmp_object& v = pdu->varbinds[0];
        std::copy(name.begin(), name.end(), v.name);
        v.name_length = static_cast<uint32_t>(name.size());
        uint32_t length = v.name_length, value_length = 0;
        uint8_t type = 0, access = 0;
        getStatPtr(&v, &length, &type, &value_length, &access, mode, pdu.get(), 0, status);
        return Oid(v.name, v.name + length);
    };
    int status = -1;
    // Get-next of a bare subtree prefix answers its first object, sysDescr.0. Get-next of a scalar
    // without an instance answers its .0.
    EXPECT_EQ(ask({1, 3, 6, 1, 2, 1}, kMibGetNext, &status), Oid({1, 3, 6, 1, 2, 1, 1, 1, 0}));
    EXPECT_EQ(status, kMibFound);
    EXPECT_EQ(ask({1, 3, 6, 1, 2, 1, 1, 2}, kMibGetNext, &status),
              Oid({1, 3, 6, 1, 2, 1, 1, 2, 0}));
    // The refusals are told apart. A missing instance is not found, an extra element after .0 is
    // kMibNoSuchName, and an unknown object is kMibNoObject.
    ask({1, 3, 6, 1, 2, 1, 1, 1}, kMibGet, &status);
    EXPECT_NE(status, kMibFound) << "sysDescr without its instance";
    ask({1, 3, 6, 1, 2, 1, 1, 1, 0, 0}, kMibGet, &status);
    EXPECT_EQ(status, kMibNoSuchName);
    ask({1, 3, 6, 1, 2, 1, 99, 0}, kMibGet, &status);
    EXPECT_EQ(status, kMibNoObject);
    // A name past the last row of the last subtree: get-next leaves it unchanged and reports
    // kMibNoObject.
    const Oid past_global = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 7, 3, 1, 7, 3, 112};
    EXPECT_EQ(ask(past_global, kMibGetNext, &status), past_global);
    EXPECT_EQ(status, kMibNoObject);
}

// Every column of every subtree whose first instance a get answers is stepped into by a walk:
// a get-next of the column itself answers an instance of it, on a first start's objects.
TEST(MibWalk, EveryColumnWithAnInstanceIsWalkedInto) {
    // Loads first-start and volatile defaults for every object with notifications and validation
    // off. Validation is turned back on before the MIB reads them.
    g_DataBase.SetNotificationEnabled(false);
    g_DataBase.SetValidationEnabled(false);
    dms_factory_defaults(g_DataBase, kDefaultsFirstStart);
    mib2_factory_defaults(g_DataBase, kDefaultsFirstStart);
    private_factory_defaults(g_DataBase, kDefaultsFirstStart);
    global_factory_defaults(g_DataBase, kDefaultsFirstStart);
    dms_volatile_defaults(g_DataBase);
    mib2_volatile_defaults(g_DataBase);
    private_volatile_defaults(g_DataBase);
    global_volatile_defaults(g_DataBase);
    g_DataBase.Set(dbo::dmsPixelFailureTestRows, 1, 0);  // a walk enters the pixel-test rows
    g_DataBase.SetValidationEnabled(true);
    mib_test::MibClient mib;
    std::string skipped;
    uint32_t columns = 0;
    for (const MibSubtree* node = g_MibSubtreeList; node != nullptr; node = node->next) {
        for (uint16_t r = 0; r < node->row_count; ++r) {
            const MibVariable& row = node->rows[r];
            // Column rows end in 255, and the name without that element is the column.
            if (row.name[row.name_length - 1] != 255) {
                continue;  // a scalar
            }
            const std::string column = mib_test::NameText(row.name, row.name_length - 1u);
            std::string first;
            // Tries instance 1 with one, two and three indexes; the first get that succeeds shows
            // the column has an instance.
            for (const char* index : {".1", ".1.1", ".1.1.1"}) {
                if (mib.Get(column + index).error == 0) {
                    first = column + index;
                    break;
                }
            }
            if (first.empty()) {
                continue;  // no instance 1 on a first start
            }
            ++columns;
            // Get-next of the bare column must land inside it. Failures are gathered so that one
            // message lists every column that was skipped.
            const std::string walked = mib.GetNext(column).name;
            if (walked.rfind(column + ".", 0) != 0) {
                skipped += " " + std::string(node->label) + ":" + row.label + " (" + first +
                           ", walk answers " + walked + ")";
            }
        }
    }
    EXPECT_EQ(skipped, "");
    EXPECT_GT(columns, 100u);

    // Whole tables in order: the line lengths under their scalars, the three-index cube.
    auto walk = [&mib](const std::string& prefix) {
        std::vector<std::string> names;
        for (std::string name = prefix;;) {
            const mib_test::Result r = mib.GetNext(name);
            if (r.error != 0 || r.name.rfind(prefix + ".", 0) != 0 || names.size() > 2000) {
                return names;
            }
            names.push_back(name = r.name);
        }
    };
    // Three scalars, then two columns of nine lines each: 3 + 2 × 9 = 21 names.
    const std::string lines = "1.3.6.1.4.1.1206.3.47.2.32";
    std::vector<std::string> expected = {lines + ".1.0", lines + ".2.0", lines + ".3.0"};
    for (const char* column : {".4.1.1.", ".4.1.2."}) {
        for (int line = 1; line <= 9; ++line) {
            expected.push_back(lines + column + std::to_string(line));
        }
    }
    EXPECT_EQ(walk(lines), expected);
    // Six columns of 150 instances each, with three indexes and the last varying fastest. The
    // third index runs 1..5, the second 1..5 and the first 1..6, so 6 × 5 × 5 = 150. cube[25] is
    // the first name with first index 2, and cube[150] starts the second column.
    const std::vector<std::string> cube = walk("1.3.6.1.4.1.1206.3.16.1.2.8");
    ASSERT_EQ(cube.size(), 6u * 150u);
    EXPECT_EQ(cube[0], "1.3.6.1.4.1.1206.3.16.1.2.8.1.1.1.1.1");
    EXPECT_EQ(cube[5], "1.3.6.1.4.1.1206.3.16.1.2.8.1.1.1.2.1");
    EXPECT_EQ(cube[25], "1.3.6.1.4.1.1206.3.16.1.2.8.1.1.2.1.1");
    EXPECT_EQ(cube[149], "1.3.6.1.4.1.1206.3.16.1.2.8.1.1.6.5.5");
    EXPECT_EQ(cube[150], "1.3.6.1.4.1.1206.3.16.1.2.8.1.2.1.1.1");
}

}  // namespace

}  // namespace
}  // namespace mib_engine_test
