// The object store keeps values at their ids within bounds, journals NV changes once and notifies.
#include "store/data_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "database/testing/raw_data_base.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tx_api.h"
#include "store/object_ids.h"
#include "store/tests/db_test_support.h"
#include "store/write_mode_scope.h"

namespace data_base_test {
namespace {
using Record = RecordingJournal::Record;

// A fresh store has exactly the journal-on and validate control bits set, and both images read as
// zero at their first version object and at their last 4-byte word.
TEST_F(DbTest, ConstructionZeroesImagesAndSetsControlFlags) {
    RawDataBase fresh;
    EXPECT_EQ(fresh.ControlFlags(), kDbControlJournalOn | kDbControlValidate);
    EXPECT_EQ(fresh.GetInt(dbo::nvImageVersion.id, 4, DbImage::kNv), 0u);
    EXPECT_EQ(fresh.GetInt(kNvImageSize - 4, 4, DbImage::kNv), 0u);
    EXPECT_EQ(fresh.GetInt(kVolatileImageSize - 4, 4, DbImage::kVolatile), 0u);
}

// 0x11223344 poked at id 1000 puts 0x11 in byte 1000 and 0x44 in byte 1003, so a 2-byte read at
// 1002 gives 0x3344.
TEST_F(DbTest, IntegersAreStoredBigEndianAtTheirId) {
    Poke(1000, 4, 0x11223344, DbImage::kNv);
    EXPECT_EQ(db->GetInt(1000, 1, DbImage::kNv), 0x11u);
    EXPECT_EQ(db->GetInt(1001, 1, DbImage::kNv), 0x22u);
    EXPECT_EQ(db->GetInt(1000, 2, DbImage::kNv), 0x1122u);
    EXPECT_EQ(db->GetInt(1002, 2, DbImage::kNv), 0x3344u);
    EXPECT_EQ(db->GetInt(1000, 4, DbImage::kNv), 0x11223344u);
    // The other image is untouched.
    EXPECT_EQ(db->GetInt(1000, 4, DbImage::kVolatile), 0u);
}

// Each case starts from 0xABCD0000 and reads back at readWidth. Example: a 2-byte write of 0x10000
// is refused silently, so the 2-byte read at 2000 still gives the upper half, 0xABCD. Widths 3 and
// 0 store nothing, yet SetInt still returns kDbOk.
TEST_F(DbTest, WidthRulesOfSetIntAndGetInt) {
    struct Case {
        uint32_t width, value;
        uint32_t readWidth, expect;  // what the object then holds
    };
    const Case cases[] = {
        {1, 0x1FF, 1, 0xFF},             // cut to its low 8 bits
        {2, 0xFFFF, 2, 0xFFFF},          //
        {2, 0x10000, 2, 0xABCD},         // above 65535: left unchanged
        {4, 0xFFFFFFFF, 4, 0xFFFFFFFF},  //
        {3, 0x123456, 4, 0xABCD0000},    // width 3 stores nothing
        {0, 7, 4, 0xABCD0000},           //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " value " << c.value);
        // The poke is repeated for every case, so each one sees the same starting word and not the
        // result of the case before.
        Poke(2000, 4, 0xABCD0000, DbImage::kVolatile);
        EXPECT_EQ(db->SetInt(2000, c.width, c.value, DbImage::kVolatile, 0), kDbOk);
        EXPECT_EQ(db->GetInt(2000, c.readWidth, DbImage::kVolatile), c.expect);
    }
    // Reads accept only widths 1, 2 and 4; widths 3 and 8 return 0 even though the word holds
    // data.
    EXPECT_EQ(db->GetInt(2000, 3, DbImage::kVolatile), 0u);
    EXPECT_EQ(db->GetInt(2000, 8, DbImage::kVolatile), 0u);
}

// With DbImage::kNone, every setter returns kDbGenError, every getter returns 0 or an empty
// string, and no journal record is written.
TEST_F(DbTest, NullImageIsRefused) {
    EXPECT_EQ(db->SetInt(100, 4, 1, DbImage::kNone, 0), kDbGenError);
    EXPECT_EQ(db->GetInt(100, 4, DbImage::kNone), 0u);
    EXPECT_EQ(db->SetString(68, 4, "a", 1, DbImage::kNone, 0), kDbGenError);
    EXPECT_EQ(Read(68, DbImage::kNone), "");
    EXPECT_EQ(db->SetRegisterTime(dbo::globalTime.id, 4, 5, DbImage::kNone, 0), kDbGenError);
    EXPECT_EQ(db->GetRegisterTime(dbo::globalTime.id, 4, DbImage::kNone), 0u);
    EXPECT_TRUE(journal.Records().empty());
}

// No id may reach outside its image, whatever the accessor.
TEST_F(DbTest, AccessBeyondAnImageIsRefused) {
    struct Case {
        DbImage image;
        uint32_t id, width;
        bool inside;
    };
    // An access is inside only when id+width stays within the image: kNvImageSize-4 with width 4
    // ends exactly at the end, while kNvImageSize-3 with width 4 ends one byte past it. Ids near
    // 0xFFFFFFFF would wrap id+width in 32 bits and must still be refused.
    const Case cases[] = {
        {DbImage::kNv, kNvImageSize - 4, 4, true},
        {DbImage::kNv, kNvImageSize - 3, 4, false},
        {DbImage::kNv, kNvImageSize - 1, 1, true},
        {DbImage::kNv, kNvImageSize, 1, false},
        {DbImage::kNv, kNvImageSize - 1, 2, false},
        {DbImage::kNv, 0xFFFFFFFF, 4, false},
        {DbImage::kVolatile, kVolatileImageSize - 2, 2, true},
        {DbImage::kVolatile, kVolatileImageSize - 1, 2, false},
        {DbImage::kVolatile, kVolatileImageSize, 1, false},
        {DbImage::kVolatile, kNvImageSize - 4, 4, false},
        {DbImage::kVolatile, 0xFFFFFFFE, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " width " << c.width);
        const DbResult result = db->SetInt(c.id, c.width, 0x5A, c.image, 0);
        EXPECT_EQ(result, c.inside ? kDbOk : kDbGenError);
        // A refused read returns 0, so an outside case expects 0 and not 0x5A.
        EXPECT_EQ(db->GetInt(c.id, c.width, c.image), c.inside ? 0x5Au : 0u);
    }
    // Strings take a 4-byte slot.
    EXPECT_EQ(db->SetString(kVolatileImageSize - 4, 4, "ok", 2, DbImage::kVolatile, 0), kDbOk);
    EXPECT_EQ(Read(kVolatileImageSize - 4, DbImage::kVolatile), "ok");
    // A string slot takes 4 bytes, so kVolatileImageSize-3 is already one byte too far; a refused
    // GetString also zeroes the length it reports.
    for (uint32_t id : {kVolatileImageSize - 3, kVolatileImageSize, 0xFFFFFFFDu}) {
        EXPECT_EQ(db->SetString(id, 4, "no", 2, DbImage::kVolatile, 0), kDbGenError);
        uint32_t length = 99;
        EXPECT_STREQ(db->GetString(id, 4, DbImage::kVolatile, &length), "");
        EXPECT_EQ(length, 0u);
    }
    EXPECT_EQ(db->SetString(kNvImageSize, 4, "no", 2, DbImage::kNv, 0), kDbGenError);
    // Only the first in-range write changed anything (the second wrote the byte it held).
    EXPECT_EQ(journal.Records(), (std::vector<Record>{{kNvImageSize - 4, 4, 0x5A, ""}}));
}

// Six writes give three records, in write order: the same value 5 again, 0x105 cut to its low byte
// 0x05, and 0x10000 refused in 2 bytes each leave the image unchanged.
TEST_F(DbTest, NvWritesAreJournalledOnceAndOnlyWhenChanged) {
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 5, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetInt(dbo::dmsSignHeight.id, 2, 1600, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetInt(dbo::brenFeatureSet.id, 4, 0x12345678, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 5, DbImage::kNv, 0), kDbOk);      // unchanged
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 0x105, DbImage::kNv, 0), kDbOk);  // still 5
    EXPECT_EQ(db->SetInt(dbo::dmsSignHeight.id, 2, 0x10000, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(journal.Records(),
              (std::vector<Record>{{57, 1, 5, ""}, {48, 2, 1600, ""}, {95700, 4, 0x12345678, ""}}));
}

// A kind-1 row posts its letter even when the value is equal, but an equal value never gets a
// journal record, for integers and for strings alike.
TEST_F(DbTest, UnchangedNotifiedWritePostsKindOneAndNoRecord) {
    Poke(dbo::eventClassClearTime.Row(2), 4, 777, DbImage::kNv);
    EXPECT_EQ(db->SetInt(dbo::eventClassClearTime.Row(2), 4, 777, DbImage::kNv, kDbNotify), kDbOk);
    EXPECT_EQ(sink.Letters(), std::vector<uint32_t>{8});  // a kind-1 row: posted unchanged too
    EXPECT_TRUE(journal.Records().empty());
    PokeString(dbo::sysLocation.id, "Unknown", DbImage::kNv);
    EXPECT_EQ(db->SetString(dbo::sysLocation.id, 4, "Unknown", 7, DbImage::kNv, kDbNotify), kDbOk);
    EXPECT_TRUE(journal.Records().empty());
}

// A write the width cannot store (width 3, or above 65535 in 2 bytes) stores nothing, writes no
// record and still ends with the changed notice.
TEST_F(DbTest, UnstorableWritesStillPostTheChangedNotice) {
    struct Case {
        uint32_t width, value;
    };
    // Each unstorable case returns kDbOk, leaves the byte at 0x12, writes no record and still
    // posts letter 24.
    for (const Case& c : {Case{2, 0x10000}, Case{3, 5}, Case{0, 5}}) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " value " << c.value);
        // The byte is reset and the records are cleared every time, so each case is judged on its
        // own write.
        Poke(dbo::messageStoreSplit.id, 1, 0x12, DbImage::kNv);
        ClearRecords();
        EXPECT_EQ(db->SetInt(dbo::messageStoreSplit.id, c.width, c.value, DbImage::kNv, kDbNotify),
                  kDbOk);
        EXPECT_EQ(db->GetInt(dbo::messageStoreSplit.id, 1, DbImage::kNv), 0x12u);
        EXPECT_TRUE(journal.Records().empty());
        EXPECT_EQ(sink.Letters(), std::vector<uint32_t>{24});  // a kind-2 row
    }
}

// Three paths skip the journal: kDbNoFlashWrite changes only the RAM image, volatile writes are
// never journalled, and SetJournalWriting(false) clears the journal bits of the control flags.
// kDbIgnoredFlag does not stop the record.
TEST_F(DbTest, JournalSkippedForFlagVolatileAndJournalOff) {
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 4, DbImage::kNv, kDbNoFlashWrite), kDbOk);
    EXPECT_EQ(db->GetInt(dbo::dmsSignType.id, 1, DbImage::kNv), 4u);  // in RAM, lost at restart
    EXPECT_EQ(db->SetInt(57, 1, 4, DbImage::kVolatile, 0), kDbOk);
    db->SetJournalWriting(false);
    EXPECT_EQ(db->ControlFlags() & kDbControlJournalMask, 0u);
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 6, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetString(dbo::monochromeColor.id, 4, "abc", 3, DbImage::kNv, 0), kDbOk);
    EXPECT_TRUE(journal.Records().empty());
    db->SetJournalWriting(true);
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 7, DbImage::kNv, kDbIgnoredFlag), kDbOk);
    EXPECT_EQ(journal.Records(), (std::vector<Record>{{57, 1, 7, ""}}));
}

// A refused record changes neither the result nor the stored value; it only adds to
// JournalFailures, which reaches 2 after one integer and one string. A later successful record
// leaves that count unchanged.
TEST_F(DbTest, FailingJournalDoesNotChangeTheResult) {
    journal.SetFailing(true);
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 9, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->GetInt(dbo::dmsSignType.id, 1, DbImage::kNv), 9u);
    EXPECT_EQ(db->SetString(dbo::monochromeColor.id, 4, "xy", 2, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(Read(68, DbImage::kNv), "xy");
    EXPECT_EQ(db->JournalFailures(), 2u);
    journal.SetFailing(false);
    EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 10, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->JournalFailures(), 2u);
}

// A value that stood in the image while the journal refused its record is written again by the
// next write of the same value (which would otherwise count as unchanged and be acknowledged
// without a record), and only until a record of it is written.
TEST_F(DbTest, ValueTheJournalRefusedIsJournalledByTheNextEqualWrite) {
    // Each case writes the same value four times. The string record has width 0 and carries the
    // length as its value (2 for "xy").
    const struct {
        const char* what;
        std::function<DbResult()> write;
        Record record;
    } kCases[] = {
        {"1 byte",
         [&] { return db->SetInt(dbo::dmsSignType.id, 1, 9, DbImage::kNv, 0); },
         {dbo::dmsSignType.id, 1, 9, ""}},
        {"2 bytes",
         [&] { return db->SetInt(dbo::dmsSignWidth.id, 2, 7000, DbImage::kNv, 0); },
         {dbo::dmsSignWidth.id, 2, 7000, ""}},
        {"string",
         [&] { return db->SetString(dbo::monochromeColor.id, 4, "xy", 2, DbImage::kNv, 0); },
         {dbo::monochromeColor.id, 0, 2, "xy"}},
    };
    // The sequence is: two refused writes (the second counts again because the first left no
    // record), one accepted write that yields exactly one record, then one write that is unchanged
    // and yields none.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        journal.SetFailing(true);
        const uint32_t failures = db->JournalFailures();
        EXPECT_EQ(c.write(), kDbOk);
        EXPECT_EQ(db->JournalFailures(), failures + 1);
        EXPECT_EQ(c.write(), kDbOk) << "still refused: counted again";
        EXPECT_EQ(db->JournalFailures(), failures + 2);
        journal.SetFailing(false);
        ClearRecords();
        EXPECT_EQ(c.write(), kDbOk);
        EXPECT_EQ(journal.Records(), std::vector<Record>{c.record});
        EXPECT_EQ(db->JournalFailures(), failures + 2);
        ClearRecords();
        EXPECT_EQ(c.write(), kDbOk);
        EXPECT_TRUE(journal.Records().empty()) << "written once, then unchanged again";
    }
}

TEST_F(DbTest, StringsHoldAnyOctetsBoundedByTheirLength) {
    // The octets include a NUL and 0xFF, so only the returned length, and not strlen, marks where
    // the string ends.
    const std::string octets("\0\x01\xFFz\n", 5);
    EXPECT_EQ(db->SetString(dbo::monochromeColor.id, 4, octets.data(), 5, DbImage::kNv, 0), kDbOk);
    uint32_t length = 0;
    const char* text = db->GetString(dbo::monochromeColor.id, 4, DbImage::kNv, &length);
    EXPECT_EQ(std::string(text, length), octets);
    // A NUL still follows the last byte, and a null length pointer is accepted, as the next line
    // shows.
    EXPECT_EQ(text[length], '\0');
    EXPECT_EQ(db->GetString(dbo::monochromeColor.id, 4, DbImage::kNv, nullptr)[1], '\x01');
    // A string record has width 0 and the length as its value: 5 for these octets.
    EXPECT_EQ(journal.Records(), (std::vector<Record>{{68, 0, 5, octets}}));
}

// The slot's handle is read back as a 4-byte integer. A same-length replacement keeps that handle,
// another length moves to a new block and frees the old one, and length 0 leaves handle 0 with no
// block at all.
TEST_F(DbTest, StringReplacementReusesReleasesAndClears) {
    StringPool& pool = db->Pool();
    EXPECT_EQ(
        db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, "abcd", 4, DbImage::kVolatile, 0),
        kDbOk);
    const uint32_t handle =
        db->GetInt(dbo::statMultiCurrentFieldValue.Row(9), 4, DbImage::kVolatile);
    EXPECT_NE(handle, 0u);
    // Same length: the block is reused.
    EXPECT_EQ(
        db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, "wxyz", 4, DbImage::kVolatile, 0),
        kDbOk);
    EXPECT_EQ(db->GetInt(dbo::statMultiCurrentFieldValue.Row(9), 4, DbImage::kVolatile), handle);
    EXPECT_EQ(Read(200, DbImage::kVolatile), "wxyz");
    // Another length: a new block; the old one is free again.
    EXPECT_EQ(db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, "longer text", 11,
                            DbImage::kVolatile, 0),
              kDbOk);
    EXPECT_EQ(Read(200, DbImage::kVolatile), "longer text");
    EXPECT_EQ(pool.BlockCount(), 1u);
    // Length 0 (text may be null): the object is empty and the slot null.
    EXPECT_EQ(
        db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, nullptr, 0, DbImage::kVolatile, 0),
        kDbOk);
    EXPECT_EQ(db->GetInt(dbo::statMultiCurrentFieldValue.Row(9), 4, DbImage::kVolatile), 0u);
    EXPECT_EQ(pool.BlockCount(), 0u);
    // Once every block is freed, the pool's available space is its size minus one kHeaderSize.
    EXPECT_EQ(pool.Info().available, pool.Size() - StringPool::kHeaderSize);
    // A null text with a length is bad input.
    EXPECT_EQ(
        db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, nullptr, 3, DbImage::kVolatile, 0),
        kDbGenError);
}

// Clearing an NV string is journalled as a record of length 0 with empty text, after the record of
// "ntp".
TEST_F(DbTest, ClearedNvStringRetiresItsJournalRecords) {
    EXPECT_EQ(db->SetString(dbo::brenNTPText.id, 4, "ntp", 3, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(db->SetString(dbo::brenNTPText.id, 4, "", 0, DbImage::kNv, 0), kDbOk);
    uint32_t length = 7;
    EXPECT_STREQ(db->GetString(dbo::brenNTPText.id, 4, DbImage::kNv, &length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(journal.Records(), (std::vector<Record>{{95676, 0, 3, "ntp"}, {95676, 0, 0, ""}}));
}

// NV strings of 2001 bytes or more are stored, but reads give an empty string and a debug message.
// A volatile string of the same length reads back whole.
TEST_F(DbTest, NvStringsAboveTwoThousandBytesAreStoredButNotReturned) {
    const std::string text2000(2000, 'a');
    const std::string text2001(2001, 'b');
    EXPECT_EQ(db->SetString(34292, 4, text2000.data(), 2000, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(Read(34292, DbImage::kNv), text2000);
    EXPECT_EQ(db->SetString(34296, 4, text2001.data(), 2001, DbImage::kNv, 0), kDbOk);
    // The captured debug text is cleared first, so the comparison sees only the message from this
    // read.
    CapturedDebug().clear();
    EXPECT_EQ(Read(34296, DbImage::kNv), "");
    EXPECT_EQ(CapturedDebug(), "DB Error! Dynamic Object Too Long!\n");
    char out[3000];
    EXPECT_EQ(db->ReadString(34296, DbImage::kNv, out, sizeof out), 0u);
    // A volatile string of the same length is returned whole.
    EXPECT_EQ(db->SetString(dbo::externalText.id, 4, text2001.data(), 2001, DbImage::kVolatile, 0),
              kDbOk);
    EXPECT_EQ(Read(17208, DbImage::kVolatile), text2001);
    // With capacity 10, ReadString copies 10 bytes but returns the full length, 2001.
    EXPECT_EQ(db->ReadString(17208, DbImage::kVolatile, out, 10), 2001u);
    EXPECT_EQ(std::string(out, 10), std::string(10, 'b'));
}

TEST_F(DbTest, LongStringsAreHandedToTheJournalWithoutWrapping) {
    // 65536 bytes would wrap to length 0, which would retire the object's older records.
    const std::string big(65536, 'q');
    EXPECT_EQ(db->SetString(34300, 4, big.data(), 65536, DbImage::kNv, 0), kDbOk);
    ASSERT_EQ(journal.Records().size(), 1u);
    // The record's value is capped at 0xFFFF; 65536 taken to 16 bits would be 0.
    EXPECT_EQ(journal.Records()[0].value, 0xFFFFu);
}

TEST_F(DbTest, StringAndIntegerObjectsOfTheNvImageStayApart) {
    // A string slot cannot be overwritten as an integer, nor an integer object used as a string:
    // either would leave a stray handle or a record that replays wrongly.
    EXPECT_EQ(db->SetString(dbo::monochromeColor.id, 4, "abc", 3, DbImage::kNv, 0), kDbOk);
    for (uint32_t width : {1u, 2u, 4u}) {
        // Replay flags do not bypass the string/integer check, whatever the width.
        EXPECT_EQ(db->SetInt(68, width, 0, DbImage::kNv, kDbReplayFlags), kDbGenError);
    }
    // A 2-byte write at 67 covers bytes 67 and 68, and a 1-byte write at 70 lands inside the slot
    // from 68 to 71; both are refused. Id 57 is an integer object, so no string may go there.
    EXPECT_EQ(db->SetInt(67, 2, 0, DbImage::kNv, 0), kDbGenError);  // overlaps 68
    EXPECT_EQ(db->SetInt(70, 1, 0, DbImage::kNv, 0), kDbGenError);
    EXPECT_EQ(Read(68, DbImage::kNv), "abc");
    EXPECT_EQ(db->SetString(57, 4, "x", 1, DbImage::kNv, 0), kDbGenError);
    EXPECT_EQ(db->SetInt(dbo::vmsVerticalPitch.id, 1, 34, DbImage::kNv, 0), kDbOk);
}

TEST_F(DbTest, StrayHandleInAVolatileSlotReadsAsEmpty) {
    // Handle 0x100 was never handed out by the pool, so the read is empty and the slot still
    // accepts a new string.
    Poke(300, 4, 0x00000100, DbImage::kVolatile);  // not a live block
    EXPECT_EQ(Read(300, DbImage::kVolatile), "");
    EXPECT_EQ(db->SetString(300, 4, "ok", 2, DbImage::kVolatile, 0), kDbOk);
    EXPECT_EQ(Read(300, DbImage::kVolatile), "ok");
}

TEST_F(DbTest, GetStringCopiesStayValidWhileTheObjectIsReplaced) {
    EXPECT_EQ(db->SetString(400, 4, "first", 5, DbImage::kVolatile, 0), kDbOk);
    uint32_t length = 0;
    const char* first = db->GetString(400, 4, DbImage::kVolatile, &length);
    EXPECT_EQ(db->SetString(400, 4, "second text", 11, DbImage::kVolatile, 0), kDbOk);
    const char* second = db->GetString(400, 4, DbImage::kVolatile, &length);
    // The first pointer still reads "first" after the 11-byte replacement moved the object to
    // another block.
    EXPECT_STREQ(first, "first");  // the reader's copy, not the released block
    EXPECT_STREQ(second, "second text");
}

// Readers on three kernel threads take turns with a writer that keeps replacing the string with
// texts of other lengths: every read is one whole version, never a torn or released block.
TEST_F(DbTest, ReadersOnOtherThreadsSeeWholeStrings) {
    // The state is static because the thread entry lambdas capture nothing; that lets them convert
    // to plain function pointers for tx_thread_create.
    static const std::string a(1500, 'a');
    static const std::string b(700, 'b');
    static RawDataBase* store;
    static int bad;
    static int reads;
    static bool done;
    store = db.get();
    bad = 0;
    reads = 0;
    done = false;
    PokeString(500, a, DbImage::kVolatile);
    struct Task {
        TX_THREAD thread{};
        alignas(16) unsigned char stack[4096];
    } tasks[4];
    // A read counts as bad when it is neither whole version, which would be a mixed or cut string.
    auto reader = [](ULONG_PTR) {
        while (!done) {
            uint32_t length = 0;
            const char* text = store->GetString(500, 4, DbImage::kVolatile, &length);
            const std::string got(text, length);
            bad += got != a && got != b;
            ++reads;
            // Yields to the other threads of the same priority, so readers and writer take turns.
            tx_thread_relinquish();
        }
    };
    auto writer = [](ULONG_PTR) {
        // The versions alternate between 700 and 1500 bytes, so every write needs a new block and
        // frees the old one.
        for (int i = 0; i < 2000; ++i) {
            const std::string& next = i % 2 == 0 ? b : a;
            store->SetString(500, 4, next.data(), static_cast<uint32_t>(next.size()),
                             DbImage::kVolatile, 0);
            tx_thread_relinquish();
        }
        // Set after the last write; the readers stop at their next loop test.
        done = true;
    };
    {
        kernel::Kernel k;
        k.Start([&](void*) {
            for (int i = 0; i < 4; ++i) {
                // All four threads run at priority 5 with preemption threshold 5 and a time slice
                // of 1, and start at once; thread 3 is the writer.
                ASSERT_EQ(tx_thread_create(&tasks[i].thread, i == 3 ? "writer" : "reader",
                                           i == 3 ? writer : reader, 0, tasks[i].stack,
                                           sizeof tasks[i].stack, 5, 5, 1, TX_AUTO_START),
                          TX_SUCCESS);
            }
        });
    }
    EXPECT_EQ(bad, 0);
    // More reads than writes shows that the readers really ran between the writes.
    EXPECT_GT(reads, 2000) << "the readers ran between the writes";
}

TEST_F(DbTest, AccessByCatalogueEntry) {
    // Set takes the entry, value, flags and row; row 8 is accepted and row 9 is refused as one row
    // too far.
    EXPECT_EQ(db->Set(dbo::brenLineLength, 7, 0, 8), kDbOk);
    EXPECT_EQ(db->GetInt(dbo::brenLineLength.Row(8), 1, DbImage::kNv), 7u);
    EXPECT_EQ(db->Get(dbo::brenLineLength, 8), 7u);
    EXPECT_EQ(db->Set(dbo::brenLineLength, 7, 0, 9), kDbGenError);  // one row too far
    EXPECT_EQ(db->GetInt(95731, 1, DbImage::kNv), 0u);
    EXPECT_EQ(db->Set(dbo::dmsControlMode, 2, kDbSkipValidation), kDbOk);
    EXPECT_EQ(db->GetInt(dbo::dmsControlMode.id, 1, DbImage::kVolatile), 2u);
    // Text row 99 is accepted and row 100 refused, so this column ends at row 99.
    EXPECT_EQ(db->SetText(dbo::communityNameUser, "user", 4, 0, 99), kDbOk);
    uint32_t length = 0;
    EXPECT_STREQ(db->GetText(dbo::communityNameUser, &length, 99), "user");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(db->SetText(dbo::communityNameUser, "x", 1, 0, 100), kDbGenError);
    // Integers and strings are not mixed up through the catalogue either.
    EXPECT_EQ(db->Set(dbo::communityNameAdmin, 0, 0), kDbGenError);
    EXPECT_EQ(db->SetText(dbo::dmsSignType, "x", 1, 0), kDbGenError);
    EXPECT_EQ(db->Get(dbo::communityNameUser, 99), 0u);
}

TEST_F(DbTest, RegisterTimeLivesInTheBoardRegisters) {
    // The 4 bytes go to every other register address, most significant first: 0x0A at 0xF0100001
    // through 0x0D at 0xF0100007.
    EXPECT_EQ(db->SetRegisterTime(dbo::globalTime.id, 4, 0x0A0B0C0D, DbImage::kNv, kDbNotify),
              kDbOk);
    EXPECT_EQ(registers.Read(0xF0100001), 0x0A);
    EXPECT_EQ(registers.Read(0xF0100003), 0x0B);
    EXPECT_EQ(registers.Read(0xF0100005), 0x0C);
    EXPECT_EQ(registers.Read(0xF0100007), 0x0D);
    EXPECT_EQ(db->GetRegisterTime(dbo::globalTime.id, 4, DbImage::kNv), 0x0A0B0C0Du);
    // The time lives only in the registers, so the image word stays 0; it is not journalled, and
    // it posts flag 0x1.
    EXPECT_EQ(db->GetInt(dbo::globalTime.id, 4, DbImage::kNv), 0u);  // the image bytes are not used
    EXPECT_EQ(db->GetRegisterTime(dbo::globalTime.id, 2, DbImage::kNv), 0u);
    EXPECT_TRUE(journal.Records().empty());
    EXPECT_EQ(sink.Flags(), 0x1u);
    // Width 2 is refused without a notice; the current value writes nothing.
    sink.Clear();
    const uint32_t writes = registers.Writes();
    // Width 2 is refused with no notice, and writing the value the registers already hold adds no
    // register write.
    EXPECT_EQ(db->SetRegisterTime(dbo::globalTime.id, 2, 1, DbImage::kNv, kDbNotify), kDbGenError);
    EXPECT_EQ(db->SetRegisterTime(dbo::globalTime.id, 4, 0x0A0B0C0D, DbImage::kNv, 0), kDbOk);
    EXPECT_EQ(registers.Writes(), writes);
    EXPECT_EQ(sink.FlagCalls(), 0u);
}

TEST_F(DbTest, StringObjectMap) {
    struct Case {
        uint32_t id;
        int expected;
    };
    // Only the first id of a slot counts: 94 lies inside the slot at 92 and still gives 0, as does
    // 172 after 168.
    const Case cases[] = {
        {92, 1},    {168, 1},   {172, 0},   {94, 0},    {5372, 1},  {25768, 1}, {25772, 0},
        {25792, 1}, {30588, 1}, {30592, 0}, {34192, 1}, {34196, 1}, {34200, 0}, {34208, 1},
        {34240, 1}, {34252, 1}, {34264, 1}, {34292, 1}, {35308, 1}, {50240, 1}, {52156, 1},
        {98616, 1}, {98624, 1}, {98628, 0}, {98632, 1}, {95808, 1}, {95824, 1}, {96348, 1},
        {97364, 1}, {97368, 1}, {98384, 1}, {98404, 1}, {98600, 1}, {52760, 1}, {52996, 1},
        {53000, 1}, {53236, 1}, {77780, 1}, {94096, 1}, {94100, 0}, {94180, 1}, {94240, 1},
        {48784, 1}, {48788, 1}, {48792, 0}, {94264, 1}, {94660, 1}, {94664, 0}, {35372, 1},
        {35568, 1}, {35924, 1}, {36120, 1}, {36176, 1}, {48772, 1}, {95064, 1}, {95604, 1},
        {34228, 1}, {34276, 1}, {34284, 1}, {94260, 1}, {68, 1},    {95676, 1}, {95624, 1},
        {95748, 1}, {95760, 1}, {95764, 1}, {95768, 1}, {95776, 1}, {98392, 1}, {95688, 1},
        {95692, 1}, {95772, 0}, {57, 0},    {48840, 0}, {95656, 0}, {0, 0},     {98711, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDataBase::IsStringObject(c.id), c.expected) << c.id;
    }
}

// A bulk run on one thread switches notices and validation off for that thread only.
TEST_F(DbTest, BulkWriteSwitchesBelongToTheCallingThread) {
    // Row 0 starts at 1, so the bulk write below is a jump from 1 to 2.
    Poke(dbo::dmsMessageStatus.Row(0), 1, 1, DbImage::kNv);
    {
        DbBulkWriteScope bulk;
        EXPECT_FALSE(db->NotificationActive());
        EXPECT_FALSE(db->ValidationActive());
        // Validation off here: a status jump 1 -> 2 is stored, and no notice is posted.
        EXPECT_EQ(db->SetInt(dbo::dmsMessageStatus.Row(0), 1, 2, DbImage::kNv, kDbNotify), kDbOk);
        EXPECT_TRUE(sink.Letters().empty());
        EXPECT_EQ(sink.Flags(), 0u);
        // Another thread writing meanwhile is still validated and notified.
        std::thread other([&] {
            EXPECT_TRUE(db->NotificationActive());
            // The other thread is still validated, so the same jump on row 1 is refused with
            // kDbBadValue.
            EXPECT_EQ(db->SetInt(dbo::dmsMessageStatus.Row(1), 1, 2, DbImage::kNv, kDbNotify),
                      kDbBadValue);
            EXPECT_EQ(db->SetInt(dbo::dmsSignType.id, 1, 4, DbImage::kNv, kDbNotify), kDbOk);
        });
        other.join();
        // Both letters come from the other thread's sign-type write: 96 and then 93, the
        // configuration letter; the refused write posted nothing.
        EXPECT_EQ(sink.Letters(), (std::vector<uint32_t>{96, 93}));
    }
    EXPECT_TRUE(db->NotificationActive());
    EXPECT_TRUE(db->ValidationActive());
    // Leaving the scope restores both switches, and the store's own control flags keep notify and
    // validate set.
    EXPECT_EQ(db->ControlFlags() & (kDbControlNotify | kDbControlValidate),
              kDbControlNotify | kDbControlValidate);
}

TEST_F(DbTest, OverlappingBulkRunsRestoreTheSwitches) {
    uint8_t outer = 0;
    uint8_t inner = 0;
    // The argument names the switches to keep on; the old state goes to the out parameter, here
    // both notify and validate.
    db_swap_control_flags(kDbSwapValidate, &outer);  // notices off, validation kept
    EXPECT_EQ(outer, kDbSwapNotify | kDbSwapValidate);
    EXPECT_FALSE(db->NotificationActive());
    EXPECT_TRUE(db->ValidationActive());
    // The nested swap saves only validate, because notices were already off, so restoring inner
    // and then outer unwinds in reverse order.
    db_swap_control_flags(0, &inner);
    EXPECT_EQ(inner, kDbSwapValidate);
    EXPECT_FALSE(db->ValidationActive());
    db_swap_control_flags(inner, nullptr);
    EXPECT_TRUE(db->ValidationActive());
    EXPECT_FALSE(db->NotificationActive());
    db_swap_control_flags(outer, nullptr);
    EXPECT_TRUE(db->NotificationActive());
    // A thread cannot switch on what the database has off.
    db->SetNotificationEnabled(false);
    // A swap can only keep switches the store has on: with notification disabled store-wide,
    // asking for it leaves it off.
    db_swap_control_flags(kDbSwapNotify | kDbSwapValidate, nullptr);
    EXPECT_FALSE(db->NotificationActive());
}
}  // namespace
}  // namespace data_base_test
