// The sequence repeats from its seed, stays within its range and differs between seeds.
#include "runtime/random_sequence.h"

#include <gtest/gtest.h>

#include <vector>

namespace random_sequence_test {
namespace {

std::vector<uint32_t> Draw(uint32_t seed, int count) {
    RandomSequenceSeed(seed);
    std::vector<uint32_t> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(RandomSequenceNext());
    }
    return values;
}

TEST(RandomSequence, RepeatsFromItsSeedWithinItsRange) {
    const std::vector<uint32_t> first = Draw(1990, 1000);
    EXPECT_EQ(Draw(1990, 1000), first);
    EXPECT_NE(Draw(1991, 1000), first);
    for (uint32_t v : first) {
        EXPECT_LE(v, kRandomSequenceMax);
    }
    // The C standard's example recurrence from seed 1.
    EXPECT_EQ(Draw(1, 2), (std::vector<uint32_t>{16838, 5758}));
}

}  // namespace
}  // namespace random_sequence_test
