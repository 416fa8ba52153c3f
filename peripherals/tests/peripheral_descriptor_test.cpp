// Descriptor texts to their eight values, whatever the text holds.
#include "peripherals/peripheral_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace peripheral_descriptor_test {
namespace {

// Each case first fills the eight slots with 0xDEAD. Any slot the parser failed to write would
// still hold that value, so every slot past the parsed values is checked to be 0.
TEST(PeripheralDescriptor, FieldsToValues) {
    const std::string zeros39(39, '0');
    struct Case {
        const char* what;
        std::string text;
        // The field count goes on past the eighth field, so "1,...,A" gives 10. Empty text counts
        // as one field.
        size_t fields;
        std::vector<uint32_t> values;  // the first ones; the rest are 0
    };
    // Some cases traced: "Fx" gives 0xF0 because x counts as digit 0. "123456789" keeps its last
    // eight digits, giving 0x23456789. The 40th character '5' after 39 zeros is cut off, giving 0,
    // while 38 zeros and '5' make 39 characters and keep the 5.
    const Case cases[] = {
        {"sensor", "42100,1", 2, {0x42100, 1}},
        {"lone comma", ",", 2, {0, 0}},
        {"not hex", "zz", 1, {0}},
        {"empty", "", 1, {0}},
        {"lower case, other digits count 0", "a1,Fx", 2, {0xA1, 0xF0}},
        {"the last eight digits", "123456789", 1, {0x23456789}},
        {"eight fields", "1,2,3,4,5,6,7,8", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"fields beyond the eighth ignored", "1,2,3,4,5,6,7,8,9,A", 10, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a field is cut after 39 characters", zeros39 + "5,7", 2, {0, 7}},
        {"39 characters kept", zeros39.substr(1) + "5,7", 2, {5, 7}},
    };
    for (const Case& c : cases) {
        uint32_t args[kPeripheralArgCount];
        std::fill(std::begin(args), std::end(args), 0xDEADu);
        EXPECT_EQ(ParsePeripheralDescriptor(c.text.c_str(), args), c.fields) << c.what;
        for (size_t i = 0; i < kPeripheralArgCount; ++i) {
            EXPECT_EQ(args[i], i < c.values.size() ? c.values[i] : 0u) << c.what << " field " << i;
        }
    }
}

// Without an args array the parser writes into the shared g_PeripheralArgs. A null text returns 0
// and sets all eight values back to 0, so nothing from the earlier "42105,2" remains.
TEST(PeripheralDescriptor, NullTextAndTheSharedScratch) {
    EXPECT_EQ(ParsePeripheralDescriptor("42105,2"), 2u);
    EXPECT_EQ(g_PeripheralArgs[0], 0x42105u);
    EXPECT_EQ(g_PeripheralArgs[1], 2u);
    EXPECT_EQ(ParsePeripheralDescriptor(nullptr), 0u);
    for (uint32_t v : g_PeripheralArgs) {
        EXPECT_EQ(v, 0u);
    }
    // A long text of many fields and long fields stays within the buffers.
    const std::string huge = std::string(5000, 'F') + std::string(300, ',') + std::string(900, '1');
    EXPECT_EQ(ParsePeripheralDescriptor(huge.c_str()), 301u);
    EXPECT_EQ(g_PeripheralArgs[0], 0xFFFFFFFFu);
    EXPECT_EQ(g_PeripheralArgs[1], 0u);
}

}  // namespace
}  // namespace peripheral_descriptor_test
