// Groups of records that survive a power cut together: the format, the append that takes a group
// whole or not at all, the start that drops and retires a group a cut left short, and the
// compaction that carries a group's records over without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/journal/flash_database.h"
#include "database/journal/journal_record.h"
#include "database/journal/tests/flash_journal_support.h"

namespace flash_journal_group_test {
namespace {

using journal::kHeaderSize;
using Bytes = std::vector<uint8_t>;

Bytes IntRecord(uint32_t id, uint32_t width, uint32_t value) {
    Bytes out(16);
    out.resize(journal::BuildIntRecord(id, width, value, out.data(), out.size()));
    return out;
}

Bytes StringRecord(uint32_t id, const std::string& text) {
    Bytes out(text.size() + 16);
    out.resize(journal::BuildStringRecord(id, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint32_t>(text.size()), out.data(),
                                          out.size()));
    return out;
}

// The group record announcing `records` (or `count` of them, when given), then the records.
Bytes Group(const std::vector<Bytes>& records, int count = -1) {
    Bytes body;
    for (const Bytes& r : records) {
        body.insert(body.end(), r.begin(), r.end());
    }
    Bytes out(journal::kGroupRecordSize);
    journal::BuildGroupRecord(
        static_cast<uint32_t>(body.size()),
        count < 0 ? static_cast<uint32_t>(records.size()) : static_cast<uint32_t>(count),
        out.data(), out.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

DbJournalValue Int(uint32_t id, uint32_t width, uint32_t value) {
    DbJournalValue v;
    v.id = id;
    v.width = width;
    v.value = value;
    return v;
}

DbJournalValue Text(uint32_t id, const std::string& text) {
    DbJournalValue v;
    v.id = id;
    v.text = reinterpret_cast<const uint8_t*>(text.data());
    v.length = static_cast<uint32_t>(text.size());
    return v;
}

TEST(JournalGroupFormat, AGroupCountsOnlyWhenItsSpanIsExactlyItsRecords) {
    const Bytes a = IntRecord(kInt32Id, 4, 1);
    const Bytes b = StringRecord(kTextId, "two");
    Bytes deletedB = b;
    deletedB[0] = journal::kDeleted;
    Bytes tornB = b;
    tornB.back() = 0xFF;
    const struct {
        const char* what;
        Bytes bytes;
        bool whole;
    } cases[] = {
        {"both records", Group({a, b}), true},
        {"a record since marked deleted", Group({a, deletedB}), true},
        {"the second record torn", Group({a, tornB}), false},
        {"cut before the second record",
         [&] {
             Bytes g = Group({a, b});
             g.resize(g.size() - b.size());
             return g;
         }(),
         false},
        {"one record more than announced", Group({a, b}, 1), false},
        {"one record fewer than announced", Group({a, b}, 3), false},
        {"bytes between the records",
         [&] {
             Bytes g = Group({a, {0x00}, b});
             g.erase(g.begin() + journal::kGroupRecordSize + a.size());
             journal::BuildGroupRecord(static_cast<uint32_t>(a.size() + 1 + b.size()), 2, g.data(),
                                       journal::kGroupRecordSize);
             g.insert(g.begin() + journal::kGroupRecordSize + a.size(), 0x00);
             return g;
         }(),
         false},
    };
    for (const auto& c : cases) {
        journal::RecordFrame frame;
        ASSERT_TRUE(journal::AcceptRecord(c.bytes.data(), c.bytes.size(), 0, &frame)) << c.what;
        journal::GroupSpan span;
        ASSERT_TRUE(journal::IsGroupRecord(frame, &span)) << c.what;
        EXPECT_EQ(journal::GroupWhole(c.bytes.data(), c.bytes.size(), span), c.whole) << c.what;
    }
    journal::RecordFrame frame;
    ASSERT_TRUE(journal::AcceptRecord(a.data(), a.size(), 0, &frame));
    EXPECT_FALSE(journal::IsGroupRecord(frame, nullptr)) << "an object's record";
}

class JournalGroup : public ::testing::Test {
protected:
    DbGroupResult Write(const std::vector<DbJournalValue>& values, size_t* failed = nullptr) {
        size_t ignored = 0;
        return board.journal->WriteGroup(values.data(), values.size(),
                                         failed != nullptr ? failed : &ignored);
    }
    // Records of another object until `room` bytes are left below the file's last byte.
    void FillTo(uint32_t room) {
        char letter = 'a';
        for (;;) {
            const uint32_t left = board.geometry.fileSize - 1 - board.Used() - room;
            if (left == 0) {
                return;
            }
            // A string record takes its octets and 11 bytes; leave room for a last one.
            uint32_t octets = left - 11;
            if (octets > journal::kMaxStringLength) {
                octets = std::min<uint32_t>(journal::kMaxStringLength, left - 11 - 20);
            }
            ASSERT_GE(left, 11u);
            ASSERT_EQ(board.SetText(kText2Id, std::string(octets, letter)), kDbOk);
            letter = letter == 'a' ? 'b' : 'a';
        }
    }
    // The image of the active file from the end of its header up to its used end.
    Bytes Written() {
        const Bytes& file = board.File(board.Active());
        return Bytes(file.begin() + kHeaderSize, file.begin() + board.Used());
    }

    JournalBoard board{SmallGeometry()};
};

TEST_F(JournalGroup, AGroupIsAppendedAfterItsGroupRecordAndReplayed) {
    board.Boot();
    const std::string text = "group text";
    ASSERT_EQ(Write({Int(kInt8Id, 1, 7), Text(kTextId, text), Int(kInt32Id, 4, 9)}),
              DbGroupResult::kWritten);
    EXPECT_EQ(Written(), Group({IntRecord(kInt8Id, 1, 7), StringRecord(kTextId, text),
                                IntRecord(kInt32Id, 4, 9)}));
    // One value needs no group record.
    const uint32_t before = board.Used();
    ASSERT_EQ(Write({Int(kInt16Id, 2, 5)}), DbGroupResult::kWritten);
    EXPECT_EQ(board.Used() - before, IntRecord(kInt16Id, 2, 5).size());
    // Its records are indexed as any other: a later record of an object retires the grouped one.
    board.Set(kInt8Id, 1, 8);
    board.journal->ProcessDeletes();
    EXPECT_EQ(board.File(board.Active())[kHeaderSize + journal::kGroupRecordSize],
              journal::kDeleted);
    board.Boot();
    EXPECT_EQ(board.Get(kInt8Id, 1), 8u);
    EXPECT_EQ(board.Text(kTextId), text);
    EXPECT_EQ(board.Get(kInt32Id, 4), 9u);
    EXPECT_EQ(board.Get(kInt16Id, 2), 5u);
}

// A group is refused whole: nothing of it reaches the flash, and the value that stopped it is
// named. The journal takes nothing that would end on the file's last byte.
TEST_F(JournalGroup, AGroupThatCannotBeTakenWritesNothing) {
    const std::string tooLong(journal::kMaxStringLength + 1, 'L');
    const std::string longest(journal::kMaxStringLength, 'M');
    struct Case {
        const char* what;
        uint32_t room;  // bytes left below the last byte before the group
        std::vector<DbJournalValue> values;
        DbGroupResult result;
        size_t failed;
    };
    const uint32_t group3 = static_cast<uint32_t>(
        Group({IntRecord(kInt8Id, 1, 1), IntRecord(kInt16Id, 2, 2), IntRecord(kInt32Id, 4, 3)})
            .size());
    const std::vector<DbJournalValue> three = {Int(kInt8Id, 1, 1), Int(kInt16Id, 2, 2),
                                               Int(kInt32Id, 4, 3)};
    const Case cases[] = {
        {"a string above the longest record",
         4096,
         {Int(kInt8Id, 1, 1), Text(kTextId, tooLong)},
         DbGroupResult::kTooLong,
         1},
        {"the longest string",
         4096,
         {Int(kInt8Id, 1, 1), Text(kTextId, longest)},
         DbGroupResult::kWritten,
         0},
        {"exactly the room below the last byte", group3, three, DbGroupResult::kWritten, 0},
        {"one byte more: it would end on the last byte", group3 - 1, three, DbGroupResult::kNoRoom,
         2},
        {"room for the first record only", journal::kGroupRecordSize + 12, three,
         DbGroupResult::kNoRoom, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.flash = MemoryJournalServices();
        board.Boot();
        board.Set(kInt8Id, 1, 99);
        FillTo(c.room);
        const uint32_t used = board.Used();
        size_t failed = 99;
        EXPECT_EQ(Write(c.values, &failed), c.result);
        EXPECT_EQ(board.File(board.Active()).back(), journal::kErased);
        if (c.result == DbGroupResult::kWritten) {
            EXPECT_GT(board.Used(), used);
            continue;
        }
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(board.Used(), used);
        board.Boot();
        EXPECT_EQ(board.Get(kInt8Id, 1), 99u);
    }
}

// A group a power cut left short replays nothing; the start retires it, so that the records
// written after it (inside the span it announced) are never taken for its own.
TEST_F(JournalGroup, AShortGroupIsDroppedAndRetiredAtStart) {
    const Bytes group =
        Group({IntRecord(kInt8Id, 1, 7), StringRecord(kTextId, "cut"), IntRecord(kInt32Id, 4, 9)});
    const uint32_t lastRecord = static_cast<uint32_t>(IntRecord(kInt32Id, 4, 9).size());
    for (bool markFails : {false, true}) {
        SCOPED_TRACE(markFails ? "the marks cannot be written" : "retired");
        board.flash = MemoryJournalServices();
        board.Boot();
        board.Set(kInt8Id, 1, 1);
        board.SetText(kTextId, "before");
        const uint32_t at = board.Used();
        // Everything but the last record's last bytes made it.
        Bytes& file = board.File(board.Active());
        std::memcpy(file.data() + at, group.data(), group.size() - lastRecord + 3);
        if (markFails) {
            board.flash.FailIpmods(1000);
        }
        board.Boot(true, false);
        board.flash.FailIpmods(0);
        EXPECT_EQ(board.Get(kInt8Id, 1), 1u);
        EXPECT_EQ(board.Text(kTextId), "before");
        EXPECT_EQ(board.Get(kInt32Id, 4), 0u);
        const uint32_t spanEnd = at + static_cast<uint32_t>(group.size());
        EXPECT_EQ(board.Used() >= spanEnd, markFails) << "appends stay out of an unretired span";
        if (!markFails) {
            EXPECT_EQ(file[at], journal::kDeleted);
            EXPECT_EQ(file[at + journal::kGroupRecordSize], journal::kDeleted);
        }
        board.Set(kInt16Id, 2, 4);
        board.SetText(kText2Id, "after the cut");
        board.Boot();
        EXPECT_EQ(board.Get(kInt8Id, 1), 1u);
        EXPECT_EQ(board.Text(kTextId), "before");
        EXPECT_EQ(board.Get(kInt16Id, 2), 4u);
        EXPECT_EQ(board.Text(kText2Id), "after the cut");
    }
}

TEST_F(JournalGroup, CompactionCarriesTheRecordsOverWithoutTheGroup) {
    board.Boot();
    ASSERT_EQ(Write({Int(kInt8Id, 1, 7), Int(kInt32Id, 4, 9)}), DbGroupResult::kWritten);
    // A short group left behind a failed retirement: its records are not carried over.
    Bytes& file = board.File(board.Active());
    const Bytes cut = Group({IntRecord(kInt16Id, 2, 3), IntRecord(1000, 4, 4)});
    const uint32_t at = board.Used();
    std::memcpy(file.data() + at, cut.data(), cut.size() - 2);
    board.flash.FailIpmods(1000);
    board.Boot(true, false);
    board.flash.FailIpmods(0);
    board.Compact();
    EXPECT_EQ(Written(), [] {
        Bytes both = IntRecord(kInt8Id, 1, 7);
        const Bytes second = IntRecord(kInt32Id, 4, 9);
        both.insert(both.end(), second.begin(), second.end());
        return both;
    }());
    board.Boot();
    EXPECT_EQ(board.Get(kInt8Id, 1), 7u);
    EXPECT_EQ(board.Get(kInt32Id, 4), 9u);
    EXPECT_EQ(board.Get(kInt16Id, 2), 0u);
    EXPECT_EQ(board.Get(1000, 4), 0u);
}

}  // namespace
}  // namespace flash_journal_group_test
