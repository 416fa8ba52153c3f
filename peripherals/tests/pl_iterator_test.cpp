// The cursor over the peripheral list and its edits with the edit-flag bracket.
#include "peripherals/pl_iterator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/data_base.h"

namespace pl_iterator_test {
namespace {

// Fixture over a 64 KiB store whose object table is wrapped so that every write of the edit flag
// is recorded before it reaches the store. it_ keeps a pointer to objects_, so it sees the wrapped
// table assigned in the constructor.
class ListIterator : public ::testing::Test {
protected:
    ListIterator() {
        objects_ = StoreObjects(store_);
        // The old setter is captured by value, so the wrapper forwards to it and does not call
        // itself.
        auto set = objects_.set;
        // Every write of the edit flag, in order.
        objects_.set = [this, set](const DbObject& object, uint32_t value, bool notify) {
            if (object.id == dbo::brenPeripheralListEdit.id) {
                editWrites_.push_back(value);
            }
            set(object, value, notify);
        };
        // This write goes to the store directly, not through objects_.set, so editWrites_ starts
        // empty. The tests then expect each edit to put this 2 back.
        store_.Set(dbo::brenPeripheralListEdit, 2, 0);
    }
    // Writes an id and a descriptor straight into a slot, past the iterator and its edit bracket.
    // Id 0 marks the slot free.
    void List(uint16_t slot, uint16_t id, const char* descriptor = "") {
        store_.Set(dbo::brenPeripheralID, id, 0, slot);
        store_.SetText(dbo::brenPeripheralParameters, descriptor,
                       static_cast<uint32_t>(std::strlen(descriptor)), 0, slot);
    }
    // Builds the string from the stored length rather than a terminator, so a cut text compares
    // exactly.
    std::string Text(const DbObject& column, uint16_t slot) {
        uint32_t length = 0;
        const char* text = store_.GetText(column, &length, slot);
        return std::string(text, length);
    }
    // Rewinds the cursor to slot 0 and collects every slot that Next returns. The cursor is left
    // past the end.
    std::vector<uint16_t> Used() {
        std::vector<uint16_t> slots;
        pl_iterator::Item item;
        // The loop has no step: Next moves it_.slot itself.
        for (it_.slot = 0; it_.Next(&item);) {
            slots.push_back(item.slot);
        }
        return slots;
    }

    CDataBase store_{64 * 1024};
    PeripheralObjects objects_;
    pl_iterator it_{&objects_};
    std::vector<uint32_t> editWrites_;
};

// Slot 3 holds text but id 0, so Next passes over it and returns slot 254 first.
TEST_F(ListIterator, NextSkipsFreeSlotsToTheLastOne) {
    List(254, 13, "42105,2");
    List(3, 0, "ignored");  // id 0: free, whatever its text
    pl_iterator::Item item;
    ASSERT_TRUE(it_.Next(&item));
    EXPECT_EQ(item.slot, 254);
    EXPECT_EQ(item.id, 13);
    EXPECT_STREQ(item.descriptor, "42105,2");
    // The cursor stands one past the slot returned. With 255 slots that is the end, and later
    // calls keep failing.
    EXPECT_EQ(it_.slot, 255);
    EXPECT_FALSE(it_.Next(&item));
    EXPECT_FALSE(it_.Next(&item));

    uint16_t slot = 0;
    EXPECT_TRUE(it_.FindPeripheralEntry(13, &slot));
    EXPECT_EQ(slot, 254);
    EXPECT_FALSE(it_.HasEntry(14));
    it_.slot = 0;
    // NextFree reports the first free slot (0 here) without moving the cursor.
    ASSERT_TRUE(it_.NextFree(&slot));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(it_.slot, 0) << "NextFree leaves the cursor";
    // Sets the status of the slot that lists id 13. An id not listed is refused.
    EXPECT_TRUE(it_.SetPeripheralEntryError(13, 2));
    EXPECT_EQ(store_.Get(dbo::peripheralListStatus, 254), 2u);
    EXPECT_FALSE(it_.SetPeripheralEntryError(14, 2));
}

// AddEntry takes the first free slot, cuts its text at 39 characters and leaves the edit flag
// as it found it; it refuses a listed id and a full list.
TEST_F(ListIterator, AddEntryWithTheEditFlagBracket) {
    List(0, 90);
    // Status 2 is preset on slot 1 to show that AddEntry resets the status of the slot it takes to
    // 0.
    store_.Set(dbo::peripheralListStatus, 2, 0, 1);
    ASSERT_TRUE(it_.AddEntry(11, "%X,%d", 0x42105, 2));
    EXPECT_EQ(store_.Get(dbo::brenPeripheralID, 1), 11u);
    EXPECT_EQ(store_.Get(dbo::peripheralListStatus, 1), 0u);
    EXPECT_EQ(Text(dbo::brenPeripheralParameters, 1), "42105,2");
    // The bracket writes 1 before the edit and the old value 2 after it.
    EXPECT_EQ(editWrites_, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(store_.Get(dbo::brenPeripheralListEdit), 2u) << "2 stays 2";

    // With the flag already 1, both writes of the bracket are 1.
    store_.Set(dbo::brenPeripheralListEdit, 1, 0);
    editWrites_.clear();
    const std::string longText(60, 'A');
    ASSERT_TRUE(it_.AddEntry(12, "%s", longText.c_str()));
    EXPECT_EQ(Text(dbo::brenPeripheralParameters, 2), longText.substr(0, 39));
    EXPECT_EQ(editWrites_, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(store_.Get(dbo::brenPeripheralListEdit), 1u) << "1 stays 1";

    editWrites_.clear();
    // A refused add writes nothing, not even the bracket.
    EXPECT_FALSE(it_.AddEntry(11, "1")) << "listed already";
    EXPECT_FALSE(it_.AddEntry(0, "1")) << "0 marks a free slot";
    EXPECT_TRUE(editWrites_.empty()) << "nothing changed";

    // Slots 0 to 2 are used already, so filling 3 to 254 leaves no free slot among the 255.
    for (uint16_t slot = 3; slot < 255; ++slot) {
        List(slot, uint16_t(1000 + slot));
    }
    EXPECT_FALSE(it_.AddEntry(13, "1")) << "full";
    EXPECT_TRUE(editWrites_.empty());
    EXPECT_EQ(Used().size(), 255u);
}

TEST_F(ListIterator, RemoveAndClear) {
    List(4, 11, "42105,2");
    List(9, 12, "42106,2");
    // Aux text and a status are set on slot 4 to show that RemoveEntry clears every column of the
    // slot.
    store_.SetText(dbo::brenPeripheralAuxIOTableIndex, "0x1", 4, 0, 4);
    store_.Set(dbo::peripheralListStatus, 1, 0, 4);
    // An unlisted id is refused before the bracket, so no flag write is recorded.
    EXPECT_FALSE(it_.RemoveEntry(13));
    EXPECT_TRUE(editWrites_.empty());
    ASSERT_TRUE(it_.RemoveEntry(11));
    EXPECT_EQ(store_.Get(dbo::brenPeripheralID, 4), 0u);
    EXPECT_EQ(store_.Get(dbo::peripheralListStatus, 4), 0u);
    EXPECT_EQ(Text(dbo::brenPeripheralParameters, 4), "");
    EXPECT_EQ(Text(dbo::brenPeripheralAuxIOTableIndex, 4), "");
    EXPECT_EQ(editWrites_, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Used(), std::vector<uint16_t>{9});

    editWrites_.clear();
    // Slots 9 and 200 are in use, yet ClearAll records one bracket around the whole clear, not one
    // per slot.
    List(200, 13);
    it_.ClearAll();
    EXPECT_TRUE(Used().empty());
    EXPECT_EQ(Text(dbo::brenPeripheralParameters, 9), "");
    EXPECT_EQ(editWrites_, (std::vector<uint32_t>{1, 2}));
}

TEST(ListIteratorWithoutStore, ReadsAnEmptyListAndEditsNothing) {
    // Built with no object table: every read finds nothing, every edit fails, and ClearAll returns
    // quietly.
    pl_iterator it;
    pl_iterator::Item item;
    EXPECT_FALSE(it.Next(&item));
    EXPECT_FALSE(it.AddEntry(11, "1"));
    EXPECT_FALSE(it.RemoveEntry(11));
    it.ClearAll();
}

}  // namespace
}  // namespace pl_iterator_test
