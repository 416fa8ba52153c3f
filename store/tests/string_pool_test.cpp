// The "dynamic database" pool: limits, reuse of freed space, bad handles, and the store's
// allocation-failure lines.

#include "store/string_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/arena_allocator.h"
#include "store/object_ids.h"
#include "store/tests/db_test_support.h"

namespace string_pool_test {
namespace {
// Sizes the buffer from Length and lets CopyOut fill it, ignoring CopyOut's result and the
// reported length. A bad handle has length 0, so this yields an empty string rather than failing.
std::string Copy(const StringPool& pool, StringHandle handle) {
    uint32_t length = 0;
    std::string out(pool.Length(handle), '\0');
    pool.CopyOut(handle, out.data(), static_cast<uint32_t>(out.size()), &length);
    return out;
}

// Store answers 0 on success and gives a nonzero handle. Equals checks the length as well as the
// bytes, so the prefix "ab" of length 2 does not match "abc".
TEST(StringPool, BlocksHoldLengthBytesAndNul) {
    StringPool pool("test", 4096);
    StringHandle handle = 0;
    ASSERT_EQ(pool.Store("abc", 3, &handle), 0u);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(pool.Length(handle), 3u);
    EXPECT_EQ(Copy(pool, handle), "abc");
    EXPECT_TRUE(pool.Equals(handle, "abc", 3));
    EXPECT_FALSE(pool.Equals(handle, "abd", 3));
    EXPECT_FALSE(pool.Equals(handle, "ab", 2));
    // A partial copy still reports the whole length.
    char two[2];
    uint32_t length = 0;
    // A buffer shorter than the block still counts as success; only the first two bytes are
    // copied.
    EXPECT_TRUE(pool.CopyOut(handle, two, 2, &length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_TRUE(pool.Overwrite(handle, "xyz", 3));
    EXPECT_EQ(Copy(pool, handle), "xyz");
    // A text longer than the one the block was stored with is refused, while a text of the same
    // length is taken in place.
    EXPECT_FALSE(pool.Overwrite(handle, "wxyz", 4));
}

// The whole arena is the limit: the largest string of an empty pool fills it exactly.
TEST(StringPool, LargestStringFillsTheArena) {
    for (uint32_t size : {4096u, StringPool::kDefaultSize}) {
        SCOPED_TRACE(size);
        StringPool pool("test", size);
        // Five octets of each block go beyond the text. The largest text is therefore the arena
        // less the pool header less those five.
        const uint32_t largest = size - StringPool::kHeaderSize - 5;
        const std::string text(largest + 1, 'x');
        StringHandle handle = 0;
        // One octet over the limit fails with kNoMemory and leaves the handle at 0.
        EXPECT_EQ(pool.Store(text.data(), largest + 1, &handle), StringPool::kNoMemory);
        EXPECT_EQ(handle, 0u);
        ASSERT_EQ(pool.Store(text.data(), largest, &handle), 0u);
        // The single block takes every byte, so nothing is left over and there are no free
        // fragments.
        EXPECT_EQ(pool.Info().available, 0u);
        EXPECT_EQ(pool.Info().fragments, 0u);
        StringHandle none = 0;
        EXPECT_EQ(pool.Store("a", 1, &none), StringPool::kNoMemory);
        EXPECT_TRUE(pool.Release(handle));
        // Releasing the only block gives back everything but the header.
        EXPECT_EQ(pool.Info().available, size - StringPool::kHeaderSize);
        // Adding the five overhead octets to a length of 0xFFFFFFFF would pass 32 bits, and the
        // pool must still answer kNoMemory.
        EXPECT_EQ(pool.Store(text.data(), 0xFFFFFFFF, &none), StringPool::kNoMemory);
    }
}

// The volatile defaults store 1638 block bitmaps of 1024 octets at every start; they must fit
// together with room for the other strings.
TEST(StringPool, HoldsTheBlockBitmapsOfTheVolatileDefaults) {
    StringPool pool;
    const std::string bitmap(1024, '\0');
    std::vector<StringHandle> handles;
    // 26 × 63 = 1638 bitmaps of 1024 octets is 1677312 octets of text, plus five octets per block.
    // More than 300000 octets must remain after that.
    for (int i = 0; i < 26 * 63; ++i) {
        StringHandle handle = 0;
        ASSERT_EQ(pool.Store(bitmap.data(), 1024, &handle), 0u) << i;
        handles.push_back(handle);
    }
    EXPECT_EQ(pool.BlockCount(), 1638u);
    EXPECT_GT(pool.Info().available, 300000u);
}

TEST(StringPool, FreedNeighboursMergeIntoOneBlock) {
    StringPool pool("test", 1024);
    StringHandle a = 0, b = 0, c = 0, d = 0;
    // Four adjacent 100-octet blocks, each taking 105 octets. Freeing a and c then leaves free
    // pieces that are not next to each other.
    ASSERT_EQ(pool.Store(std::string(100, 'a').data(), 100, &a), 0u);
    ASSERT_EQ(pool.Store(std::string(100, 'b').data(), 100, &b), 0u);
    ASSERT_EQ(pool.Store(std::string(100, 'c').data(), 100, &c), 0u);
    ASSERT_EQ(pool.Store(std::string(100, 'd').data(), 100, &d), 0u);
    EXPECT_TRUE(pool.Release(a));
    EXPECT_TRUE(pool.Release(c));
    EXPECT_EQ(pool.Info().fragments, 3u);  // a, c and the tail
    // The live neighbours of the freed blocks must be untouched.
    EXPECT_EQ(Copy(pool, b), std::string(100, 'b'));
    EXPECT_EQ(Copy(pool, d), std::string(100, 'd'));
    EXPECT_TRUE(pool.Release(b));  // joins a and c
    EXPECT_TRUE(pool.Release(d));  // joins everything
    EXPECT_EQ(pool.Info().fragments, 1u);
    // After all merges, the one free fragment starts right after the header again.
    EXPECT_EQ(pool.Info().firstFree, StringPool::kHeaderSize);
    EXPECT_EQ(pool.Info().available, 1024u - StringPool::kHeaderSize);
    StringHandle big = 0;
    // 1011 + 5 = 1016 = 1024 − 8, where 8 is the header size implied by "Avail 248" for the
    // 256-octet pool below. So this store succeeds only if the four freed blocks and the tail
    // really became one block.
    EXPECT_EQ(pool.Store(std::string(1011, 'z').data(), 1011, &big), 0u);
}

TEST(StringPool, BadHandlesAreIgnored) {
    StringPool pool("test", 1024);
    StringHandle a = 0;
    ASSERT_EQ(pool.Store("live", 4, &a), 0u);
    // None of these is the start of a live block: 0, 1 and 4 lie in the header, a+1 and a+8 lie
    // past the start of the live block, 1024 is the arena's end, and 0xFFFFFFF8 is far outside it.
    for (StringHandle bad : {0u, 1u, 4u, a + 8, a + 1, 1024u, 0xFFFFFFF8u}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pool.Release(bad));
        char out[8];
        // The length is preset to 7, so the check below proves CopyOut clears it on a bad handle.
        uint32_t length = 7;
        EXPECT_FALSE(pool.CopyOut(bad, out, sizeof out, &length));
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(pool.Length(bad), 0u);
        EXPECT_FALSE(pool.Overwrite(bad, "abcd", 4));
    }
    EXPECT_TRUE(pool.Release(a));
    // A second release of the same handle is refused. The available count shows it changed
    // nothing.
    EXPECT_FALSE(pool.Release(a));  // twice
    EXPECT_EQ(pool.Info().available, 1024u - StringPool::kHeaderSize);
}

// A pool over another allocator gives every live block back when it goes.
class CountingAllocator : public ArenaAllocator {
public:
    // Reports "counted" as its name over a 4096-octet arena. The counter it points to is shared
    // with the test, which must outlive the allocator.
    explicit CountingAllocator(int* outstanding)
        : ArenaAllocator("counted", 4096), n_(outstanding) {}
    uint32_t Allocate(uint32_t size, uint32_t* offset) override {
        const uint32_t status = ArenaAllocator::Allocate(size, offset);
        *n_ += status == 0 ? 1 : 0;
        return status;
    }
    void Release(uint32_t offset) override {
        // Every Release lowers the count before handing the offset to the base arena.
        --*n_;
        ArenaAllocator::Release(offset);
    }

private:
    // Not owned; it points at the test's counter.
    int* n_;
};

TEST(StringPool, SharedAllocatorGetsItsBlocksBack) {
    int outstanding = 0;
    {
        // The pool owns the allocator. When the scope ends, the pool's destruction must release
        // the "two" block through it.
        StringPool pool(std::make_unique<CountingAllocator>(&outstanding));
        StringHandle a = 0, b = 0;
        ASSERT_EQ(pool.Store("one", 3, &a), 0u);
        ASSERT_EQ(pool.Store("two", 3, &b), 0u);
        EXPECT_TRUE(pool.Release(a));
        EXPECT_EQ(outstanding, 1);
        // The pool's name is the allocator's.
        EXPECT_STREQ(pool.Name(), "counted");
    }
    EXPECT_EQ(outstanding, 0);
}

TEST_F(DbTest, StringPoolIsReplacedOnlyWhileEmpty) {
    // The pool may be swapped while the database holds no strings. Once object 68 holds "abc", a
    // swap is refused and the old pool keeps the string. A null pool is refused as well.
    EXPECT_TRUE(db->UseStringPool(std::make_unique<StringPool>("other", 4096)));
    EXPECT_STREQ(db->Pool().Name(), "other");
    PokeString(68, "abc", DbImage::kNv);
    EXPECT_FALSE(db->UseStringPool(std::make_unique<StringPool>("third", 4096)));
    EXPECT_EQ(Read(68, DbImage::kNv), "abc");
    EXPECT_FALSE(db->UseStringPool(nullptr));
}

class SmallPoolTest : public DbTest {
protected:
    // A 256-octet arena, of which 248 is available to blocks.
    uint32_t PoolSize() const override { return 256; }
};

TEST_F(SmallPoolTest, AllocationFailureLeavesTheObjectEmptyAndLogs) {
    // 300 octets need 305 with overhead, more than the 248 available. The write fails with
    // kDbGenError, logs the size and the pool state, and journals or announces nothing.
    const std::string big(300, 'x');
    EXPECT_EQ(db->SetString(dbo::monochromeColor.id, 4, big.data(), 300, DbImage::kNv, kDbNotify),
              kDbGenError);
    EXPECT_EQ(CapturedDebug(),
              "NV Allocation Error:16! Ptr:00000000, Size:305\n"
              "Byte Pool Info for dynamic database 0x00000008 Avail 248 Frag\n");
    EXPECT_EQ(Read(68, DbImage::kNv), "");
    EXPECT_TRUE(journal.Records().empty());
    EXPECT_TRUE(sink.Letters().empty());

    // A string the pool holds, then a replacement that does not fit even alone: the object is
    // empty afterwards and its block is free again.
    PokeString(200, std::string(100, 'a'), DbImage::kVolatile);
    CapturedDebug().clear();
    // 250 + 5 = 255 exceeds 248 even with the 100-octet block freed. The object's stored handle
    // then reads 0, and no block stays live.
    EXPECT_EQ(db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, big.data(), 250,
                            DbImage::kVolatile, 0),
              kDbGenError);
    EXPECT_EQ(CapturedDebug(),
              "V Allocation Error:16! Ptr:00000000, Size:255\n"
              "Byte Pool Info for dynamic database 0x00000008 Avail 248 Frag\n");
    EXPECT_EQ(Read(200, DbImage::kVolatile), "");
    EXPECT_EQ(db->GetInt(dbo::statMultiCurrentFieldValue.Row(9), 4, DbImage::kVolatile), 0u);
    EXPECT_EQ(db->Pool().BlockCount(), 0u);
}

TEST_F(SmallPoolTest, ReplacementThatFitsOnlyAfterTheOldBlockIsFreed) {
    // 150 octets take 155, leaving 93. The 165 octets that 160 need fit only once the old block is
    // gone, so the setter must free before it allocates.
    PokeString(200, std::string(150, 'a'), DbImage::kVolatile);
    const std::string next(160, 'b');
    EXPECT_EQ(db->SetString(dbo::statMultiCurrentFieldValue.Row(9), 4, next.data(), 160,
                            DbImage::kVolatile, 0),
              kDbOk);
    EXPECT_EQ(Read(200, DbImage::kVolatile), next);
    EXPECT_EQ(CapturedDebug(), "");
}

TEST_F(SmallPoolTest, TraceLevelZeroHidesTheAllocationLines) {
    // With trace level 0 the failure still returns kDbGenError, but it writes no debug lines.
    DebugSetTraceLevel(0);
    EXPECT_EQ(db->SetString(dbo::monochromeColor.id, 4, std::string(300, 'x').data(), 300,
                            DbImage::kNv, 0),
              kDbGenError);
    EXPECT_EQ(CapturedDebug(), "");
}
}  // namespace
}  // namespace string_pool_test
