// A set's values and the journal: the records of one set are handed to the journal as one
// group, and a set the journal cannot take is refused at the varbind that stopped it, with every
// object as it was before the set.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/testing/recording_journal.h"
#include "ntcip/tests/agent_harness.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace snmp_set_journal_test {
namespace {

using namespace snmp_test;
using Oid = std::vector<uint32_t>;

// sysContact and sysName of the standard MIB-II system group, stored as dbo::sysContact and
// dbo::sysName.
const Oid kSysContact = {1, 3, 6, 1, 2, 1, 1, 4, 0};
const Oid kSysName = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const Oid kLegibility = {1, 3, 6, 1, 4, 1, 1206, 3, 47, 2, 14, 0};               // NV, 0..100
const Oid kClassDescription = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 4, 6, 1, 4, 1};  // no limit
const Oid kDaylightSaving = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 6, 3, 2, 0};          // 1 is refused

class SetJournal : public ::testing::Test {
protected:
    // The store's journal and writing flag are saved before the recording journal replaces them,
    // and TearDown puts them back.
    void SetUp() override {
        previous_ = g_DataBase.Journal();
        writing_ = g_DataBase.JournalWriting();
        g_DataBase.SetJournal(&journal_);
        g_DataBase.SetJournalWriting(true);
        g_DataBase.Set(dbo::maxEventClasses, 16, kDbReplayFlags);
        g_DataBase.Set(dbo::globalDaylightSaving, 3, kDbReplayFlags);
        Seed("contact", "name", 40, "class");
    }
    void TearDown() override {
        g_DataBase.SetJournalWriting(writing_);
        g_DataBase.SetJournal(previous_);
    }
    // Writes the four objects with replay flags; each case calls it before clearing the journal,
    // so the journal's groups hold only the set's records.
    void Seed(const std::string& contact, const std::string& name, uint32_t legibility,
              const std::string& description) {
        auto text = [](const DbObject& object, const std::string& value) {
            g_DataBase.SetText(object, value.data(), static_cast<uint32_t>(value.size()),
                               kDbReplayFlags);
        };
        text(dbo::sysContact, contact);
        text(dbo::sysName, name);
        g_DataBase.Set(dbo::brenLegibilityRatioThreshold, legibility, kDbReplayFlags);
        text(dbo::eventClassDescription, description);
    }
    // The four objects, as read from the store.
    std::vector<std::string> Objects() {
        auto text = [](const DbObject& object) {
            uint32_t length = 0;
            const char* t = g_DataBase.GetText(object, &length);
            return std::string(t, length);
        };
        // Same order as the cases' before and after lists: contact, name, legibility in decimal,
        // description.
        return {text(dbo::sysContact), text(dbo::sysName),
                std::to_string(g_DataBase.Get(dbo::brenLegibilityRatioThreshold)),
                text(dbo::eventClassDescription)};
    }
    // A version 1 (v2c) set under the admin community; with no answer, or one that cannot be
    // decoded, it returns an empty Decoded.
    Decoded Set(const std::vector<Varbind>& varbinds) {
        std::optional<Bytes> sent = agent_.Exchange(Request(1, kAdmin, kSnmpSetRequest, varbinds));
        EXPECT_TRUE(sent.has_value());
        std::optional<Decoded> d = sent ? Decode(*sent) : std::nullopt;
        return d ? std::move(*d) : Decoded{};
    }

    RecordingJournal journal_;
    DbJournal* previous_ = nullptr;
    bool writing_ = false;
    AgentHarness agent_;
};

TEST_F(SetJournal, ASetIsJournalledWholeOrRefusedWithTheObjectsAsTheyWere) {
    // One octet over the 1600 that the longest-value case shows the journal takes.
    const std::string tooLong(1601, 'L');
    const std::vector<std::string> before = {"contact", "name", "40", "class"};
    struct Case {
        const char* what;
        bool journalRefuses;
        std::vector<Varbind> varbinds;
        uint32_t status;
        uint32_t index;
        std::vector<std::string> after;
        std::vector<size_t> groups;
    };
    // The error index is the 1-based varbind that stopped the set, 0 when none. A refused journal
    // is charged to varbind 1 although three were named, and only the commit-pass refusal keeps
    // the varbind before it, as one group of one record.
    const Case cases[] = {
        {"three objects journalled as one group",
         false,
         {OctetsValue(kSysContact, "c2"), IntegerValue(kLegibility, 55),
          OctetsValue(kSysName, "n2")},
         kSnmpNoError,
         0,
         {"c2", "n2", "55", "class"},
         {3}},
        {"the journal refuses the group",
         true,
         {OctetsValue(kSysContact, "c2"), IntegerValue(kLegibility, 55),
          OctetsValue(kSysName, "n2")},
         kSnmpGenErr,
         1,
         before,
         {}},
        {"a value too long for the journal in the middle",
         false,
         {OctetsValue(kSysContact, "c2"), OctetsValue(kClassDescription, tooLong),
          OctetsValue(kSysName, "n2")},
         kSnmpBadValue,
         2,
         before,
         {}},
        {"a value too long for the journal alone",
         false,
         {OctetsValue(kClassDescription, tooLong)},
         kSnmpBadValue,
         1,
         before,
         {}},
        {"the longest value the journal takes",
         false,
         {OctetsValue(kClassDescription, std::string(1600, 'M'))},
         kSnmpNoError,
         0,
         {"contact", "name", "40", std::string(1600, 'M')},
         {1}},
        // The handler sees a value longer than a set takes cut short: the answer is tooBig.
        {"a value longer than a set takes",
         false,
         {OctetsValue(kSysContact, "c2"), OctetsValue(kClassDescription, std::string(2001, 'T'))},
         kSnmpTooBig,
         2,
         before,
         {}},
        // A refusal of the commit pass keeps what came before it, in RAM and in the journal.
        {"a refusal of the commit pass",
         false,
         {OctetsValue(kSysContact, "c2"), IntegerValue(kDaylightSaving, 1)},
         kSnmpGenErr,
         2,
         {"c2", "name", "40", "class"},
         {1}},
    };
    // Each case reseeds the objects and clears the journal, and failing is switched off right
    // after the set, so only the set meets a failing journal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seed("contact", "name", 40, "class");
        journal_.Clear();
        journal_.SetFailing(c.journalRefuses);
        const Decoded answer = Set(c.varbinds);
        journal_.SetFailing(false);
        EXPECT_EQ(answer.pdu->request.error_status, c.status);
        EXPECT_EQ(answer.pdu->request.error_index, c.index);
        EXPECT_EQ(Objects(), c.after);
        EXPECT_EQ(journal_.Groups(), c.groups);
    }
}

// The refusal is counted with the other refusals of its kind.
TEST_F(SetJournal, RefusedSetsAreCounted) {
    // Read before any set, so the checks show one genErr from the refused journal and one badValue
    // from the 1601-octet value.
    const uint32_t genErrs = g_DataBase.Get(dbo::snmpInGenErrs);
    const uint32_t badValues = g_DataBase.Get(dbo::snmpInBadValues);
    journal_.SetFailing(true);
    Set({OctetsValue(kSysContact, "c2")});
    journal_.SetFailing(false);
    Set({OctetsValue(kClassDescription, std::string(1601, 'L'))});
    // Read after the first two sets, so the growth checked below comes from the 2500-octet set
    // alone.
    const uint32_t tooBigs = g_DataBase.Get(dbo::snmpInTooBigs);
    EXPECT_EQ(
        Set({OctetsValue(kClassDescription, std::string(2500, 'T'))}).pdu->request.error_status,
        kSnmpTooBig);
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInGenErrs), genErrs + 1);
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInBadValues), badValues + 1);
    EXPECT_GT(g_DataBase.Get(dbo::snmpInTooBigs), tooBigs);
}

}  // namespace
}  // namespace snmp_set_journal_test
