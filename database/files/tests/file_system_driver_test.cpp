// The file-system driver mounts the flash, maps paths and flags, and reads and writes files.
#include "database/files/file_system_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "database/files/fx_file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/tx_api.h"
#include "platform/monitor/tests/temp_board.h"
#include "platform/sim/hw.h"

namespace file_system_driver_test {

using monitor_test::Contents;
using monitor_test::TempBoard;

namespace {

// Each test boots a 256 KB flash and mounts media_ on g_FileSystem; teardown closes any handle
// still open and unmounts.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        Boot(256 * 1024);
        // Clears the calling thread's name, so working-directory calls find no thread unless a
        // test names one.
        FsSetThreadName(nullptr);
    }
    void TearDown() override {
        // The test's handle and the static one behind the fx_ calls are closed only when their
        // magic reads FILE, that is when open; closing a handle that is not open gives
        // FS_NOT_OPEN.
        for (FsFile* f : {&file_, fx_static_handle()}) {
            if (std::memcmp(f->magic, "FILE", 4) == 0)
                g_FileSystem.CloseFile(f);
        }
        g_FileSystem.Unmount(&media_);
        FsSetThreadName(nullptr);
    }
    void Boot(size_t flashSize) {
        // The old monitor is released before a new one boots, so two never exist at once.
        m_.reset();
        m_ = board_.Boot(flashSize);
        ASSERT_NE(m_, nullptr);
        // Mounts only if media_ is not marked mounted (magic MEDI), so a second Boot in a test
        // keeps the existing mount.
        if (std::memcmp(media_.magic, "MEDI", 4) != 0) {
            ASSERT_EQ(g_FileSystem.Mount(&media_, "system drive"), FS_SUCCESS);
        }
    }
    void Add(const char* name, const std::string& data, const char* flags = "") {
        // Adds through the monitor's own call, bypassing the driver, with an empty info string and
        // the given flags.
        ASSERT_EQ(mon_tfsadd(name, "", flags, data.data(), long(data.size())), TFS_OKAY);
    }

    // m_ is the running monitor; media_ and file_ are the media and handle each test works with.
    TempBoard board_;
    std::unique_ptr<monitor::Monitor> m_;
    FsMedia media_;
    FsFile file_;
};

// A second mount is refused, media that were never mounted reject each call with FS_NOT_MOUNTED,
// and a handle that is not open gets FS_NOT_OPEN.
TEST_F(DriverTest, MountAndMediaChecks) {
    EXPECT_EQ(g_FileSystem.Mount(&media_, "system drive"), FS_ALREADY_OPEN);
    EXPECT_STREQ(media_.name, "system drive");
    EXPECT_EQ(g_FileSystem.UnsupportedOperation(&media_), FS_NOT_SUPPORTED);
    FsMedia other;
    uint32_t flags = 0, avail = 0, total = 0;
    char path[FS_PATH_MAX + 1];
    EXPECT_EQ(g_FileSystem.UnsupportedOperation(&other), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.AddFile(&other, nullptr, "a", 0, "x", 1), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.GetFileFlags(&other, "a", &flags), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.OpenFile(&other, &file_, "a", FS_FLAG_READ), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.GetWorkingDirectory(&other, path), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.GetSpace(&other, &avail, &total), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.Unmount(&other), FS_NOT_MOUNTED);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_NOT_OPEN);
    EXPECT_EQ(g_FileSystem.ReadFile(&file_, path, 1, &avail), FS_NOT_OPEN);

    // The base driver reports 0x7FFFFFFF for both space figures and reads back whatever buffer
    // size was set, even on unmounted media.
    CFileSystem_Driver base;
    EXPECT_EQ(base.GetSpace(&other, &avail, &total), FS_SUCCESS);
    EXPECT_EQ(avail, 0x7FFFFFFFu);
    EXPECT_EQ(total, 0x7FFFFFFFu);
    EXPECT_EQ(base.SetBufferSize(&other, 1234), FS_SUCCESS);
    EXPECT_EQ(base.GetBufferSize(&other, &avail), FS_SUCCESS);
    EXPECT_EQ(avail, 1234u);

    // Unmount clears the name, and the media can be mounted again.
    EXPECT_EQ(g_FileSystem.Unmount(&media_), FS_SUCCESS);
    EXPECT_EQ(media_.name, nullptr);
    EXPECT_EQ(g_FileSystem.Mount(&media_, "system drive"), FS_SUCCESS) << "mounts again";
}

// ExtractDirectory returns the path up to its last separator, each separator turned into a
// backslash, and ExtractFileName the rest; either fails with FS_NAME_TOO_LONG when its result does
// not fit in room.
TEST_F(DriverTest, PathFunctions) {
    struct Case {
        const char* path;
        uint32_t room;
        FsStatus dirStatus;
        const char* dir;
        FsStatus nameStatus;
        const char* name;
    } cases[] = {
        {"Bitmaps/a.bmp", 64, FS_SUCCESS, "Bitmaps\\", FS_SUCCESS, "a.bmp"},
        {"web\\img/x.png", 64, FS_SUCCESS, "web\\img\\", FS_SUCCESS, "x.png"},
        {"CONFIG.XML", 64, FS_NO_DIRECTORY, "", FS_SUCCESS, "CONFIG.XML"},
        {"dir/", 64, FS_SUCCESS, "dir\\", FS_SUCCESS, ""},
        {"abcdefgh/ij", 8, FS_NAME_TOO_LONG, nullptr, FS_SUCCESS, "ij"},
        {"a/abcdefghij", 8, FS_NAME_TOO_LONG, nullptr, FS_NAME_TOO_LONG, nullptr},
    };
    // With room 8 "abcdefgh\" is already 9 characters, so the directory is too long while "ij"
    // fits; a path without a separator gives FS_NO_DIRECTORY and an empty string, and a trailing
    // separator an empty name.
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(CFileSystem_Driver::ExtractDirectory(c.path, out, c.room), c.dirStatus) << c.path;
        if (c.dir) {
            EXPECT_STREQ(out, c.dir) << c.path;
        }
        EXPECT_EQ(CFileSystem_Driver::ExtractFileName(c.path, out, c.room), c.nameStatus) << c.path;
        if (c.name) {
            EXPECT_STREQ(out, c.name) << c.path;
        }
    }
}

// Each driver flag maps to one TFS flag and back; AddFile translates an OR of several, so 0x80 |
// 0x40 | 0x2000 is stored as 0x1 | 0x400000 | 0x200000 and GetFileFlags turns it back.
TEST_F(DriverTest, FlagTableBothWays) {
    const std::pair<uint32_t, uint32_t> rows[] = {
        {0x40, 0x400000},  {0x80, 0x1},       {0x100, 0x10},      {0x200, 0x8},
        {0x400, 0x2},      {0x800, 0x80},     {0x1000, 0x800000}, {0x2000, 0x200000},
        {0x4000, 0x10000}, {0x8000, 0x40000},
    };
    for (auto [driver, tfs] : rows) {
        EXPECT_EQ(FsDriverToTfsFlags(driver), tfs);
        EXPECT_EQ(FsTfsToDriverFlags(tfs), driver);
    }
    ASSERT_EQ(g_FileSystem.AddFile(&media_, nullptr, "monrc", 0x80 | 0x40 | 0x2000, "set", 3),
              FS_SUCCESS);
    EXPECT_EQ(mon_tfsstat("monrc")->flags, uint32_t(0x1 | 0x400000 | 0x200000));
    uint32_t flags = 0;
    EXPECT_EQ(g_FileSystem.GetFileFlags(&media_, "monrc", &flags), FS_SUCCESS);
    EXPECT_EQ(flags, 0x80u | 0x40u | 0x2000u);
    EXPECT_EQ(g_FileSystem.GetFileFlags(&media_, "missing", &flags), FS_NOT_FOUND);
}

// Adding an existing name replaces its contents; an empty name or null data gives FS_BAD_ARGUMENT,
// and a 200-character name FS_NAME_TOO_LONG.
TEST_F(DriverTest, AddFileReplacesAndMapsResults) {
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "CONFIG.XML", 0, "one", 3), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "CONFIG.XML", 0, "two", 3), FS_SUCCESS);
    EXPECT_EQ(Contents(mon_tfsstat("CONFIG.XML")), "two");
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "", 0, "x", 1), FS_BAD_ARGUMENT);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "x", 0, nullptr, 1), FS_BAD_ARGUMENT);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, std::string(200, 'n').c_str(), 0, "x", 1),
              FS_NAME_TOO_LONG);

    // The watchdog follows its hook after every flash write.
    media_.watchdog_state = [] { return 1; };
    // After each flash write the monitor's watchdog is on or off as the hook returns 1 or 0.
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "a", 0, "x", 1), FS_SUCCESS);
    EXPECT_TRUE(m_->GetWatchdog().On());
    media_.watchdog_state = [] { return 0; };
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "a", 0, "x", 1), FS_SUCCESS);
    EXPECT_FALSE(m_->GetWatchdog().On());
}

// A file too big for the free space gives FS_NO_ROOM; a restart for packing is requested only when
// dead space from deleted files would make enough room.
TEST_F(DriverTest, AddFileLargerThanAvailableRestartsOnlyWhenPackingMakesRoom) {
    m_.reset();
    ::unlink(board_.Path("flash.bin").c_str());
    // The old flash image is removed, so the 8 MB flash boots empty.
    Boot(8u << 20);
    long avail = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    // Leave about 2000000 bytes available (the filler takes whole erase blocks).
    std::vector<char> filler(size_t(avail - 2000000 - 272), 'f');
    Add("filler", std::string(filler.begin(), filler.end()));
    // Whole erase blocks make the result inexact, so only a range is checked.
    ASSERT_GT(mon_tfsctrl(TFS_AVAILABLE, 0, 0), 1900000);
    ASSERT_LE(mon_tfsctrl(TFS_AVAILABLE, 0, 0), 2000000);
    std::vector<char> big(3000000, 'b');

    // No dead space: packing would not help, so no restart (a full flash
    // must not boot-loop).
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "big.bin", 0, big.data(), 3000000),
              FS_NO_ROOM);
    // No restart is requested.
    EXPECT_EQ(m_->Cause(), monitor::RestartCause::None);
    EXPECT_EQ(mon_tfsstat("big.bin"), nullptr);

    // With the filler gone its blocks hold nothing live: they are erased and used at once.
    ASSERT_EQ(mon_tfsunlink("filler"), TFS_OKAY);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "big.bin", 0, big.data(), 3000000),
              FS_SUCCESS);
    EXPECT_EQ(m_->Cause(), monitor::RestartCause::None);
    // Removed so the next part starts without big.bin.
    ASSERT_EQ(mon_tfsunlink("big.bin"), TFS_OKAY);

    // Dead space scattered among live files (each erase block keeps one) would make room only
    // when packed: restart to pack.
    const std::string removed(30000, 'r');
    // Each new d replaces the last, leaving the old copy dead between live k files, until at most
    // 0x10000 bytes are available.
    for (int i = 0; mon_tfsctrl(TFS_AVAILABLE, 0, 0) > 0x10000; ++i) {
        Add("d", removed);
        Add(("k" + std::to_string(i)).c_str(), "k");
    }
    // The last d is dead too; the available space stays under 3000000, so the add cannot fit
    // without packing.
    ASSERT_EQ(mon_tfsunlink("d"), TFS_OKAY);
    long before = mon_tfsctrl(TFS_AVAILABLE, 0, 0);
    ASSERT_LT(before, 3000000);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "big.bin", 0, big.data(), 3000000),
              FS_NO_ROOM);
    // A restart is requested with value 0 and the boot flag bit set, and nothing is written, as
    // the unchanged available space shows.
    EXPECT_EQ(m_->Cause(), monitor::RestartCause::Requested);
    EXPECT_EQ(m_->RestartValue(), 0);
    EXPECT_EQ(hw::Read8(0xEF600307) & 1, 1) << "the boot flag asks for packing";
    EXPECT_EQ(mon_tfsstat("big.bin"), nullptr);
    EXPECT_EQ(mon_tfsctrl(TFS_AVAILABLE, 0, 0), before) << "nothing written";

    Boot(8u << 20);  // the restart: the monitor packs the flash
    // After the packing boot the flag bit is clear and the big file fits.
    EXPECT_EQ(hw::Read8(0xEF600307) & 1, 0);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "big.bin", 0, big.data(), 3000000),
              FS_SUCCESS);
    uint32_t a = 0, r = 0;
    // GetSpace reports the monitor's available bytes as both figures.
    EXPECT_EQ(g_FileSystem.GetSpace(&media_, &a, &r), FS_SUCCESS);
    EXPECT_EQ(a, uint32_t(mon_tfsctrl(TFS_AVAILABLE, 0, 0)));
    EXPECT_EQ(r, a);
}

// CreateFile makes the file and a descriptor but leaves the handle unopened; OpenFile for writing
// then takes the writes, and both appear as abcdef after CloseFile, which also gives the buffer
// back.
TEST_F(DriverTest, CreateThenOpenWritesANewFile) {
    EXPECT_EQ(g_FileSystem.CreateFile(&media_, &file_, "upload.txt", 0), FS_SUCCESS);
    EXPECT_NE(std::memcmp(file_.magic, "FILE", 4), 0) << "not open until OpenFile";
    EXPECT_GE(file_.descriptor, 0);
    EXPECT_EQ(g_FileSystem.OpenFile(&media_, &file_, "upload.txt", FS_FLAG_WRITE), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "abc", 3), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "def", 3), FS_SUCCESS);
    uint32_t n = 0;
    char buf[8];
    // A handle opened only for writing refuses reads.
    EXPECT_EQ(g_FileSystem.ReadFile(&file_, buf, 8, &n), FS_NOT_PERMITTED);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_SUCCESS);
    EXPECT_EQ(file_.buffer, nullptr);
    EXPECT_EQ(Contents(mon_tfsstat("upload.txt")), "abcdef");

    // Create refuses an existing name and does not accept FS_FLAG_IN_PLACE.
    EXPECT_EQ(g_FileSystem.CreateFile(&media_, &file_, "upload.txt", 0), FS_ALREADY_EXISTS);
    EXPECT_EQ(g_FileSystem.CreateFile(&media_, &file_, "new", FS_FLAG_IN_PLACE), FS_BAD_ARGUMENT);
    EXPECT_EQ(g_FileSystem.DeleteFile(&media_, "upload.txt"), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.DeleteFile(&media_, "upload.txt"), FS_NOT_FOUND);
    // With a 16-byte buffer a 17-byte write, one over, gives FS_NO_ROOM.
    media_.buffer_size = 16;
    ASSERT_EQ(g_FileSystem.CreateFile(&media_, &file_, "small", 0), FS_SUCCESS);
    ASSERT_EQ(g_FileSystem.OpenFile(&media_, &file_, "small", FS_FLAG_WRITE), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "0123456789abcdefg", 17), FS_NO_ROOM);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_SUCCESS);
}

TEST_F(DriverTest, OpenFileEdgeCases) {
    Add("data.bin", std::string(1000, 'd'));
    ASSERT_EQ(g_FileSystem.OpenFile(&media_, &file_, "data.bin", FS_FLAG_READ | FS_FLAG_BUFFERED),
              FS_SUCCESS);
    // A copy of the open handle, compared byte for byte after the refused second open.
    FsFile before = file_;
    EXPECT_EQ(g_FileSystem.OpenFile(&media_, &file_, "other", FS_FLAG_READ), FS_ALREADY_OPEN);
    EXPECT_EQ(std::memcmp(&before, &file_, sizeof file_), 0) << "changes nothing";

    // Buffered read: 100 bytes at 950 of 1000 give 50, then end of file.
    char buf[100];
    uint32_t n = 0;
    // Seeking to 950 of 1000 leaves 50 bytes: the read returns those 50 with FS_SUCCESS, and only
    // the next read reports FS_END_OF_FILE.
    EXPECT_EQ(g_FileSystem.SeekFile(&file_, 950), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.ReadFile(&file_, buf, 100, &n), FS_SUCCESS);
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(g_FileSystem.ReadFile(&file_, buf, 100, &n), FS_END_OF_FILE);
    // A seek past the end, to 1001, is refused.
    EXPECT_EQ(g_FileSystem.SeekFile(&file_, 1001), FS_END_OF_FILE);
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "x", 1), FS_NOT_PERMITTED);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_SUCCESS);

    // A failed open gives its buffer back, leaving it null.
    EXPECT_EQ(g_FileSystem.OpenFile(&media_, &file_, "missing", FS_FLAG_READ), FS_NOT_FOUND);
    EXPECT_EQ(file_.buffer, nullptr) << "the buffer went back";
    // 201 characters is too long for a name.
    EXPECT_EQ(g_FileSystem.OpenFile(&media_, &file_, std::string(201, 'n').c_str(), FS_FLAG_READ),
              FS_NAME_TOO_LONG);

    // Opened only for writing: reads refused.
    ASSERT_EQ(g_FileSystem.OpenFile(&media_, &file_, "data.bin", FS_FLAG_WRITE), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.ReadFile(&file_, buf, 10, &n), FS_NOT_PERMITTED);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_SUCCESS);

    // Unbuffered reads go through the monitor.
    ASSERT_EQ(g_FileSystem.OpenFile(&media_, &file_, "data.bin", FS_FLAG_READ), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.ReadFile(&file_, buf, 100, &n), FS_SUCCESS);
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_SUCCESS);

    // No buffer available.
    FsSetHooks({[](uint32_t) -> void* { return nullptr; }, nullptr, nullptr, nullptr});
    EXPECT_EQ(g_FileSystem.OpenFile(&media_, &file_, "data.bin", FS_FLAG_READ), FS_NO_BUFFER);
    EXPECT_EQ(g_FileSystem.CreateFile(&media_, &file_, "x", 0), FS_NO_BUFFER);
    FsSetHooks({});
}

// A 3000-byte file read through a 1024-byte buffer in 700-byte pieces, 4 × 700 + 200: pieces that
// span a refill must join up exactly.
TEST_F(DriverTest, BufferedReadOfAFileLargerThanTheBuffer) {
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += char('a' + i % 26);
    Add("big.html", data);
    media_.buffer_size = 1024;
    ASSERT_EQ(g_FileSystem.OpenFile(&media_, &file_, "big.html", FS_FLAG_READ | FS_FLAG_BUFFERED),
              FS_SUCCESS);
    std::string got;
    char buf[700];
    uint32_t n = 0;
    // Stops at the first status other than FS_SUCCESS; the last 200 bytes arrive with FS_SUCCESS,
    // so nothing is lost.
    while (g_FileSystem.ReadFile(&file_, buf, sizeof buf, &n) == FS_SUCCESS)
        got.append(buf, n);
    EXPECT_EQ(got, data);
}

TEST_F(DriverTest, InPlaceWrites) {
    // Creates a 64-byte in-place file without supplying data.
    ASSERT_EQ(mon_tfsadd("nv1.dat", "", "i", nullptr, 64), TFS_OKAY);
    // Writes below go straight to flash, so the 16-byte buffer does not limit them.
    media_.buffer_size = 16;  // in place needs no copy of the file
    ASSERT_EQ(g_FileSystem.OpenFile(&media_, &file_, "nv1.dat", FS_FLAG_WRITE | FS_FLAG_IN_PLACE),
              FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.SeekFile(&file_, 4), FS_SUCCESS);
    // Writes continue from the position: 2 bytes at 4, then 1 at 6, so bytes 4 to 6 hold 7E 01 00.
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "\x7E\x01", 2), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "\x00", 1), FS_SUCCESS);
    const TFILE* h = mon_tfsstat("nv1.dat");
    // The file's data starts hdrsize bytes after its header.
    const char* d = reinterpret_cast<const char*>(h) + h->hdrsize;
    EXPECT_EQ(std::string(d + 4, 3), std::string("\x7E\x01\x00", 3));
    EXPECT_EQ(g_FileSystem.SeekFile(&file_, 4), FS_SUCCESS);
    // Byte 4 holds 0x7E; 0xFF would need bits 0 and 7 set again.
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "\xFF", 1), FS_NOT_PERMITTED)
        << "flash refuses 0 to 1";
    EXPECT_EQ(g_FileSystem.SeekFile(&file_, 63), FS_SUCCESS);
    // At 63 one byte of the 64 is left, so two bytes give FS_NO_ROOM.
    EXPECT_EQ(g_FileSystem.WriteFile(&file_, "ab", 2), FS_NO_ROOM);
    EXPECT_EQ(g_FileSystem.CloseFile(&file_), FS_SUCCESS);
    EXPECT_EQ(mon_tfsstat("nv1.dat"), h) << "closing an in-place handle rewrites nothing";
}

// Working directories are kept per named thread: the name listing shows only what lies directly in
// the directory, and lookups and adds resolve against it.
TEST_F(DriverTest, WorkingDirectoriesPerThread) {
    for (const char* n : {"CONFIG.XML", "monrc", "Bitmaps/a.bmp", "Bitmaps/b.bmp", "web/x.html"}) {
        Add(n, "x");
    }
    auto list = [&] {
        std::vector<std::string> names;
        char name[FS_PATH_MAX + 1];
        for (FsStatus s = g_FileSystem.FindFirstName(&media_, name); s == FS_SUCCESS;
             s = g_FileSystem.FindNextName(&media_, name)) {
            names.emplace_back(name);
        }
        return names;
    };
    // No working directory: the names without a separator.
    EXPECT_EQ(list(), (std::vector<std::string>{"CONFIG.XML", "monrc"}));
    char path[FS_PATH_MAX + 1];
    // Without a working directory GetWorkingDirectory reports FS_NOT_FOUND.
    EXPECT_EQ(g_FileSystem.GetWorkingDirectory(&media_, path), FS_NOT_FOUND);

    FsWorkingDirectory wd, wd2, other;
    // SetUp cleared the thread name, so there is no thread to attach the directory to.
    EXPECT_EQ(g_FileSystem.SetWorkingDirectory(&media_, &wd, "Bitmaps/"), FS_NOT_SUPPORTED)
        << "no calling thread";
    FsSetThreadName("Display");
    // A leading ./ is dropped and the separator stored as a backslash.
    EXPECT_EQ(g_FileSystem.SetWorkingDirectory(&media_, &wd, "./Bitmaps/"), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.GetWorkingDirectory(&media_, path), FS_SUCCESS);
    EXPECT_STREQ(path, "Bitmaps\\");
    EXPECT_EQ(list(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    FsEntryInfo info;
    EXPECT_EQ(g_FileSystem.FindFile(&media_, "b.bmp", &info), FS_SUCCESS);
    EXPECT_STREQ(info.name, "b.bmp");
    // A path inside the working directory is accepted as well; one outside it is FS_BAD_ARGUMENT.
    EXPECT_EQ(g_FileSystem.FindFile(&media_, "Bitmaps/a.bmp", &info), FS_SUCCESS);
    EXPECT_EQ(g_FileSystem.FindFile(&media_, "web/x.html", &info), FS_BAD_ARGUMENT);
    EXPECT_EQ(g_FileSystem.FindFile(&media_, "c.bmp", &info), FS_NOT_FOUND);
    EXPECT_EQ(g_FileSystem.AddFile(&media_, nullptr, "c.bmp", 0, "c", 1), FS_SUCCESS);
    EXPECT_NE(mon_tfsstat("Bitmaps/c.bmp"), nullptr) << "added under the working directory";

    // Another thread has its own directory; setting again replaces one's own.
    std::thread t([&] {
        // This thread's directory leaves that of the Display thread untouched.
        FsSetThreadName("Peripheral");
        EXPECT_EQ(g_FileSystem.SetWorkingDirectory(&media_, &other, "web/"), FS_SUCCESS);
        EXPECT_EQ(list(), (std::vector<std::string>{"x.html"}));
    });
    t.join();
    // Setting again from Display replaces its Bitmaps directory with web.
    EXPECT_EQ(g_FileSystem.SetWorkingDirectory(&media_, &wd2, "web/"), FS_SUCCESS);
    EXPECT_EQ(list(), (std::vector<std::string>{"x.html"}));
    EXPECT_EQ(g_FileSystem.RemoveWorkingDirectory(&media_), FS_SUCCESS);
    // A second removal finds nothing.
    EXPECT_EQ(g_FileSystem.RemoveWorkingDirectory(&media_), FS_NOT_FOUND);
    // Back to the default listing; c.bmp was stored as Bitmaps/c.bmp, so it is not shown.
    EXPECT_EQ(list(), (std::vector<std::string>{"CONFIG.XML", "monrc"}));
    EXPECT_EQ(g_FileSystem.SetWorkingDirectory(&media_, &wd, std::string(201, 'p').c_str()),
              FS_NAME_TOO_LONG);
    uint32_t flags, size, date, t1, t2;
    char name[FS_PATH_MAX + 1];
    // With no working directory the first entry is a one-byte file, and its date and both time
    // values come back equal.
    ASSERT_EQ(g_FileSystem.FindFirst(&media_, name, &flags, &size, &date, &t1, &t2), FS_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(date, t1);
    EXPECT_EQ(t1, t2);
}

// The same isolation on the kernel's own threads, told apart by their thread names.
TEST_F(DriverTest, WorkingDirectoriesOfKernelThreads) {
    for (const char* n : {"monrc", "Bitmaps/a.bmp", "web/x.html"})
        Add(n, "x");
    struct Task {
        TX_THREAD thread{};
        const char* dir;
        FsWorkingDirectory wd;
        std::string seen;
        // Each thread gets its own aligned stack for tx_thread_create.
        alignas(16) unsigned char stack[1024];
    } tasks[2];
    tasks[0].dir = "Bitmaps/";
    tasks[1].dir = "web/";
    // Captureless so it converts to the entry function pointer tx_thread_create takes; the task
    // arrives through the ULONG_PTR argument.
    auto entry = [](ULONG_PTR input) {
        Task* t = reinterpret_cast<Task*>(input);
        EXPECT_EQ(g_FileSystem.SetWorkingDirectory(&g_SystemDrive, &t->wd, t->dir), FS_SUCCESS);
        tx_thread_sleep(1);  // the other thread sets its own meanwhile
        char name[FS_PATH_MAX + 1];
        for (FsStatus st = g_FileSystem.FindFirstName(&g_SystemDrive, name); st == FS_SUCCESS;
             st = g_FileSystem.FindNextName(&g_SystemDrive, name)) {
            t->seen += name;
        }
    };
    // The kernel threads use g_SystemDrive, mounted here and unmounted at the end.
    ASSERT_EQ(g_FileSystem.Mount(&g_SystemDrive, "system drive"), FS_SUCCESS);
    {
        kernel::Kernel k;
        k.Start([&](void*) {
            const char* names[] = {"Display", "Peripheral"};
            for (int i = 0; i < 2; ++i) {
                // Equal priorities and no time slice: each thread runs until it sleeps, which is
                // where the other sets its own directory.
                ASSERT_EQ(
                    tx_thread_create(&tasks[i].thread, names[i], entry,
                                     reinterpret_cast<ULONG_PTR>(&tasks[i]), tasks[i].stack,
                                     sizeof tasks[i].stack, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START),
                    TX_SUCCESS);
            }
        });
        // Two ticks let both threads wake from their one-tick sleep and list their names; the
        // kernel is destroyed at the end of this block, before the checks.
        k.Advance(2);
    }
    EXPECT_EQ(tasks[0].seen, "a.bmp");
    EXPECT_EQ(tasks[1].seen, "x.html");
    char name[FS_PATH_MAX + 1];
    EXPECT_EQ(g_FileSystem.FindFirstName(&g_SystemDrive, name), FS_SUCCESS);
    EXPECT_STREQ(name, "monrc") << "outside the threads: the default directory";
    EXPECT_EQ(g_FileSystem.Unmount(&g_SystemDrive), FS_SUCCESS);
}

// Driver calls return FS_BUSY at once while another thread owns the media mutex, and succeed after
// it is released.
TEST_F(DriverTest, BusyWhenAnotherThreadHoldsTheMutex) {
    Add("a", "x");
    struct Task {
        TX_THREAD thread{};
        alignas(16) unsigned char stack[1024];
    } holder, other;
    // Static so the captureless thread entries can reach them.
    static FsMedia* media;
    static FsStatus busy[3];
    static FsStatus after;
    media = &media_;
    auto hold = [](ULONG_PTR) {
        // The mutex is recursive: its owner locks it twice and must unlock twice.
        EXPECT_TRUE(media->mutex.TryLock());
        EXPECT_TRUE(media->mutex.TryLock()) << "its owner takes it again";
        tx_thread_sleep(2);
        media->mutex.Unlock();
        media->mutex.Unlock();
    };
    auto try_ = [](ULONG_PTR) {
        // Sleeps one tick so the holder locks first.
        tx_thread_sleep(1);
        uint32_t flags;
        FsFile file;
        busy[0] = g_FileSystem.GetFileFlags(media, "a", &flags);
        busy[1] = g_FileSystem.AddFile(media, nullptr, "b", 0, "x", 1);
        busy[2] = g_FileSystem.OpenFile(media, &file, "a", FS_FLAG_READ);
        // Two more ticks outlast the holder's two-tick hold.
        tx_thread_sleep(2);
        after = g_FileSystem.GetFileFlags(media, "a", &flags);
    };
    {
        kernel::Kernel k;
        k.Start([&](void*) {
            ASSERT_EQ(tx_thread_create(&holder.thread, "holder", hold, 0, holder.stack,
                                       sizeof holder.stack, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START),
                      TX_SUCCESS);
            ASSERT_EQ(tx_thread_create(&other.thread, "other", try_, 0, other.stack,
                                       sizeof other.stack, 5, 5, TX_NO_TIME_SLICE, TX_AUTO_START),
                      TX_SUCCESS);
        });
        // Four ticks cover both threads' sleeps.
        k.Advance(4);
    }
    for (FsStatus st : busy)
        EXPECT_EQ(st, FS_BUSY);
    EXPECT_EQ(after, FS_SUCCESS);
}

// Defragment sets bit 0 of the boot flag byte and keeps its other bits, 0x80 becoming 0x81, then
// requests a restart.
TEST_F(DriverTest, DefragmentSetsTheBootFlagAndRestarts) {
    hw::Write8(0xEF600307, 0x80);
    EXPECT_EQ(g_FileSystem.Defragment(&media_), FS_SUCCESS);
    EXPECT_EQ(hw::Read8(0xEF600307), 0x81);
    EXPECT_EQ(m_->Cause(), monitor::RestartCause::Requested);
}

// The fx_ calls map onto the driver: a leading slash is dropped, .html files open buffered for
// reading, .EXE files with FS_FLAG_EXE, and each open's flags are read from the static handle.
TEST_F(DriverTest, WebFileCalls) {
    FX_MEDIA* media = &media_;
    FX_FILE file;
    EXPECT_EQ(fx_file_create(media, "upload.bin"), FX_SUCCESS);
    EXPECT_EQ(fx_file_open(media, &file, "/upload.bin", FX_OPEN_FOR_WRITE), FX_SUCCESS);
    EXPECT_EQ(fx_file_write(&file, "payload", 7), FX_SUCCESS);
    EXPECT_EQ(fx_file_close(&file), FX_SUCCESS);
    EXPECT_EQ(Contents(mon_tfsstat("upload.bin")), "payload");

    Add("index.html", "<html>page</html>");
    EXPECT_EQ(fx_file_open(media, &file, "/index.html", FX_OPEN_FOR_READ), FX_SUCCESS);
    EXPECT_EQ(fx_static_handle()->flags, FS_FLAG_READ | FS_FLAG_BUFFERED);
    char buf[64] = {};
    uint32_t n = 0;
    EXPECT_EQ(fx_file_read(&file, buf, sizeof buf, &n), FX_SUCCESS);
    EXPECT_EQ(std::string(buf, n), "<html>page</html>");
    EXPECT_EQ(fx_file_read(&file, buf, sizeof buf, &n), FX_END_OF_FILE);
    // The page has 17 bytes, so seeking to 100 gives FX_SEEK_ERROR.
    EXPECT_EQ(fx_file_seek(&file, 100), FX_SEEK_ERROR);
    EXPECT_EQ(fx_file_close(&file), FX_SUCCESS);

    Add("SETUP.EXE", "MZ");
    EXPECT_EQ(fx_file_open(media, &file, "SETUP.EXE", FX_OPEN_FOR_READ), FX_SUCCESS);
    EXPECT_EQ(fx_static_handle()->flags, FS_FLAG_READ | FS_FLAG_EXE);
    EXPECT_EQ(fx_file_close(&file), FX_SUCCESS);
    EXPECT_EQ(fx_file_open(media, &file, "nothing.html", FX_OPEN_FOR_READ), FX_NOT_FOUND);

    // Non-zero starting values, so zeros written by the call show.
    unsigned attributes = 9, year = 0, month = 0, day = 0, hour = 9, minute = 9, second = 9;
    uint32_t size = 0;
    EXPECT_EQ(fx_directory_information_get(media, "/index.html", &attributes, &size, &year, &month,
                                           &day, &hour, &minute, &second),
              FX_SUCCESS);
    // Attributes 0, the page's 17 bytes, a fixed day and an all-zero time.
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(size, 17u);
    EXPECT_EQ(year * 10000 + month * 100 + day, 20040101u);
    EXPECT_EQ(hour + minute + second, 0u);
    EXPECT_EQ(fx_directory_information_get(media, "gone", &attributes, &size, &year, &month, &day,
                                           &hour, &minute, &second),
              FX_NOT_FOUND);
    EXPECT_EQ(fx_file_delete(media, "upload.bin"), FX_SUCCESS);
    // The second delete finds nothing.
    EXPECT_EQ(fx_file_delete(media, "upload.bin"), FX_NOT_FOUND);
}

}  // namespace
}  // namespace file_system_driver_test
