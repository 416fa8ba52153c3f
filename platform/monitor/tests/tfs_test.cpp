// The flash file system keeps, replaces and walks files across reboots and compacts at boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <set>

#include "platform/monitor/mon.h"
#include "platform/monitor/tests/temp_board.h"

namespace tfs_test {

using monitor_test::Contents;
using monitor_test::TempBoard;

namespace {

// Fixture that boots a monitor on a TempBoard before each test. Reboot destroys the current
// monitor before booting again on the same board_ member, so checks made after Reboot see what the
// next mount finds.
class TfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ = board_.Boot();
        ASSERT_NE(m_, nullptr);
    }
    void Reboot() {
        m_.reset();
        m_ = board_.Boot();
        ASSERT_NE(m_, nullptr);
    }
    TempBoard board_;
    std::unique_ptr<monitor::Monitor> m_;
};

TEST_F(TfsTest, StatGivesHeaderWithDataBehindIt) {
    ASSERT_EQ(mon_tfsadd("CONFIG.XML", "cfg", "e", "<xml/>", 6), TFS_OKAY);
    const TFILE* h = mon_tfsstat("CONFIG.XML");
    ASSERT_NE(h, nullptr);
    uint16_t hdrlen;
    uint32_t size;
    // The header is read as raw bytes here: a u16 hdrsize at offset 0 and a u32 filsize at offset
    // 4, as tfs.cpp lays it out. The data starts hdrsize bytes after the header. The flag text "e"
    // maps to TFS_EXEC.
    std::memcpy(&hdrlen, h, 2);
    std::memcpy(&size, reinterpret_cast<const char*>(h) + 4, 4);
    EXPECT_EQ(hdrlen, h->hdrsize);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h) + hdrlen, size), "<xml/>");
    EXPECT_STREQ(h->info, "cfg");
    EXPECT_EQ(h->flags, uint32_t(TFS_EXEC));
    // Lookup compares names exactly, so a name that differs only in case is not found.
    EXPECT_EQ(mon_tfsstat("config.xml"), nullptr);
    EXPECT_EQ(mon_tfsstat("missing"), nullptr);
}

// Each row is one call to mon_tfsadd with its expected result. A name of 200 characters is refused
// and one of 199 is accepted. A null info, flags or data counts as empty. Null data with a nonzero
// size is accepted only with the "i" flag (row "b"). 1<<20 bytes is larger than the whole data
// region, so it is refused as full.
TEST_F(TfsTest, AddRefusesBadArguments) {
    std::string longName(200, 'n');
    std::string maxName(199, 'n');
    struct Case {
        const char* name;
        const char* info;
        const char* flags;
        const void* data;
        long size;
        int result;
    } cases[] = {
        {nullptr, "", "", "x", 1, TFSERR_BADARG},
        {"", "", "", "x", 1, TFSERR_BADARG},
        {longName.c_str(), "", "", "x", 1, TFSERR_NAMETOOBIG},
        {maxName.c_str(), "", "", "x", 1, TFS_OKAY},
        {"a", "", "z", "x", 1, TFSERR_BADFLAG},
        {"a", "", "", nullptr, 5, TFSERR_BADARG},
        {"a", "", "", "x", -1, TFSERR_BADARG},
        {"a", "this info text is far too long for the header", "", "x", 1, TFSERR_BADARG},
        {"a", nullptr, nullptr, nullptr, 0, TFS_OKAY},
        {"b", "", "i", nullptr, 64, TFS_OKAY},
        {"c", "", "ebEilpcv", "x", 1, TFS_OKAY},
        {"big", "", "", "x", 1L << 20, TFSERR_FLASHFULL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mon_tfsadd(c.name, c.info, c.flags, c.data, c.size), c.result)
            << (c.name ? c.name : "(null)") << " flags " << (c.flags ? c.flags : "(null)");
    }
    // Each of the eight letters sets its own bit, so the expected value holds every attribute bit.
    EXPECT_EQ(mon_tfsstat("c")->flags, uint32_t(TFS_EXEC | TFS_EBIN | TFS_QRYBRUN | TFS_BRUN |
                                                TFS_IPMOD | TFS_CPRS | TFS_UNREAD | TFS_PROTECTED));
}

// Fifty small replacements fit behind the log: "generation 49" makes a record of Align8(272 + 13)
// = 288 bytes. So no reclaim runs, and both live and replaced records stay where Stat pointed.
TEST_F(TfsTest, StatPointerStaysValidWhileOtherFilesChange) {
    ASSERT_EQ(mon_tfsadd("keep", "", "", "kept data", 9), TFS_OKAY);
    ASSERT_EQ(mon_tfsadd("other", "", "", "first", 5), TFS_OKAY);
    const TFILE* keep = mon_tfsstat("keep");
    const TFILE* oldOther = mon_tfsstat("other");
    for (int i = 0; i < 50; ++i) {
        std::string data = "generation " + std::to_string(i);
        ASSERT_EQ(mon_tfsadd("other", "", "", data.data(), long(data.size())), TFS_OKAY);
    }
    ASSERT_EQ(mon_tfsunlink("other"), TFS_OKAY);
    EXPECT_EQ(mon_tfsstat("keep"), keep);
    EXPECT_EQ(Contents(keep), "kept data");
    // A replaced copy stays readable where it was.
    EXPECT_EQ(Contents(oldOther), "first");
    EXPECT_EQ(mon_tfsstat("other"), nullptr);
}

// "old" makes a record of Align8(272 + 3) = 280 bytes. Replacing it marks that record deleted, so
// dead space is 280 and the "//SF/" device state reports 1 dead record. After Reboot the walk of
// the log counts the same dead record again.
TEST_F(TfsTest, ReplaceKeepsOneCopyAcrossReboot) {
    ASSERT_EQ(mon_tfsadd("f", "", "", "old", 3), TFS_OKAY);
    long avail = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    ASSERT_EQ(mon_tfsadd("f", "", "", "new!", 4), TFS_OKAY);
    EXPECT_EQ(Contents(mon_tfsstat("f")), "new!");
    EXPECT_LE(mon_tfsctrl(TFS_AVAILABLE, 0, 0), avail);  // counted in whole blocks
    EXPECT_EQ(mon_tfsctrl(TFS_DEADSPACE, 0, 0), 272 + 8);
    EXPECT_EQ(mon_tfsctrl(TFS_DEVSTATE, reinterpret_cast<long>("//SF/"), 0), 1);
    Reboot();
    EXPECT_EQ(Contents(mon_tfsstat("f")), "new!");
    EXPECT_EQ(m_->GetTfs().FileCount(), 1u);
    EXPECT_EQ(mon_tfsctrl(TFS_DEADSPACE, 0, 0), 272 + 8);
}

// The "i" flag with null data writes no data bytes, so the 4096 bytes stay erased (0xFF). Ipmod
// accepts a byte only when it clears bits: (cur & src) == src. Example: 0x3E over 0x7E clears bit
// 6, which is allowed.
TEST_F(TfsTest, IpmodOnlyClearsBits) {
    ASSERT_EQ(mon_tfsadd("nv1.dat", "", "i", nullptr, 4096), TFS_OKAY);
    const TFILE* h = mon_tfsstat("nv1.dat");
    const uint8_t* data = reinterpret_cast<const uint8_t*>(h) + h->hdrsize;
    EXPECT_TRUE(std::all_of(data, data + 4096, [](uint8_t b) { return b == 0xFF; }));

    EXPECT_EQ(mon_tfsipmod("nv1.dat", "\x7E\x00\x07", 14, 3), TFS_OKAY);
    EXPECT_EQ(data[14], 0x7E);
    EXPECT_EQ(data[16], 0x07);
    // ">" over "~" clears one bit: allowed. "~" over ">" would set it again.
    EXPECT_EQ(mon_tfsipmod("nv1.dat", ">", 14, 1), TFS_OKAY);
    EXPECT_EQ(data[14], '>');
    EXPECT_EQ(m_->GetTfs().ZeroToOneAttempts(), 0u);
    // Bytes 14 and 15 pass, but 0x0F over 0x07 would set bit 3. Every byte is checked before
    // anything is programmed, which is why data[16] is unchanged.
    EXPECT_EQ(mon_tfsipmod("nv1.dat", "\x3E\x00\x0F", 14, 3), TFSERR_NOTPERMITTED);
    EXPECT_EQ(data[16], 0x07) << "a refused call writes nothing";
    EXPECT_EQ(mon_tfsipmod("nv1.dat", "~", 14, 1), TFSERR_NOTPERMITTED);
    // The counter goes up once per refused call, not once per refused byte.
    EXPECT_EQ(m_->GetTfs().ZeroToOneAttempts(), 2u);

    // Offset 4095 plus 2 bytes reaches byte 4097, which is past the file's 4096 bytes.
    EXPECT_EQ(mon_tfsipmod("nv1.dat", "xy", 4095, 2), TFSERR_WRITEMAX);
    EXPECT_EQ(mon_tfsipmod("nv1.dat", "x", -1, 1), TFSERR_BADARG);
    EXPECT_EQ(mon_tfsipmod("missing", "x", 0, 1), TFSERR_NOFILE);
    ASSERT_EQ(mon_tfsadd("plain", "", "", "abc", 3), TFS_OKAY);
    EXPECT_EQ(mon_tfsipmod("plain", "a", 0, 1), TFSERR_NOTPERMITTED);

    // After the reboot the "i" file still counts as live even though its bytes changed: the data
    // CRC is not checked for "i" files.
    Reboot();
    h = mon_tfsstat("nv1.dat");
    data = reinterpret_cast<const uint8_t*>(h) + h->hdrsize;
    EXPECT_EQ(data[14], '>');
    EXPECT_EQ(data[15], 0x00);
}

// Next returns the file whose name comes after prev's name in the index's std::string order. That
// is the same order std::sort uses, so "Bitmaps/..." and "CONFIG.XML" come before the lowercase
// names. Replacing a file moves its record but not its place in this order.
TEST_F(TfsTest, NextWalksNamesInOrderEvenWhenTheCurrentFileIsRemoved) {
    std::vector<std::string> names = {"nv2.dat",       "Bitmaps/b.bmp", "CONFIG.XML", "monrc",
                                      "Bitmaps/a.bmp", "nv1.dat",       "index.html"};
    for (const std::string& n : names) {
        ASSERT_EQ(mon_tfsadd(n.c_str(), "", "", "x", 1), TFS_OKAY);
    }
    ASSERT_EQ(mon_tfsadd("CONFIG.XML", "", "", "yy", 2),
              TFS_OKAY);  // replaced: same place in order
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> seen;
    for (const TFILE* h = mon_tfsnext(nullptr); h != nullptr; h = mon_tfsnext(h)) {
        seen.emplace_back(h->name);
    }
    EXPECT_EQ(seen, sorted);

    // Removing every ".bmp" while walking still visits each file once.
    seen.clear();
    // Unlink only clears the deleted byte, so h->name can still be read. Next then finds the
    // successor with upper_bound, even though the name has left the index.
    for (const TFILE* h = mon_tfsnext(nullptr); h != nullptr; h = mon_tfsnext(h)) {
        seen.emplace_back(h->name);
        if (std::strstr(h->name, ".bmp")) {
            ASSERT_EQ(mon_tfsunlink(h->name), TFS_OKAY);
        }
    }
    EXPECT_EQ(seen, sorted);
    EXPECT_EQ(mon_tfsstat("Bitmaps/a.bmp"), nullptr);
    EXPECT_EQ(mon_tfsunlink("Bitmaps/a.bmp"), TFSERR_NOFILE);
}

// Empty flash of 62 data blocks of 4096 bytes: 253952 − 272 = 253680 bytes are available. A file
// of that size makes a record of exactly 253952 bytes at offset 0, after which nothing fits.
// Unlinking it makes the whole region dead space.
TEST_F(TfsTest, CtrlRequests) {
    EXPECT_EQ(mon_tfsctrl(TFS_DEADSPACE, 0, 0), 0);
    long avail = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    EXPECT_EQ(avail, 62 * 4096 - 272);
    // A file of exactly the available size fits; then nothing does.
    std::vector<char> big(size_t(avail), 'b');
    ASSERT_EQ(mon_tfsadd("big", "", "", big.data(), avail), TFS_OKAY);
    EXPECT_EQ(mon_tfsctrl(TFS_AVAILABLE, 0, 0), 0);
    EXPECT_EQ(mon_tfsadd("one", "", "", "x", 1), TFSERR_FLASHFULL);
    EXPECT_EQ(mon_tfsunlink("big"), TFS_OKAY);
    EXPECT_EQ(mon_tfsctrl(TFS_DEADSPACE, 0, 0), 62 * 4096);
    // Blocks that hold nothing live count as available: they are erased when a file needs them.
    EXPECT_EQ(mon_tfsctrl(TFS_AVAILABLE, 0, 0), avail);
    EXPECT_EQ(mon_tfsctrl(TFS_DEVSTATE, reinterpret_cast<long>("//SF/"), 0), 1);
    // Only the "//SF/" device name is accepted. Any other name, a null name or an unknown request
    // returns TFSERR_BADARG.
    EXPECT_EQ(mon_tfsctrl(TFS_DEVSTATE, reinterpret_cast<long>("//RAM/"), 0), TFSERR_BADARG);
    EXPECT_EQ(mon_tfsctrl(TFS_DEVSTATE, 0, 0), TFSERR_BADARG);
    EXPECT_EQ(mon_tfsctrl(99, 0, 0), TFSERR_BADARG);

    // stamp is static so that the captureless lambda can read it. The unary + turns each lambda
    // into a function pointer, which Ctrl casts back from long.
    static unsigned long stamp = 1234;
    auto source = +[]() -> unsigned long { return stamp; };
    auto format = +[](unsigned long s, char* buf, int size) -> char* {
        std::snprintf(buf, size_t(size), "T%lu\n", s);
        return buf;
    };
    EXPECT_EQ(
        mon_tfsctrl(TFS_TIMEFUNCS, reinterpret_cast<long>(source), reinterpret_cast<long>(format)),
        0);
    // Nothing fits behind the full log, so Place reclaims. None of the 62 blocks holds a live
    // record, so all of them are erased, and "stamped" goes at offset 0.
    ASSERT_EQ(mon_tfsadd("stamped", "", "", "x", 1), TFS_OKAY);
    EXPECT_EQ(m_->GetTfs().ReclaimedBlocks(), 62u);
    EXPECT_EQ(mon_tfsstat("stamped")->modtime, 1234u);
    EXPECT_EQ(m_->GetTfs().FormatTime(mon_tfsstat("stamped")), "T1234\n");
    Reboot();  // no compaction without the boot flag; the file is found where it went
    ASSERT_NE(mon_tfsstat("stamped"), nullptr);
    EXPECT_EQ(Contents(mon_tfsstat("stamped")), "x");
    // After the reboot, Available takes the larger of two values: the room behind the block
    // holding "stamped", and the longest run of blocks with nothing live. Both are 61 blocks,
    // which is why it is less than avail.
    const long afterStamped = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    EXPECT_LT(afterStamped, avail);
    m_->Nvram().SetBootFlag(0x01);
    Reboot();
    // The test expects the boot to leave the boot flag at 0 after it was set to 0x01.
    EXPECT_EQ(m_->Nvram().BootFlag(), 0);
    // Packed behind "stamped": the largest file takes the blocks behind its block.
    EXPECT_EQ(mon_tfsctrl(TFS_AVAILABLE, 0, 0), avail - 4096);
    EXPECT_EQ(mon_tfsctrl(TFS_DEADSPACE, 0, 0), 0);
}

TEST_F(TfsTest, CompactionAtBootKeepsLiveFilesAndFreesDeadSpace) {
    // The fixed seed makes the same sequence every run. There are 20 names with sizes under 2000,
    // and about one step in five unlinks a name; an unlink of an absent name returns an error that
    // is ignored. The loop stops at the first refused add, so expect holds only adds that
    // succeeded.
    std::mt19937 rng(7);
    std::map<std::string, std::string> expect;
    for (int i = 0; i < 150; ++i) {
        std::string name = "file" + std::to_string(rng() % 20);
        std::string data(rng() % 2000, char('a' + rng() % 26));
        if (rng() % 5 == 0) {
            mon_tfsunlink(name.c_str());
            expect.erase(name);
            continue;
        }
        if (mon_tfsadd(name.c_str(), "", "", data.data(), long(data.size())) != TFS_OKAY)
            break;
        expect[name] = data;
    }
    ASSERT_EQ(mon_tfsadd("nv1.dat", "", "i", nullptr, 1000), TFS_OKAY);
    ASSERT_EQ(mon_tfsipmod("nv1.dat", "\x7F", 0, 1), TFS_OKAY);
    long dead = mon_tfsctrl(TFS_DEADSPACE, 0, 0);
    long avail = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    ASSERT_GT(dead, 100000);
    // Bit 7 of the flag is set along with bit 0, to show that the boot keeps bits other than bit
    // 0.
    m_->Nvram().SetBootFlag(0x81);
    Reboot();
    EXPECT_TRUE(m_->GetTfs().CompactedAtMount());
    EXPECT_EQ(m_->Nvram().BootFlag(), 0x80) << "only bit 0 is the monitor's";
    EXPECT_EQ(mon_tfsctrl(TFS_DEADSPACE, 0, 0), 0);
    // The dead space is available, to a block (the largest file takes whole blocks).
    EXPECT_GE(mon_tfsctrl(TFS_AVAILABLE, 0, 0), avail + dead - 4096);
    EXPECT_LE(mon_tfsctrl(TFS_AVAILABLE, 0, 0), avail + dead + 4096);
    for (const auto& [name, data] : expect)
        EXPECT_EQ(Contents(mon_tfsstat(name.c_str())), data) << name;
    EXPECT_EQ(m_->GetTfs().FileCount(), expect.size() + 1);
    // Compaction copies the "i" file's bytes as they are, so the byte changed earlier survives the
    // move.
    EXPECT_EQ(uint8_t(Contents(mon_tfsstat("nv1.dat"))[0]), 0x7F);
    // 0x3F over 0x7F clears bit 6, so the call is accepted.
    EXPECT_EQ(mon_tfsipmod("nv1.dat", "\x3F", 0, 1), TFS_OKAY) << "still modifiable in place";
}

// A TFS_CREATE descriptor gathers writes in the caller's buffer, and the file is added only at
// close. The mode's attribute bits become the file's flags. While the descriptor is open, an add
// of the same name is refused.
TEST_F(TfsTest, DescriptorAccess) {
    std::vector<char> buf(64);
    int fd = mon_tfsopen("new.txt", TFS_CREATE | TFS_EXEC, buf.data(), buf.size());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mon_tfsstat("new.txt"), nullptr) << "written at close";
    EXPECT_EQ(mon_tfswrite(fd, "hello ", 6), 6);
    EXPECT_EQ(mon_tfswrite(fd, "world", 5), 5);
    // After 11 bytes, the 64-byte buffer has 53 bytes left, so 60 more are refused.
    EXPECT_EQ(mon_tfswrite(fd, buf.data(), 60), TFSERR_WRITEMAX);
    EXPECT_EQ(mon_tfsadd("new.txt", "", "", "x", 1), TFSERR_FILEEXISTS);
    EXPECT_EQ(mon_tfsclose(fd, "info"), TFS_OKAY);
    EXPECT_EQ(Contents(mon_tfsstat("new.txt")), "hello world");
    EXPECT_EQ(mon_tfsstat("new.txt")->flags, uint32_t(TFS_EXEC));
    // Close clears the slot first, so a second close of the same fd finds nothing to close.
    EXPECT_EQ(mon_tfsclose(fd, nullptr), TFSERR_BADFD);
    EXPECT_EQ(mon_tfsopen("new.txt", TFS_CREATE, buf.data(), buf.size()), TFSERR_FILEEXISTS);
    EXPECT_EQ(mon_tfsopen("absent", TFS_RDONLY, nullptr, 0), TFSERR_NOFILE);

    std::vector<char> copy(64, 0);
    // A read-only open copies up to bufsize bytes of the file into the buffer. Because copy starts
    // zero-filled, the 11 bytes end up terminated.
    fd = mon_tfsopen("new.txt", TFS_RDONLY, copy.data(), copy.size());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(std::string(copy.data()), "hello world") << "the buffer gets the data";
    char part[8] = {};
    EXPECT_EQ(mon_tfsseek(fd, 6, TFS_BEGIN), 6);
    EXPECT_EQ(mon_tfsread(fd, part, 3), 3);
    EXPECT_EQ(std::string(part), "wor");
    // The read starts at position 9 of the 11-byte file, so only 2 bytes remain.
    EXPECT_EQ(mon_tfsread(fd, part, 8), 2);
    EXPECT_EQ(mon_tfsread(fd, part, 8), TFSERR_EOF);
    EXPECT_EQ(mon_tfsseek(fd, 12, TFS_BEGIN), TFSERR_EOF);
    EXPECT_EQ(mon_tfsseek(fd, -1, TFS_END), 10);
    EXPECT_EQ(mon_tfsseek(fd, 0, 7), TFSERR_BADARG);
    // An offset larger than the size is refused before it is added to the origin, so LONG_MAX
    // cannot overflow. LONG_MIN + 11 is negative, so it is refused as a bad argument.
    EXPECT_EQ(mon_tfsseek(fd, LONG_MAX, TFS_CURRENT), TFSERR_EOF);
    EXPECT_EQ(mon_tfsseek(fd, LONG_MIN, TFS_END), TFSERR_BADARG);
    EXPECT_EQ(mon_tfsseek(fd, 0, TFS_CURRENT), 10) << "a refused seek leaves the position";
    EXPECT_EQ(mon_tfswrite(fd, "x", 1), TFSERR_NOTPERMITTED);
    EXPECT_EQ(mon_tfsclose(fd, nullptr), TFS_OKAY);

    // Append rewrites the file at close, keeping its flags.
    fd = mon_tfsopen("new.txt", TFS_APPEND, buf.data(), buf.size());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mon_tfswrite(fd, "!", 1), 1);
    EXPECT_EQ(mon_tfsclose(fd, nullptr), TFS_OKAY);
    EXPECT_EQ(Contents(mon_tfsstat("new.txt")), "hello world!");
    EXPECT_STREQ(mon_tfsstat("new.txt")->info, "info");
    std::vector<char> tiny(4);
    // The 12-byte file does not fit the 4-byte buffer.
    EXPECT_EQ(mon_tfsopen("new.txt", TFS_APPEND, tiny.data(), tiny.size()), TFSERR_WRITEMAX);

    // Every slot is taken, so one more open finds no free slot.
    std::vector<int> fds;
    for (size_t i = 0; i < monitor::Tfs::kMaxOpen; ++i)
        fds.push_back(mon_tfsopen("new.txt", TFS_RDONLY, nullptr, 0));
    EXPECT_TRUE(std::all_of(fds.begin(), fds.end(), [](int f) { return f >= 0; }));
    EXPECT_EQ(mon_tfsopen("new.txt", TFS_RDONLY, nullptr, 0), TFSERR_NOSLOT);
    for (int f : fds)
        EXPECT_EQ(mon_tfsclose(f, nullptr), TFS_OKAY);
}

// No fixture here, so no monitor is booted. The test expects each call to report that the file
// system is not available, or to return null.
TEST(TfsWithoutMonitor, CallsFail) {
    EXPECT_EQ(mon_tfsadd("a", "", "", "x", 1), TFSERR_NOTAVAILABLE);
    EXPECT_EQ(mon_tfsstat("a"), nullptr);
    EXPECT_EQ(mon_tfsnext(nullptr), nullptr);
    EXPECT_EQ(mon_getenv("IPADD"), nullptr);
    EXPECT_EQ(mon_build_date(), nullptr);
}

}  // namespace
}  // namespace tfs_test
