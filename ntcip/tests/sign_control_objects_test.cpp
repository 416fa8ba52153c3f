// Sign control: the activation code (last served on read, request on write, its answer kept
// across the activation), the control-mode rule, memory management on every access, the reset
// request, plain mappings and the action table's limits.

#include "ntcip/sign_control_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "mib_test_client.h"
#include "ntcip/agent_sign.h"
#include "ntcip/tests/agent_harness.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace sign_control_objects_test {
namespace {

namespace {

// Same DMS prefix as the other suites, with control scalars under .6. kActionCode ends in "." so a
// row index can be appended.
const std::string kDms = "1.3.6.1.4.1.1206.4.2.3";
const std::string kControlMode = kDms + ".6.1.0";
const std::string kSwReset = kDms + ".6.2.0";
const std::string kActivate = kDms + ".6.3.0";
const std::string kTableSource = kDms + ".6.5.0";
const std::string kPowerLossTime = kDms + ".6.10.0";
const std::string kResetMessage = kDms + ".6.11.0";
const std::string kMemoryMgmt = kDms + ".6.16.0";
const std::string kActionCode = kDms + ".8.2.1.2.";
// kServed is stored as the last served code and kRequested is what a client writes. Both are 12
// octets, the only length the activation object accepts. They are built with explicit lengths so
// the embedded zero octets are kept.
const std::string kServed = std::string("\xFF\xFF\x03\x03\x00\x01\x12\x34\x7F\x00\x00\x01", 12);
const std::string kRequested = std::string("\x00\x0A\x80\x03\x00\x02\x56\x78\x7F\x00\x00\x01", 12);

// Returns a text object's stored octets with their stored length. Row 0 is used for scalars; table
// rows are zero-based in the store.
std::string Stored(const DbObject& object, uint32_t row = 0) {
    uint32_t length = 0;
    const char* text = g_DataBase.GetText(object, &length, row);
    return std::string(text, length);
}

// Counts every ClearMemory call so a test can see how many accesses ran the memory step. SetUp
// resets it to 0.
int g_clears = 0;
// Memory clear as the display does it: act on the stored request, then store normal.
void ClearMemory() {
    ++g_clears;
    // Only a stored 3 acts: it empties message row 0 and stores 2. A later call with 2 stored just
    // bumps the counter.
    if (g_DataBase.Get(dbo::dmsMemoryMgmt) == 3) {
        g_DataBase.SetText(dbo::dmsMessageMultiString, "", 0, kDbReplayFlags, 0);
        g_DataBase.Set(dbo::dmsMemoryMgmt, 2, kDbReplayFlags);
    }
}

// A sign whose services are the test's functions (null: nothing, nothing refused).
struct FakeSign final : SignServices {
    // Both hooks start null. With no activate function, ActivateRequestedMessage returns false,
    // and an activate that returns 0 also yields false.
    int (*activate)() = nullptr;
    void (*clear)() = nullptr;
    bool ActivateRequestedMessage() override { return activate != nullptr && activate() != 0; }
    void ProcessMessageTable() override {}
    void ProcessGraphicTable() override {}
    // Calls the test's clear function when one is set. SetUp points it at ClearMemory.
    void ClearMemory() override {
        if (clear != nullptr) {
            clear();
        }
    }
};

// SetUp installs the fake sign and stores kServed as last served, an empty request, control mode
// 4, memory management 2 and reset 0. TearDown removes the sign again.
class SignControlObjects : public ::testing::Test {
protected:
    void SetUp() override {
        g_clears = 0;
        sign_.clear = &ClearMemory;
        AgentSetSign(&sign_);
        g_DataBase.SetText(dbo::storedActivateMessage, kServed.data(), 12, kDbReplayFlags);
        g_DataBase.SetText(dbo::dmsActivateMessage, "", 0, kDbReplayFlags);
        g_DataBase.Set(dbo::dmsControlMode, 4, kDbReplayFlags);
        g_DataBase.Set(dbo::dmsMemoryMgmt, 2, kDbReplayFlags);
        g_DataBase.Set(dbo::dmsSWReset, 0, kDbReplayFlags);
    }
    void TearDown() override { AgentSetSign(nullptr); }
    FakeSign sign_;
    mib_test::MibClient mib;
};

// A set answers and stores kRequested. A read still returns kServed, because reads come from
// storedActivateMessage, not dmsActivateMessage.
TEST_F(SignControlObjects, ActivationCodeReadsTheServedCodeAndStoresTheRequest) {
    EXPECT_EQ(mib.Get(kActivate).text, kServed);
    EXPECT_EQ(mib.SetText(kActivate, kRequested).text, kRequested) << "what it stored";
    EXPECT_EQ(Stored(dbo::dmsActivateMessage), kRequested);
    EXPECT_EQ(mib.Get(kActivate).text, kServed) << "a read is the last served code";
    // Codes of 11, 13 and 0 octets are each refused with badValue, and the request stored earlier
    // stays in place.
    for (size_t length : {11u, 13u, 0u}) {
        EXPECT_EQ(mib.SetText(kActivate, std::string(length, '\x01')).error,
                  uint32_t{kSnmpBadValue})
            << length;
    }
    EXPECT_EQ(Stored(dbo::dmsActivateMessage), kRequested);
}

// Each case stores a mode, writes one and checks both the error and the mode left behind. Only
// stored 2 written as 5 succeeds. From 4 or 5 even 5 is refused, and 7 lies outside the
// enumeration.
TEST_F(SignControlObjects, ControlModeTakesOnlyCentralOverrideFromLocal) {
    const struct {
        uint32_t stored, written, error, after;
    } cases[] = {
        {2, 5, 0, 5},
        {2, 4, kSnmpBadValue, 2},
        {4, 4, kSnmpBadValue, 4},
        {4, 5, kSnmpBadValue, 4},
        {5, 5, kSnmpBadValue, 5},
        {2, 7, kSnmpBadValue, 2},  // the row's enumeration
    };
    for (const auto& c : cases) {
        g_DataBase.Set(dbo::dmsControlMode, c.stored, kDbReplayFlags);
        EXPECT_EQ(mib.SetInt(kControlMode, c.written).error, c.error)
            << c.stored << "->" << c.written;
        EXPECT_EQ(g_DataBase.Get(dbo::dmsControlMode), c.after);
    }
}

TEST_F(SignControlObjects, MemoryManagementRunsOnEveryAccess) {
    g_DataBase.SetText(dbo::dmsMessageMultiString, "OLD", 3, kDbReplayFlags, 0);
    g_DataBase.Set(dbo::dmsMemoryMgmt, 3, kDbReplayFlags);
    EXPECT_EQ(mib.Get(kMemoryMgmt).word, 3u) << "answered before the step";
    // The get itself ran the memory step. The stored 3 cleared message row 0 and then stored 2, so
    // the next read answers 2.
    EXPECT_EQ(Stored(dbo::dmsMessageMultiString), "");
    EXPECT_EQ(mib.Get(kMemoryMgmt).word, 2u);
    // A GetNext from .6.15.0 lands on memory management and runs the step too. That makes three
    // calls for three accesses.
    EXPECT_EQ(mib.GetNext(kDms + ".6.15.0").word, 2u);
    EXPECT_EQ(g_clears, 3);
    // Both passes of a set run it; the commit stores first.
    g_DataBase.SetText(dbo::dmsMessageMultiString, "OLD", 3, kDbReplayFlags, 0);
    // The set calls ClearMemory once in each pass, taking the count from 3 to 5. The commit stores
    // 3 before its call, so the clear empties the message and leaves 2.
    EXPECT_EQ(mib.SetInt(kMemoryMgmt, 3).word, 3u);
    EXPECT_EQ(g_clears, 5);
    EXPECT_EQ(Stored(dbo::dmsMessageMultiString), "");
    EXPECT_EQ(g_DataBase.Get(dbo::dmsMemoryMgmt), 2u);
    // 5 is not an accepted value and is refused with badValue.
    EXPECT_EQ(mib.SetInt(kMemoryMgmt, 5).error, uint32_t{kSnmpBadValue});
}

// Power-loss time and reset message map straight to their store objects. A 4-octet reset code is
// refused while the 5-octet one stays stored. Table source is read-only, and software reset takes
// 1 but refuses 2.
TEST_F(SignControlObjects, PlainObjectsMapAndReadOnlyOnesRefuse) {
    EXPECT_EQ(mib.SetInt(kPowerLossTime, 300).word, 300u);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsShortPowerLossTime), 300u);
    const std::string code("\x03\x00\x05\xAB\xCD", 5);
    EXPECT_EQ(mib.SetText(kResetMessage, code).text, code);
    EXPECT_EQ(mib.SetText(kResetMessage, "1234").error, uint32_t{kSnmpBadValue});
    EXPECT_EQ(Stored(dbo::dmsResetMessage), code);
    EXPECT_EQ(mib.SetText(kTableSource, code).error, uint32_t{kSnmpNoSuchName});
    EXPECT_EQ(mib.SetInt(kSwReset, 2).error, uint32_t{kSnmpBadValue});
    EXPECT_EQ(mib.SetInt(kSwReset, 1).word, 1u);
    EXPECT_EQ(g_DataBase.Get(dbo::dmsSWReset), 1u);
}

// Rows 0 and 256 do not exist: the code column answers an error and the index column a zero word.
// Rows 1 and 255 answer their own index.
TEST_F(SignControlObjects, ActionTableHoldsRowsOneTo255) {
    const struct {
        uint32_t row;
        bool exists;
    } cases[] = {{0, false}, {1, true}, {255, true}, {256, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(mib.Get(kActionCode + std::to_string(c.row)).error == 0, c.exists) << c.row;
        EXPECT_EQ(mib.Get(kDms + ".8.2.1.1." + std::to_string(c.row)).word, c.exists ? c.row : 0)
            << c.row;
    }
    const std::string code("\x03\x00\x07\x12\x34", 5);
    EXPECT_EQ(mib.SetText(kActionCode + "255", code).text, code);
    // Row 255 in the identifier is row 254 in the store, because store rows are zero-based.
    EXPECT_EQ(Stored(dbo::dmsActionMsgCode, 254), code);
    // A further sub-identifier after the row index is not an instance.
    EXPECT_EQ(mib.Get(kActionCode + "255.1").error, uint32_t{kSnmpNoSuchName});
    g_DataBase.Set(dbo::numActionTableEntries, 255, kDbReplayFlags);
    EXPECT_EQ(mib.Get(kDms + ".8.1.0").word, 255u);
}

// Request processing runs the activation between the handler's answer and its conversion; an
// activation reads many strings, and the answer must still be the code that was stored.
int g_activations = 0;
// Counts its calls, reads the stored code eight times and returns 0. The fake sign turns that 0
// into false.
int ReadManyStringsThenAccept() {
    ++g_activations;
    for (int i = 0; i < 8; ++i) {
        uint32_t length = 0;
        g_DataBase.GetText(dbo::storedActivateMessage, &length);
    }
    return 0;
}

// The set goes through the agent harness rather than the MibClient, so decoding, the handler, the
// activation and encoding all run for one request.
TEST(SignControlAgent, ActivationAnswerOutlivesTheActivation) {
    snmp_test::AgentHarness agent;
    g_DataBase.SetText(dbo::storedActivateMessage, kServed.data(), 12, kDbReplayFlags);
    FakeSign sign;
    sign.activate = &ReadManyStringsThenAccept;
    AgentSetSign(&sign);
    snmp_test::Varbind set;
    // The numeric form of kActivate, the activation code scalar.
    set.name = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 6, 3, 0};
    set.syntax = kSnmpOctetString;
    set.octets = kRequested;
    const std::optional<snmp_test::Bytes> sent =
        agent.Exchange(snmp_test::Request(0, snmp_test::kAdmin, kSnmpSetRequest, {set}));
    // The sign is removed before the asserts, so a failing assert cannot leave it installed for
    // later tests.
    AgentSetSign(nullptr);
    ASSERT_TRUE(sent.has_value());
    const std::optional<snmp_test::Decoded> r = snmp_test::Decode(*sent);
    ASSERT_TRUE(r.has_value());
    // The request must trigger exactly one activation, with no error and the requested code in the
    // answer.
    EXPECT_EQ(g_activations, 1);
    EXPECT_EQ(r->pdu->request.error_status, kSnmpNoError);
    EXPECT_EQ(snmp_test::Text(r->pdu->varbinds[0]), kRequested);
}

}  // namespace

}  // namespace
}  // namespace sign_control_objects_test
