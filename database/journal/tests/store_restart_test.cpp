// The store over the flash journal, across restarts.

#include <gtest/gtest.h>

#include "database/journal/tests/flash_journal_support.h"
#include "database/testing/raw_data_base.h"
#include "store/object_ids.h"

namespace store_restart_test {
namespace {
// Boots a store over the flash journal, makes NV writes of several kinds, boots again over the
// same flash and checks what the replay restored. Writes made with kDbNoFlashWrite, or while
// journal writing is off, read back before the restart but come back as 0 after it. A string
// cleared with length 0 stays empty, and rewriting a value an object already holds leaves the
// journal's used space unchanged.
TEST(StoreRestart, JournalledWritesSurviveAndUnjournalledOnesDoNot) {
    JournalBoard board;
    ASSERT_EQ(board.Boot(), 0);
    RawDataBase& db = *board.db;
    EXPECT_EQ(db.SetInt(dbo::dmsSignType.id, 1, 5, DbImage::kNv, 0), kDbOk);
    // Held in RAM only: the read below sees 3, but the restart loses it.
    EXPECT_EQ(db.SetInt(dbo::dmsBeaconType.id, 1, 3, DbImage::kNv, kDbNoFlashWrite), kDbOk);
    EXPECT_EQ(db.GetInt(dbo::dmsBeaconType.id, 1, DbImage::kNv), 3u);
    EXPECT_EQ(db.SetString(dbo::sysName.id, 4, "sign", 4, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db.SetString(dbo::sysLocation.id, 4, "here", 4, DbImage::kNv, 0), kDbOk);
    // Length 0 journals no record and retires the object's earlier ones, so the replay finds no
    // text for it.
    EXPECT_EQ(db.SetString(dbo::sysLocation.id, 4, nullptr, 0, DbImage::kNv, 0), kDbOk);
    // A rule's own writes are journalled too.
    db.SetValidationEnabled(true);
    EXPECT_EQ(db.SetInt(dbo::globalDaylightSaving.id, 1, 2, DbImage::kNv, 0), kDbOk);
    // Rewriting what an object holds adds nothing to the journal.
    const uint32_t used = board.Used();
    EXPECT_EQ(db.SetInt(dbo::dmsSignType.id, 1, 5, DbImage::kNv, kDbNotify), kDbOk);
    EXPECT_EQ(db.SetString(dbo::sysName.id, 4, "sign", 4, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(board.Used(), used);
    board.journal->ProcessDeletes();

    ASSERT_EQ(board.Boot(), 1);
    EXPECT_EQ(board.Get(dbo::dmsSignType.id, 1), 5u);
    EXPECT_EQ(board.Get(dbo::dmsBeaconType.id, 1), 0u);  // flag 0x2: lost at the restart
    EXPECT_EQ(board.Text(dbo::sysName.id), "sign");
    EXPECT_EQ(board.Text(dbo::sysLocation.id), "");  // cleared stays cleared
    EXPECT_EQ(board.Get(dbo::globalDaylightSaving.id, 1), 2u);
    // No write above sets these rows; they hold 14 after the restart only if the rule's own writes
    // from the daylight-saving change were journalled.
    for (uint32_t row = 0; row < 10; ++row) {
        EXPECT_EQ(board.Get(dbo::dstBeginMonth.Row(row), 1), 14u);
    }
}

// Only the write made after journal writing is back on survives the restart.
TEST(StoreRestart, JournalWritingOffKeepsChangesInRamOnly) {
    JournalBoard board;
    ASSERT_EQ(board.Boot(), 0);
    board.db->SetJournalWriting(false);
    EXPECT_EQ(board.db->SetInt(dbo::brenModuleID.id, 2, 116, DbImage::kNv, 0), kDbOk);
    board.db->SetJournalWriting(true);
    EXPECT_EQ(board.db->SetInt(dbo::brenModTimeout.id, 2, 10, DbImage::kNv, 0), kDbOk);
    ASSERT_EQ(board.Boot(), 1);
    EXPECT_EQ(board.Get(dbo::brenModuleID.id, 2), 0u);
    EXPECT_EQ(board.Get(dbo::brenModTimeout.id, 2), 10u);
}
}  // namespace
}  // namespace store_restart_test
