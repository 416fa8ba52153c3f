// Multi-varbind sets near the end of a nearly full journal on the monitor's flash, with the power
// cut by the flash's fault plans: after the next start every object reads its last acknowledged
// value, the set under way at the cut reads whole or not at all, and nothing of a refused set
// comes back.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/journal/flash_database.h"
#include "database/journal/monitor_journal_services.h"
#include "ntcip/tests/agent_harness.h"
#include "platform/monitor/mon.h"
#include "platform/monitor/tests/temp_board.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace snmp_set_power_cut_test {
namespace {

namespace {

using namespace snmp_test;
using Oid = std::vector<uint32_t>;

const Oid kSysContact = {1, 3, 6, 1, 2, 1, 1, 4, 0};
const Oid kSysName = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const Oid kLegibility = {1, 3, 6, 1, 4, 1, 1206, 3, 47, 2, 14, 0};

// The monitor's flash without the kernel's locks: the agent's thread is the only writer.
class FlashServices : public MonitorJournalServices {
public:
    bool CreateLocks() override { return true; }
    bool Take(Lock) override { return true; }
    void Give(Lock) override {}
    unsigned SetPriority(unsigned priority) override { return priority; }
    void Sleep(uint32_t) override {}
};

// The three objects the sets write, as read from the store.
struct Values {
    std::string contact;
    uint32_t legibility = 0;
    std::string name;
    bool operator==(const Values&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Values& v) {
    return out << "{\"" << v.contact << "\", " << v.legibility << ", \"" << v.name << "\"}";
}

Values Read() {
    auto text = [](const DbObject& object) {
        uint32_t length = 0;
        const char* t = g_DataBase.GetText(object, &length);
        return std::string(t, length);
    };
    return {text(dbo::sysContact), g_DataBase.Get(dbo::brenLegibilityRatioThreshold),
            text(dbo::sysName)};
}

// One set of the sequence: its varbinds, and the objects it names with their new values.
struct Set {
    std::vector<Varbind> varbinds;
    std::optional<std::string> contact;
    std::optional<uint32_t> legibility;
    std::optional<std::string> name;

    Values Applied(Values v) const {
        v.contact = contact.value_or(v.contact);
        v.legibility = legibility.value_or(v.legibility);
        v.name = name.value_or(v.name);
        return v;
    }
};

// Three-object sets of growing texts, and now and then one of a single object.
std::vector<Set> Sequence() {
    std::vector<Set> sets;
    for (uint32_t i = 1; i <= 14; ++i) {
        Set s;
        s.legibility = i;
        if (i % 5 == 0) {
            s.varbinds = {IntegerValue(kLegibility, i)};
        } else {
            s.contact = "contact " + std::to_string(i) + std::string(8 * i, 'c');
            s.name = "name " + std::to_string(i) + std::string(3 * i, 'n');
            s.varbinds = {OctetsValue(kSysContact, *s.contact), IntegerValue(kLegibility, i),
                          OctetsValue(kSysName, *s.name)};
        }
        sets.push_back(s);
    }
    return sets;
}

class Board {
public:
    explicit Board(const monitor_test::TempBoard& dir) : dir_(dir) {}
    ~Board() { Off(); }

    // Boots the monitor (under a fault plan, when given) and the journal into g_DataBase.
    int Boot(std::optional<monitor::FaultPlan> plan = std::nullopt) {
        Off();
        monitor::MonitorConfig config = dir_.Config(1u << 20);
        config.runMonrc = false;
        config.faultPlan = plan;
        monitor_ = monitor_test::TempBoard::Boot(config);
        if (monitor_ == nullptr) {
            ADD_FAILURE() << "monitor did not boot";
            return -1;
        }
        // The objects start empty at every boot: what they read afterwards is the replay's.
        g_DataBase.SetText(dbo::sysContact, "", 0, kDbReplayFlags);
        g_DataBase.SetText(dbo::sysName, "", 0, kDbReplayFlags);
        g_DataBase.Set(dbo::brenLegibilityRatioThreshold, 0, kDbReplayFlags);
        FlashJournalGeometry geometry;
        geometry.fileSize = 0x8000;
        geometry.compactAbove = 0x8000;  // no compaction: the journal runs full
        journal_ = std::make_unique<CFlashDatabase>(&g_DataBase, &services_, geometry);
        previous_ = g_DataBase.Journal();
        g_DataBase.SetJournal(journal_.get());
        g_DataBase.SetJournalWriting(true);
        const int loaded = journal_->Load();
        if (loaded == 0) {
            journal_->CommitActiveFile();
        }
        return loaded;
    }
    void Off() {
        if (journal_ != nullptr) {
            g_DataBase.SetJournal(previous_);
        }
        journal_.reset();
        monitor_.reset();
    }
    monitor::Flash& Flash() { return monitor_->GetFlash(); }
    uint32_t Room() const {
        return journal_->Geometry().fileSize - 1 - journal_->WritePosition(journal_->ActiveFile());
    }

private:
    const monitor_test::TempBoard& dir_;
    FlashServices services_;
    std::unique_ptr<monitor::Monitor> monitor_;
    std::unique_ptr<CFlashDatabase> journal_;
    DbJournal* previous_ = nullptr;
};

uint32_t Answer(AgentHarness& agent, const Set& set) {
    std::optional<Bytes> sent = agent.Exchange(Request(1, kAdmin, kSnmpSetRequest, set.varbinds));
    std::optional<Decoded> d = sent ? Decode(*sent) : std::nullopt;
    return d ? d->pdu->request.error_status : 0xFFFFFFFF;
}

// Cuts inside each set's records: every fifth byte, every 13th under the sanitizers (ten times
// slower), and always the first and last bytes.
#if defined(DMS_SANITIZED)
constexpr uint64_t kCutStride = 13;
#else
constexpr uint64_t kCutStride = 5;
#endif

TEST(SetPowerCut, EveryObjectReadsItsLastAcknowledgedValue) {
    monitor_test::TempBoard dir;
    const std::vector<Set> sets = Sequence();
    // A journal with room for a few of the sets: the later ones are refused.
    {
        Board board(dir);
        ASSERT_EQ(board.Boot(), 0);
        for (uint32_t i = 0; board.Room() > 900; ++i) {
            const uint32_t row = i % 16;
            const std::string filler(std::min<uint32_t>(board.Room() - 900, 1200),
                                     static_cast<char>('a' + i % 26));
            g_DataBase.SetText(dbo::eventClassDescription, filler.data(),
                               static_cast<uint32_t>(filler.size()), kDbSkipValidation, row);
        }
    }
    const std::vector<char> base = dir.ReadFile("flash.bin");

    // The run without a cut: how many bytes it programs, and which sets the full journal refuses.
    std::vector<uint64_t> cuts;
    int refused = 0;
    {
        Board board(dir);
        ASSERT_EQ(board.Boot(monitor::FaultPlan{}), 1);
        AgentHarness agent;
        for (const Set& set : sets) {
            const uint64_t before = board.Flash().ProgrammedBytes();
            refused += Answer(agent, set) == kSnmpNoError ? 0 : 1;
            const uint64_t after = board.Flash().ProgrammedBytes();
            for (uint64_t cut = before + 1; cut <= after; cut += kCutStride) {
                cuts.push_back(cut);
            }
            if (after > before) {
                cuts.insert(cuts.end(), {after - 1, after});
            }
        }
    }
    ASSERT_GT(refused, 2) << "the journal runs full";
    ASSERT_LT(refused, static_cast<int>(sets.size()) - 3);

    int underWayRead = 0, underWayLost = 0;
    for (uint64_t cut : cuts) {
        for (bool tear : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cut after byte " << cut << (tear ? " (torn)" : ""));
            dir.WriteFile("flash.bin", base);
            Values acknowledged;
            std::optional<Values> underWay;
            {
                Board board(dir);
                ASSERT_EQ(board.Boot(monitor::FaultPlan{cut, tear, static_cast<uint32_t>(cut)}), 1);
                acknowledged = Read();
                AgentHarness agent;
                for (const Set& set : sets) {
                    const uint32_t status = Answer(agent, set);
                    if (board.Flash().PowerCut()) {
                        // The answer of the set the power went under never left the board.
                        underWay = set.Applied(acknowledged);
                        break;
                    }
                    if (status == kSnmpNoError) {
                        acknowledged = set.Applied(acknowledged);
                    }
                    ASSERT_EQ(Read(), acknowledged) << "a refused set leaves the objects alone";
                }
            }
            Board board(dir);
            ASSERT_EQ(board.Boot(), 1);
            const Values now = Read();
            if (underWay && now == *underWay && now != acknowledged) {
                ++underWayRead;
            } else {
                ASSERT_EQ(now, acknowledged);
                underWayLost += underWay ? 1 : 0;
            }
        }
    }
    EXPECT_GT(underWayRead, 0);
    EXPECT_GT(underWayLost, 0);
}

}  // namespace

}  // namespace
}  // namespace snmp_set_power_cut_test
