// Aux-io index texts: written as "0x%X" values joined by ",", read back leniently, kept in the
// list's column with their NUL.
#include "peripherals/aux_io_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/data_base.h"

namespace aux_io_index_test {
namespace {

// Each slot starts as 0xDEAD so a slot the parser did not write would show up. The vector is then
// cut to the count ParseAuxIoIndexList returns, so only parsed values are compared.
std::vector<uint32_t> Parse(const std::string& text, size_t capacity = 16) {
    std::vector<uint32_t> values(capacity, 0xDEAD);
    values.resize(ParseAuxIoIndexList(text.data(), text.size(), values.data(), values.size()));
    return values;
}

TEST(AuxIoIndex, TextsToValues) {
    struct Case {
        std::string text;
        std::vector<uint32_t> values;
    };
    // The reader is lenient. The "0x" or "0X" prefix is optional. A field with no hex digits reads
    // as 0, so "," and "0x" each give one 0. Leading spaces are not skipped, so "  7" is 0. Only
    // the low 32 bits are kept, so 0x123456789 becomes 0x23456789.
    const Case cases[] = {
        {"0x1,0x2A,0xFFFFFFFF", {1, 0x2A, 0xFFFFFFFF}},
        {"1,2a,0X3", {1, 0x2A, 3}},
        {"", {}},
        {",", {0}},
        {"0x", {0}},
        {"0x12zz,0x5", {0x12, 5}},  // the rest of a field after its digits is skipped
        {"  7", {0}},
        {"0x123456789", {0x23456789}},
        {std::string("0x4\0,0x5", 8), {4}},  // the text ends at its NUL
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.text), c.values) << c.text;
    }
    // With capacity 2, "1,2,3,4" returns 2 and the last two fields are never stored.
    EXPECT_EQ(Parse("1,2,3,4", 2), (std::vector<uint32_t>{1, 2})) << "beyond capacity dropped";
    // A null text with a non-zero length gives a count of 0 and writes nothing.
    EXPECT_EQ(ParseAuxIoIndexList(nullptr, 5, nullptr, 0), 0u);
}

TEST(AuxIoIndex, ValuesToTextAndBackThroughTheList) {
    char text[32];
    const uint32_t values[] = {0x10, 0xABC, 0};
    // "0x10,0xABC,0x0" is 4 + 1 + 5 + 1 + 3 = 14 characters. The return value leaves out the NUL,
    // which still needs a fifteenth byte.
    EXPECT_EQ(FormatAuxIoIndexList(values, 3, text, sizeof text), 14);
    EXPECT_STREQ(text, "0x10,0xABC,0x0");
    EXPECT_EQ(FormatAuxIoIndexList(values, 3, text, 14), -1) << "no room for the NUL";
    // On failure the buffer is left as an empty string, not a partial list.
    EXPECT_STREQ(text, "");
    // Zero values write an empty text and return 0.
    EXPECT_EQ(FormatAuxIoIndexList(values, 0, text, sizeof text), 0);

    CDataBase store(64 * 1024);
    const PeripheralObjects objects = StoreObjects(store);
    const std::vector<uint32_t> rows = {3, 0x40, 0x7FF};
    // Row 254 of the aux-io index column holds the three values as one NUL-terminated text.
    ASSERT_TRUE(WriteAuxIoIndexList(objects, 254, rows));
    uint32_t length = 0;
    const char* stored = store.GetText(dbo::brenPeripheralAuxIOTableIndex, &length, 254);
    // The stored length is the 14 characters plus the NUL, so a reader must drop the terminator
    // before parsing.
    EXPECT_EQ(std::string(stored, length), std::string("0x3,0x40,0x7FF\0", 15)) << "NUL counted";
    EXPECT_EQ(ReadAuxIoIndexList(objects, 254), rows);
    // A row that was never written reads back as no values.
    EXPECT_TRUE(ReadAuxIoIndexList(objects, 253).empty());

    // Row 255 lies past the end of the list, so the write is refused and the read is empty.
    EXPECT_FALSE(WriteAuxIoIndexList(objects, 255, rows)) << "beyond the list";
    EXPECT_TRUE(ReadAuxIoIndexList(objects, 255).empty());
    const std::vector<uint32_t> many(30, 0xFFFFFFFF);  // 30 x 11 octets: too long
    EXPECT_FALSE(WriteAuxIoIndexList(objects, 254, many));
    // The failed long write leaves the earlier three-value row in place.
    EXPECT_EQ(ReadAuxIoIndexList(objects, 254), rows) << "left as it was";
}

}  // namespace
}  // namespace aux_io_index_test
