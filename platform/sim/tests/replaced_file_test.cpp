/*
 * Tests for sim::ReplacedFile, which puts a whole byte buffer under one path and keeps a hidden
 * spare file beside it. Each test gets its own mkdtemp directory, which TearDown removes, and
 * reads the file back directly to compare it with what was written. The tests cover writes that
 * grow and shrink, spares left by an earlier writer or a second writer, a reader holding the old
 * file open, writes after either file was deleted, and refusal of empty data or a missing
 * directory.
 */
#include "platform/sim/replaced_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace replaced_file_test {
namespace {

namespace fs = std::filesystem;

class ReplacedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dms-replaced-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so tmpl holds the created directory's name
        // afterwards; a failed ASSERT here stops the test before it runs.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/latest.png";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<uint8_t> Read() const {
        std::ifstream in(path_, std::ios::binary);
        // A missing file leaves the stream failed, so the result is an empty vector rather than an
        // error.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // This is the only other name the first test allows in the directory.
    std::string Spare() const { return dir_ + "/.latest.png.spare"; }
    static std::vector<uint8_t> Bytes(size_t size, uint8_t fill) {
        std::vector<uint8_t> bytes(size, fill);
        // For example, Bytes(300, 'a') ends in uint8_t(300) = 44, so buffers of different lengths
        // differ in their last byte.
        bytes.back() = uint8_t(size);  // a shorter rewrite must not keep the old tail
        return bytes;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(ReplacedFileTest, EachWriteReadsBackWholeWhateverItsLength) {
    sim::ReplacedFile file(path_);
    // The sizes cross 4096 in both directions and shrink after larger writes (9000 then 1), so a
    // rewrite that kept any of the earlier length fails the comparison.
    for (const size_t size : {3218u, 9000u, 1u, 4096u, 4095u, 70000u, 12u}) {
        const auto bytes = Bytes(size, uint8_t(size * 7));
        ASSERT_TRUE(file.Write(bytes)) << size;
        EXPECT_EQ(Read(), bytes) << size;
    }
    // Only the file and its hidden spare: nothing piles up in the directory.
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) {
        ++names;
    }
    // latest.png and .latest.png.spare.
    EXPECT_EQ(names, 2u);
    EXPECT_TRUE(fs::exists(Spare()));
}

TEST_F(ReplacedFileTest, SparesLeftByAnEarlierWriterKeepNoTail) {
    {
        // A 9000-byte spare made before any ReplacedFile exists must not leave its tail in the
        // 300-byte result.
        std::ofstream old(Spare(), std::ios::binary);
        old << std::string(9000, 'x');
    }
    sim::ReplacedFile file(path_);
    ASSERT_TRUE(file.Write(Bytes(300, 'a')));
    EXPECT_EQ(Read(), Bytes(300, 'a'));
    // A second writer on the same path finds both files of the first.
    ASSERT_TRUE(file.Write(Bytes(7000, 'b')));
    // At this point the first writer has left a 7000-byte file and a spare, and the second
    // writer's 200-byte and 100-byte writes must drop both tails.
    sim::ReplacedFile second(path_);
    ASSERT_TRUE(second.Write(Bytes(200, 'c')));
    EXPECT_EQ(Read(), Bytes(200, 'c'));
    ASSERT_TRUE(second.Write(Bytes(100, 'd')));
    EXPECT_EQ(Read(), Bytes(100, 'd'));
}

TEST_F(ReplacedFileTest, AReaderOfTheFileKeepsWhatItOpenedAcrossTheNextWrite) {
    sim::ReplacedFile file(path_);
    ASSERT_TRUE(file.Write(Bytes(5000, 'a')));
    ASSERT_TRUE(file.Write(Bytes(3000, 'b')));
    // The reader opens the 3000-byte file before the next write, and it must still read those
    // bytes afterwards. That only holds if the write puts a different file under the name rather
    // than overwriting the open one.
    std::ifstream reader(path_, std::ios::binary);
    ASSERT_TRUE(file.Write(Bytes(100, 'c')));
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(reader), {}), Bytes(3000, 'b'));
    EXPECT_EQ(Read(), Bytes(100, 'c'));
}

TEST_F(ReplacedFileTest, WritesLandAfterTheFileOrItsSpareWasRemoved) {
    sim::ReplacedFile file(path_);
    ASSERT_TRUE(file.Write(Bytes(2000, 'a')));
    ASSERT_TRUE(file.Write(Bytes(2100, 'b')));
    // The file and the spare are removed in turn, twice each. The spare's name is 7 characters
    // longer than the file's, so the two removals write different sizes and fills, and the
    // 800-byte write after each one checks that the pair works again.
    for (const std::string& removed : {path_, Spare(), path_, Spare()}) {
        ASSERT_TRUE(fs::remove(removed)) << removed;
        const auto bytes = Bytes(1500 + removed.size(), uint8_t(removed.size()));
        ASSERT_TRUE(file.Write(bytes)) << removed;
        EXPECT_EQ(Read(), bytes) << removed;
        ASSERT_TRUE(file.Write(Bytes(800, 'z')));
        EXPECT_EQ(Read(), Bytes(800, 'z'));
    }
}

TEST_F(ReplacedFileTest, NothingToWriteOrNowhereToWriteItIsRefused) {
    sim::ReplacedFile file(path_);
    ASSERT_TRUE(file.Write(Bytes(300, 'a')));
    // The refused empty write must leave the 300-byte content untouched.
    EXPECT_FALSE(file.Write({}));
    EXPECT_EQ(Read(), Bytes(300, 'a'));
    // The parent directory "missing" does not exist, so there is nowhere to create the file.
    sim::ReplacedFile nowhere(dir_ + "/missing/latest.png");
    EXPECT_FALSE(nowhere.Write(Bytes(300, 'a')));
}

}  // namespace
}  // namespace replaced_file_test
