#include "platform/sim/run_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace run_deflate_test {
namespace {

namespace {

// Inflates a raw deflate stream; empty on any error, or when the stream has trailing bytes.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& stream, size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return {};
    }
    std::vector<uint8_t> out(expected + 64);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_SYNC_FLUSH);
    const bool ok = (status == Z_OK || status == Z_BUF_ERROR) && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ok ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> Bytes(std::initializer_list<std::pair<uint8_t, size_t>> runs) {
    std::vector<uint8_t> v;
    for (const auto& [value, count] : runs) {
        v.insert(v.end(), count, value);
    }
    return v;
}

// Runs at and around the match limits (3 and 258), literals on both sides of the 8/9-bit code
// boundary (143, 144, 255), and noise: each block inflates to exactly its data.
TEST(RunDeflate, EveryBlockInflatesToItsData) {
    std::vector<uint8_t> noise(2000);
    uint32_t seed = 11;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245 + 12345;
        b = uint8_t(seed >> 16);
    }
    const struct {
        std::string name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x54}},
        {"literal codes", {0, 143, 144, 255, 143, 144}},
        {"runs of 2, 3 and 4", Bytes({{7, 3}, {9, 4}, {7, 5}})},
        {"run of 258", Bytes({{0, 259}})},
        {"runs past 258", Bytes({{0, 260}, {0xA8, 261}, {0x54, 262}, {1, 517}})},
        {"a picture band", Bytes({{0, 3},
                                  {0x54, 100},
                                  {0xA8, 3},
                                  {0x54, 137},
                                  {0, 2},
                                  {2, 1},
                                  {0, 244},
                                  {2, 1},
                                  {0, 244},
                                  {0, 245}})},
        {"noise", noise},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stream;
        sim::RunDeflate(c.data.data(), c.data.size(), &stream);
        EXPECT_EQ(Inflated(stream, c.data.size()), c.data) << c.name;
        EXPECT_EQ(stream.size() >= 4 ? stream[stream.size() - 1] : 0, 0xFF) << c.name;
    }
}

// Blocks appended one after another form one stream, each with its own bytes: a match never
// reaches back into the block before.
TEST(RunDeflate, JoinedBlocksInflateToTheJoinedData) {
    const std::vector<uint8_t> first = Bytes({{0x54, 300}});
    const std::vector<uint8_t> second = Bytes({{0x54, 1}, {0, 500}});
    std::vector<uint8_t> stream;
    sim::RunDeflate(first.data(), first.size(), &stream);
    const size_t firstSize = stream.size();
    sim::RunDeflate(second.data(), second.size(), &stream);
    std::vector<uint8_t> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(Inflated(stream, joined.size()), joined);
    // The second block alone inflates too: its first byte is a literal.
    EXPECT_EQ(Inflated({stream.begin() + long(firstSize), stream.end()}, second.size()), second);
    // A run costs a few bytes whatever its length.
    EXPECT_LT(firstSize, 20u);
}

}  // namespace

}  // namespace
}  // namespace run_deflate_test
