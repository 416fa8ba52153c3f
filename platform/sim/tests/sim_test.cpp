// The simulated board decodes registers; battery-backed registers persist, can be lost, tick.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/hw.h"
#include "platform/sim/nvram.h"
#include "platform/sim/rtc.h"

namespace sim_test {
namespace {

// Creates a fresh directory under /tmp for one test's NVRAM file and removes it when the test's
// scope ends.
class Dir {
public:
    Dir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/dms-sim-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    // rmdir removes only an empty directory, so the one file the Nvram tests write, nvram.bin, is
    // unlinked first.
    ~Dir() {
        ::unlink((path_ + "/nvram.bin").c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A device that records the accesses it sees.
class Probe : public hw::Device {
public:
    // Returns the top `width` bytes of 0x11223344: width 1 shifts right by 24 and gives 0x11,
    // width 2 shifts by 16 and gives 0x1122, and width 4 returns the whole value. A test can
    // therefore tell from the result which width reached the device.
    uint32_t Read(uint32_t offset, unsigned width) override {
        last = {offset, width};
        return 0x11223344u >> (8 * (4 - width));
    }
    void Write(uint32_t offset, unsigned width, uint32_t value) override {
        last = {offset, width};
        written = value;
    }
    // The offset within the region (not the bus address) and the width of the latest access. An
    // access to 0xEF600301 in a region based at 0xEF600300 records {1, 1}.
    std::pair<uint32_t, unsigned> last{};
    uint32_t written = 0;
};

class DcrProbe : public hw::DcrDevice {
public:
    // The result is twice the register number it is given, so a read of 0xC6 returns 0x18C. That
    // shows the device receives the absolute DCR number, not an offset from its base.
    uint32_t DcrRead(uint32_t reg) override { return reg * 2; }
    void DcrWrite(uint32_t reg, uint32_t value) override { writes.emplace_back(reg, value); }
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

TEST(Registry, DecodesToTheSmallestRegion) {
    Probe big, small;
    ASSERT_TRUE(hw::Register(0xEF600300, 8, &big));
    // This one-byte region lies inside big's eight bytes, so 0xEF600307 goes to small and the
    // other seven addresses still go to big.
    ASSERT_TRUE(hw::Register(0xEF600307, 1, &small));
    EXPECT_EQ(hw::Read8(0xEF600301), 0x11);
    EXPECT_EQ(big.last, (std::pair<uint32_t, unsigned>{1, 1}));
    hw::Write8(0xEF600307, 0x5A);
    EXPECT_EQ(small.written, 0x5Au);
    // A 16-bit read at 0xEF600302 reaches big at offset 2 with width 2, and Probe answers with the
    // top two bytes, 0x1122.
    EXPECT_EQ(hw::Read16(0xEF600302), 0x1122);
    EXPECT_EQ(big.last, (std::pair<uint32_t, unsigned>{2, 2}));
    // A region registered later takes its addresses over, however often they were read before.
    Probe later;
    ASSERT_TRUE(hw::Register(0xEF600301, 1, &later));
    hw::Write8(0xEF600301, 0x33);
    EXPECT_EQ(later.written, 0x33u);
    EXPECT_EQ(big.written, 0u);
    hw::Unregister(&later);
    hw::Write8(0xEF600301, 0x44);
    EXPECT_EQ(big.written, 0x44u);
    // An access that runs past a region's end is not the region's.
    uint32_t before = hw::UnmappedAccesses();
    // A 32-bit read at 0xEF600306 covers 0x306 to 0x309, past big's last byte at 0x307. No region
    // takes it, so it reads as all ones and adds one to the unmapped count.
    EXPECT_EQ(hw::Read32(0xEF600306), 0xFFFFFFFFu);
    EXPECT_EQ(hw::UnmappedAccesses(), before + 1);
    hw::Unregister(&big);
    hw::Unregister(&small);
    EXPECT_EQ(hw::Read8(0xEF600301), 0xFF);
    // A two-byte region at 0xFFFFFFFF would wrap past the top of the 32-bit space. It is refused,
    // as are a zero size and a null device.
    EXPECT_FALSE(hw::Register(0xFFFFFFFF, 2, &big));
    EXPECT_FALSE(hw::Register(0x1000, 0, &big));
    EXPECT_FALSE(hw::Register(0x1000, 4, nullptr));

    DcrProbe dcr;
    // Maps DCR numbers 0xC0 to 0xC7 to dcr.
    ASSERT_TRUE(hw::RegisterDcr(0xC0, 8, &dcr));
    EXPECT_EQ(dcr_read(0xC6), 0x18Cu);
    dcr_write(0xC0, 0x3F0000);
    EXPECT_EQ(dcr.writes.size(), 1u);
    hw::UnregisterDcr(&dcr);
    // An unmapped DCR read returns 0, while an unmapped bus read returns all ones.
    EXPECT_EQ(dcr_read(0xC6), 0u);
}

// Each host thread remembers its own lookups: a device that comes or goes is seen by every
// thread at its next access, not only by the thread that registered it.
TEST(Registry, ADeviceChangeReachesEveryThreadsLookups) {
    Probe big, later;
    ASSERT_TRUE(hw::Register(0xEF600400, 8, &big));
    // Each call starts a new thread and joins it before returning, so the access is finished
    // before the following EXPECT runs.
    auto onOtherThread = [](auto fn) { std::thread(fn).join(); };
    onOtherThread([] { hw::Write8(0xEF600401, 0x11); });
    EXPECT_EQ(big.written, 0x11u);
    ASSERT_TRUE(hw::Register(0xEF600401, 1, &later));
    onOtherThread([] { hw::Write8(0xEF600401, 0x22); });
    EXPECT_EQ(later.written, 0x22u);
    EXPECT_EQ(big.written, 0x11u);
    hw::Unregister(&later);
    onOtherThread([] { hw::Write8(0xEF600401, 0x33); });
    EXPECT_EQ(big.written, 0x33u);

    // One thread keeps its lookups across the other's change.
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    // The reader's first write resolves 0xEF600402 to big. It then waits while the main thread
    // registers later, and its second write must still reach later.
    std::thread reader([&] {
        hw::Write8(0xEF600402, 0x44);  // looked up and remembered
        std::unique_lock<std::mutex> lock(m);
        step = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return step == 2; });
        hw::Write8(0xEF600402, 0x55);
    });
    {
        // Waiting for step 1 puts the registration between the reader's two writes.
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return step == 1; });
        ASSERT_TRUE(hw::Register(0xEF600402, 1, &later));
        step = 2;
        cv.notify_all();
    }
    reader.join();
    EXPECT_EQ(big.written, 0x44u);
    EXPECT_EQ(later.written, 0x55u);
    hw::Unregister(&later);
    hw::Unregister(&big);
    // After both regions are gone, a read from a new thread finds nothing mapped and returns 0xFF.
    onOtherThread([] { EXPECT_EQ(hw::Read8(0xEF600402), 0xFF); });
}

TEST(Nvram, RegistersPersistAndTheBatteryCanBeLost) {
    Dir dir;
    {
        sim::Nvram n;
        ASSERT_TRUE(n.Open(dir.Path(), 3));
        n.Attach();
        // With board id 3 the register holds 3 << 9 = 0x600, and shifting right by 9 and masking
        // with 0xF gives 3 back.
        EXPECT_EQ(hw::Read16(sim::kBoardIdReg) >> 9 & 0xF, 3) << "board id in bits 9-12";
        // The odd bytes 0xF0100001, 3, 5 and 7 form GlobalTime, most significant first. Writing
        // 0x11, 0x22, 0x33 and 0x44 there gives 0x11223344.
        hw::Write8(0xF0100007, 0x44);
        hw::Write8(0xF0100005, 0x33);
        hw::Write8(0xF0100003, 0x22);
        hw::Write8(0xF0100001, 0x11);
        hw::Write8(sim::kBootCounterReg, 0x07);
        hw::Write8(sim::kBootFlagReg, 0x01);
        // Byte 4 of the RAM takes 0xA1, the high byte. A 16-bit read at offset 6 returns bytes 6
        // and 7, 0xC3D4.
        hw::Write32(sim::kBatteryRamBase + 4, 0xA1B2C3D4);  // RAM, big-endian on the bus
        EXPECT_EQ(n.Ram(4), 0xA1);
        EXPECT_EQ(hw::Read16(sim::kBatteryRamBase + 6), 0xC3D4);
        EXPECT_EQ(hw::Read8(sim::kBatteryRamBase + sim::kBatteryRamSize), 0xFF) << "past the RAM";
        EXPECT_EQ(n.GlobalTime(), 0x11223344u);
        hw::Write16(sim::kBoardIdReg, 0);  // a strap: writes do nothing
        EXPECT_EQ(n.BoardId(), 3);
    }
    // n was destroyed at the end of the block above, so its registers are unmapped and the read
    // returns all ones.
    EXPECT_EQ(hw::Read8(sim::kBootFlagReg), 0xFF) << "detached with the NVRAM";
    {
        sim::Nvram n;
        ASSERT_TRUE(n.Open(dir.Path(), 5));
        EXPECT_EQ(n.GlobalTime(), 0x11223344u);
        EXPECT_EQ(n.BootCounterByte(), 0x07);
        EXPECT_EQ(n.BootFlag(), 0x01);
        EXPECT_EQ(n.Ram(7), 0xD4);
        EXPECT_EQ(n.BoardId(), 3) << "an existing board keeps its id";
    }
    // The static form works on the directory alone, with no Nvram open.
    ASSERT_TRUE(sim::Nvram::LoseBattery(dir.Path()));
    sim::Nvram n;
    ASSERT_TRUE(n.Open(dir.Path()));
    EXPECT_EQ(n.GlobalTime(), 0u);
    EXPECT_EQ(n.BootCounterByte(), 0);
    EXPECT_EQ(n.BootFlag(), 0);
    for (unsigned i = 0; i < sim::kBatteryRamSize; ++i) {
        EXPECT_EQ(n.Ram(i), 0) << "RAM byte " << i;
    }
    // Only the board id survives a lost battery. The time, the boot bytes and all of the RAM read
    // as zero, BatteryWasLost reports true and ClockValid reports false.
    EXPECT_EQ(n.BoardId(), 3);
    EXPECT_TRUE(n.BatteryWasLost());
    EXPECT_FALSE(n.ClockValid());
}

// A damaged register file (wrong size, foreign contents) starts as a fresh board, never a crash
// or stale bytes read as registers.
TEST(Nvram, DamagedFileStartsFresh) {
    struct Case {
        const char* name;
        std::string contents;
    };
    // The five files are: zero length, a five-byte header only, the header followed by 200 more
    // bytes (205 in all), 64 bytes without the header, and the header with a different fifth byte.
    const Case cases[] = {
        {"empty", ""},
        {"short", "NVRM\x01"},
        {"long", std::string("NVRM\x01", 5) + std::string(200, '\x55')},
        {"foreign", std::string(64, '\x55')},
        {"other version", std::string("NVRM\x07", 5) + std::string(59, '\x55')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dir dir;
        {
            FILE* f = std::fopen((dir.Path() + "/nvram.bin").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.contents.data(), 1, c.contents.size(), f);
            std::fclose(f);
        }
        sim::Nvram n;
        // No id is taken from the damaged file, so the board starts with the id passed here, 6.
        ASSERT_TRUE(n.Open(dir.Path(), 6));
        EXPECT_EQ(n.GlobalTime(), 0u);
        EXPECT_EQ(n.BootCounterByte(), 0);
        EXPECT_EQ(n.BootFlag(), 0);
        EXPECT_EQ(n.BoardId(), 6);
        // Attaching and then writing confirms that a board started fresh still maps working
        // registers.
        n.Attach();
        hw::Write8(sim::kBootFlagReg, 0x01);
        EXPECT_EQ(hw::Read8(sim::kBootFlagReg), 0x01);
    }
}

// The clock's offset keeps its fraction of a second across a power-off; whole seconds stay at
// byte 32 (tools move the clock of a stopped board there), the fraction never negative.
TEST(Nvram, ClockOffsetKeepsTheFractionOfASecond) {
    struct Case {
        int64_t offsetUs;
        int64_t seconds;
        uint32_t fractionUs;
    };
    // The fraction is the offset modulo one second, kept between 0 and 999999. For example, -1 µs
    // is -1 s plus 999999 µs, -1500000 µs is -2 s plus 500000 µs, and 86400250000 µs is 86400 s
    // plus 250000 µs.
    const Case cases[] = {
        {0, 0, 0},
        {999999, 0, 999999},
        {-1, -1, 999999},
        {-1500000, -2, 500000},
        {86400250000, 86400, 250000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetUs);
        Dir dir;
        {
            sim::Nvram n;
            ASSERT_TRUE(n.Open(dir.Path()));
            n.SetClockOffsetUs(c.offsetUs);
        }
        FILE* f = std::fopen((dir.Path() + "/nvram.bin").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The file must hold at least 64 bytes. The seconds are read as a host-order int64 at byte
        // 32 and the fraction as a uint32 at byte 44.
        unsigned char bytes[64] = {};
        ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, f), sizeof bytes);
        std::fclose(f);
        int64_t seconds = 0;
        uint32_t fraction = 0;
        std::memcpy(&seconds, bytes + 32, sizeof seconds);
        std::memcpy(&fraction, bytes + 44, sizeof fraction);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(fraction, c.fractionUs);
        sim::Nvram n;
        ASSERT_TRUE(n.Open(dir.Path()));
        // Reopening rebuilds the exact microsecond offset from the two fields and reports the
        // clock as valid.
        EXPECT_EQ(n.ClockOffsetUs(), c.offsetUs);
        EXPECT_TRUE(n.ClockValid());
    }
}

// Damaged offset bytes read as the nearest offset the clock can carry, never an overflow.
TEST(Nvram, DamagedClockOffsetIsBounded) {
    Dir dir;
    {
        sim::Nvram n;
        ASSERT_TRUE(n.Open(dir.Path()));
    }
    {
        FILE* f = std::fopen((dir.Path() + "/nvram.bin").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // The smallest int64 for the seconds and a fraction far above 999999.
        const int64_t seconds = std::numeric_limits<int64_t>::min();
        const uint32_t fraction = 0xFFFFFFFFu;
        std::fseek(f, 32, SEEK_SET);
        std::fwrite(&seconds, sizeof seconds, 1, f);
        std::fseek(f, 44, SEEK_SET);
        std::fwrite(&fraction, sizeof fraction, 1, f);
        std::fclose(f);
    }
    sim::Nvram n;
    ASSERT_TRUE(n.Open(dir.Path()));
    // The test expects the seconds limited to -kMaxClockOffsetSeconds and the fraction to 999999.
    EXPECT_EQ(n.ClockOffsetUs(), -sim::Nvram::kMaxClockOffsetSeconds * 1000000 + 999999);
}

// These are globals so that the captureless lambdas passed to SetHostClockUs and SetTickSource can
// read them.
uint32_t g_ticks = 0;
int64_t g_host = 1700000000;

TEST(Rtc, FollowsTicksAndSurvivesPowerOff) {
    Dir dir;
    sim::Rtc::SetHostClockUs([] { return g_host * sim::Rtc::kUsPerSecond; });
    {
        sim::Nvram n;
        ASSERT_TRUE(n.Open(dir.Path()));
        sim::Rtc rtc(&n);
        EXPECT_EQ(rtc.Now(), g_host) << "a new board starts at the host's time";
        rtc.SetTickSource([] { return g_ticks; });
        rtc.Set(1000000000);
        // At 100 ticks a second, 360000 ticks is 3600 seconds.
        g_ticks += 100 * 3600;  // one stepped hour, no host time passes
        EXPECT_EQ(rtc.Now(), 1000000000 + 3600);
        // 0xFFFFFFF0 plus 0x20 + 99 wraps to 0x10 + 99 = 115. The elapsed count is still 131
        // ticks, which is 1.31 s, so Now advances one whole second.
        g_ticks = 0xFFFFFFF0u;  // the tick counter wraps safely
        rtc.Set(2000000000);
        g_ticks += 0x20 + 99;
        EXPECT_EQ(rtc.Now(), 2000000001);
        rtc.Jump(-1);
        EXPECT_EQ(rtc.Now(), 2000000000);
    }
    // The host clock moves 60 s while no Rtc exists. The reopened board reads 2000000060, so the
    // stored offset is relative to host time.
    g_host += 60;  // power off for a minute
    {
        sim::Nvram n;
        ASSERT_TRUE(n.Open(dir.Path()));
        sim::Rtc rtc(&n);
        EXPECT_EQ(rtc.Now(), 2000000060);
        n.LoseBattery();
    }
    sim::Nvram n;
    ASSERT_TRUE(n.Open(dir.Path()));
    sim::Rtc rtc(&n);
    EXPECT_EQ(rtc.Now(), sim::Rtc::kBatteryLostEpoch);
    // Clearing the hook keeps later code from calling this test's lambda.
    sim::Rtc::SetHostClockUs(nullptr);
}

}  // namespace
}  // namespace sim_test
