// Write groups: the journalled writes of one thread go to the journal as one group at the commit,
// and a group the journal refuses leaves the objects as they were before it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/tests/lambda_threads.h"
#include "store/db_write_group.h"
#include "store/object_ids.h"
#include "store/tests/db_test_support.h"

namespace write_group_test {
namespace {

using Record = RecordingJournal::Record;

constexpr uint32_t kByte = dbo::dmsSignType.id;      // NV, 1 byte
constexpr uint32_t kWord = dbo::dmsSignWidth.id;     // NV, 2 bytes
constexpr uint32_t kText = dbo::monochromeColor.id;  // NV string
constexpr uint32_t kText2 = dbo::sysContact.id;      // NV string

TEST_F(DbTest, AGroupJournalsEachObjectOnceWithItsValueAtTheCommit) {
    DbWriteGroup group(*db);
    EXPECT_EQ(db->SetInt(kByte, 1, 1, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetInt(kByte, 1, 2, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetString(kText, 4, "xy", 2, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetInt(kWord, 2, 7, DbImage::kNv, kDbNoFlashWrite), kDbOk);
    EXPECT_EQ(db->SetInt(dbo::dmsControlMode.id, 1, 0, DbImage::kVolatile, kDbSkipValidation),
              kDbOk);
    {
        DbWriteGroup inner(*db);  // joins the open group
        EXPECT_EQ(db->SetInt(kWord, 2, 9, DbImage::kNv, 0), kDbOk);
        EXPECT_EQ(inner.Commit().result, DbGroupResult::kWritten);
    }
    EXPECT_TRUE(journal.Records().empty()) << "nothing before the commit";
    EXPECT_EQ(group.Commit().result, DbGroupResult::kWritten);
    EXPECT_EQ(journal.Records(),
              (std::vector<Record>{{kByte, 1, 2, ""}, {kText, 0, 2, "xy"}, {kWord, 2, 9, ""}}));
    EXPECT_EQ(journal.Groups(), std::vector<size_t>{3});
    // Closed: the next writes are journalled one by one again.
    ClearRecords();
    EXPECT_EQ(db->SetInt(kByte, 1, 3, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(journal.Records(), (std::vector<Record>{{kByte, 1, 3, ""}}));
    EXPECT_TRUE(journal.Groups().empty());
}

// A group the journal cannot take is refused whole: every object reads what it read before the
// group (strings and integers, an empty string included), the putting back is announced but not
// journalled, and the write that stopped the group is named by its tag.
TEST_F(DbTest, ARefusedGroupPutsTheObjectsBack) {
    const std::string tooLong(1601, 'L');
    struct Case {
        const char* what;
        bool failing;
        std::string text2;
        DbGroupResult result;
        uint32_t tag;
    };
    const Case cases[] = {
        {"the journal refuses", true, "new", DbGroupResult::kNoRoom, 10},
        {"a string above the longest record", false, tooLong, DbGroupResult::kTooLong, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Poke(kByte, 1, 5, DbImage::kNv);
        Poke(kWord, 2, 500, DbImage::kNv);
        PokeString(kText, "old", DbImage::kNv);
        PokeString(kText2, "", DbImage::kNv);
        ClearRecords();
        journal.SetFailing(c.failing);
        const uint32_t failures = db->JournalFailures();
        DbWriteGroup group(*db);
        group.Tag(10);
        db->SetInt(kByte, 1, 6, DbImage::kNv, kDbNotify);
        db->SetString(kText, 4, "newer", 5, DbImage::kNv, 0);
        group.Tag(11);
        db->SetInt(kWord, 2, 600, DbImage::kNv, 0);
        db->SetInt(kByte, 1, 7, DbImage::kNv, 0);
        group.Tag(12);
        db->SetString(kText2, 4, c.text2.data(), static_cast<uint32_t>(c.text2.size()),
                      DbImage::kNv, 0);
        sink.Clear();
        const DbWriteGroup::Outcome outcome = group.Commit();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.tag, c.tag);
        EXPECT_EQ(outcome.restored, 4u);
        EXPECT_EQ(db->GetInt(kByte, 1, DbImage::kNv), 5u);
        EXPECT_EQ(db->GetInt(kWord, 2, DbImage::kNv), 500u);
        EXPECT_EQ(Read(kText, DbImage::kNv), "old");
        EXPECT_EQ(Read(kText2, DbImage::kNv), "");
        EXPECT_TRUE(journal.Records().empty());
        EXPECT_TRUE(!sink.Letters().empty() || sink.Flags() != 0) << "the restore is announced";
        EXPECT_EQ(db->JournalFailures(), failures + 1);
        journal.SetFailing(false);
    }
}

// The journal refuses the group after another thread wrote one of its objects (between the
// group's last write and the refusal): that object keeps the other thread's value.
class InterruptedJournal : public RecordingJournal {
public:
    std::function<void()> meanwhile;
    DbGroupResult WriteGroup(const DbJournalValue*, size_t, size_t* failed) override {
        meanwhile();
        *failed = 0;
        return DbGroupResult::kNoRoom;
    }
};

TEST_F(DbTest, AnObjectWrittenMeanwhileByAnotherThreadIsNotPutBack) {
    InterruptedJournal refusing;
    refusing.meanwhile = [&] { db->SetInt(kWord, 2, 42, DbImage::kNv, 0); };
    db->SetJournal(&refusing);
    Poke(kByte, 1, 5, DbImage::kNv);
    Poke(kWord, 2, 500, DbImage::kNv);
    DbWriteGroup group(*db);
    db->SetInt(kByte, 1, 6, DbImage::kNv, 0);
    db->SetInt(kWord, 2, 600, DbImage::kNv, 0);
    const DbWriteGroup::Outcome outcome = group.Commit();
    EXPECT_EQ(outcome.result, DbGroupResult::kNoRoom);
    EXPECT_EQ(outcome.restored, 1u);
    EXPECT_EQ(db->GetInt(kByte, 1, DbImage::kNv), 5u);
    EXPECT_EQ(db->GetInt(kWord, 2, DbImage::kNv), 42u);
    EXPECT_EQ(refusing.Records(), (std::vector<Record>{{kWord, 2, 42, ""}}));
    db->SetJournal(&journal);
}

// Firmware threads may share a host thread (fibers): a group is its own firmware thread's. A
// write another thread makes while the group is open is journalled at once, and a refusal of the
// group does not put it back.
TEST_F(DbTest, AnotherThreadsWriteWhileAGroupIsOpenIsNotTheGroups) {
    Poke(kByte, 1, 5, DbImage::kNv);
    Poke(kWord, 2, 500, DbImage::kNv);
    std::vector<Record> journalledAtOnce;
    LambdaThreads tasks;
    auto kernel = std::make_unique<kernel::Kernel>();
    kernel->Start([&](void*) {
        tasks.Spawn("setter", 6, [&] {
            DbWriteGroup group(*db);
            db->SetInt(kByte, 1, 6, DbImage::kNv, 0);
            tx_thread_sleep(2);
            journal.SetFailing(true);
            EXPECT_EQ(group.Commit().result, DbGroupResult::kNoRoom);
        });
        tasks.Spawn("other", 6, [&] {
            tx_thread_sleep(1);
            db->SetInt(kWord, 2, 42, DbImage::kNv, 0);
            journalledAtOnce = journal.Records();
        });
    });
    kernel->RunUntilIdle(100);
    kernel.reset();
    EXPECT_EQ(journalledAtOnce, (std::vector<Record>{{kWord, 2, 42, ""}}));
    EXPECT_EQ(db->GetInt(kWord, 2, DbImage::kNv), 42u);
    EXPECT_EQ(db->GetInt(kByte, 1, DbImage::kNv), 5u);
    journal.SetFailing(false);
}

}  // namespace
}  // namespace write_group_test
