// The flash files monrc, "//SD/<dir>", SCRIPT.XML and the web files: their contents, their

// GCC 12 at -O3 reports std::string concatenation as an overlapping memcpy (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// failures and the peripherals that stand for them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/files/file_directory.h"
#include "database/files/file_manager.h"
#include "database/files/file_monrc.h"
#include "database/files/file_script.h"
#include "database/files/file_services.h"
#include "database/files/tests/config_board.h"
#include "database/files/tests/recording_oid_engine.h"
#include "runtime/crc16.h"
#include "store/object_ids.h"

namespace file_peripherals_test {
namespace {

// Buffer hook that never allocates, used to drive the no-buffer paths.
void* NoBlock(uint32_t) {
    return nullptr;
}
// Matching release hook: there is nothing to give back.
void NoGive(void*) {}

// A driver whose AddFile always fails.
class RefusingDriver : public CFileSystem_DriverTFS {
public:
    // Refuses every file with FS_NO_ROOM, while the driver's other calls stay those of the base
    // class.
    FsStatus AddFile(FsMedia*, void*, const char*, uint32_t, const void*, uint32_t) override {
        return FS_NO_ROOM;
    }
};

// Board fixture with an OID engine that records each set, so script tests can check what was
// applied.
class FileTest : public ConfigBoardTest {
protected:
    void SetUp() override {
        ConfigBoardTest::SetUp();
        // Installed after the base setup and removed before its teardown, so no later test is left
        // pointing at this fixture's engine.
        OidSetEngine(&engine);
    }
    void TearDown() override {
        OidSetEngine(nullptr);
        ConfigBoardTest::TearDown();
    }
    void SetVolatile(const DbObject& object, uint32_t value) {
        db->Set(object, value, kDbReplayFlags);
    }
    void SetVolatileText(const DbObject& object, const std::string& text) {
        db->SetText(object, text.data(), static_cast<uint32_t>(text.size()), kDbReplayFlags);
    }
    // Stores a directory pattern and its CRC-16 (seed 0xFFFF) as the file-transfer block; a
    // non-zero crcOffset makes the CRC wrong on purpose, and & 0xFFFF keeps 16 bits, so 0xFFFF + 1
    // wraps to 0.
    void SetPattern(const std::string& pattern, int crcOffset = 0) {
        SetVolatileText(dbo::brenFileTransferBlock, pattern);
        SetVolatile(dbo::brenFileTransferBlockCrc,
                    (Crc16Compute(0xFFFF, pattern.data(), pattern.size(), 0) + crcOffset) & 0xFFFF);
    }
    RecordingOidEngine engine;
};

// monrc

TEST_F(FileTest, MonrcHoldsTheNetworkObjects) {
    SetVolatile(dbo::ipAdEntAddr, 0x0A000005);
    SetVolatile(dbo::ipAdEntNetMask, 0xFFFFFF00);
    SetVolatile(dbo::ipRouteDest, 0x0A000001);
    // Six octets print as colon-separated upper-case hex pairs, 0x0A giving 0A.
    SetVolatileText(dbo::ifPhysAddress, std::string("\x02\x00\x00\x01\x02\x0A", 6));
    ConfigLog().clear();
    ASSERT_TRUE(CFile_Monrc::WriteMonrc(&media, &g_FileSystem));
    const std::string expected =
        "set IPADD 10.0.0.5\r\nset NETMASK 255.255.255.0\r\nset GIPADD 10.0.0.1\r\n"
        "set ETHERADD 02:00:00:01:02:0A\r\n";
    EXPECT_EQ(FileText("monrc"), expected);
    // 20 + 27 + 21 + 32 octets for the four lines.
    EXPECT_EQ(expected.size(), 100u);
    EXPECT_EQ(ConfigLog(), " - Writing monrc\t\t\t\t\t[ OK ]\n");
    // monrc is stored with the TFS_EXEC flag.
    EXPECT_NE(mon_tfsstat("monrc")->flags & TFS_EXEC, 0u);
}

// Empty, five- and seven-octet addresses all drop the ETHERADD line; with no address objects set
// the other three lines show 0.0.0.0.
TEST_F(FileTest, MonrcWritesEtheraddOnlyForSixOctets) {
    for (const std::string& mac : {std::string(), std::string("\x02\x00\x00\x01\x02", 5),
                                   std::string("\x02\x00\x00\x01\x02\x0A\x0B", 7)}) {
        SetVolatileText(dbo::ifPhysAddress, mac);
        ASSERT_TRUE(CFile_Monrc::WriteMonrc(&media, &g_FileSystem));
        EXPECT_EQ(FileText("monrc"),
                  "set IPADD 0.0.0.0\r\nset NETMASK 0.0.0.0\r\nset GIPADD 0.0.0.0\r\n")
            << mac.size() << " octets";
    }
}

// Without a buffer the write fails without logging anything; with a refusing driver it logs FAIL;
// either way the old monrc stays.
TEST_F(FileTest, MonrcFailures) {
    PutFile("monrc", "old");
    file_services::SetBufferHooks(&NoBlock, &NoGive);
    ConfigLog().clear();
    EXPECT_FALSE(CFile_Monrc::WriteMonrc(&media, &g_FileSystem));
    EXPECT_EQ(ConfigLog(), "");
    file_services::SetBufferHooks(nullptr, nullptr);
    RefusingDriver refusing;
    EXPECT_FALSE(CFile_Monrc::WriteMonrc(&media, &refusing));
    EXPECT_EQ(ConfigLog(), " - Writing monrc\t\t\t\t\t[FAIL]\n");
    EXPECT_EQ(FileText("monrc"), "old");
}

// Each file peripheral: exact-name id lookup, creation only for its own id, the list slot taken
// from the entry's first field, its poll divider, and two polls reaching kValid.
TEST_F(FileTest, FilePeripheralsNamesIdsAndPolls) {
    struct Row {
        CPeripheral* (*create)(const pl_list_entry&);
        uint16_t (*idOf)(const char*);
        const char* name;
        uint16_t id;
        uint16_t divider;
    };
    const Row rows[] = {
        {&CFile_Directory::Create, &CFile_Directory::IdOf, "DIRECTORY FILE", 300, 1},
        {&CFile_Monrc::Create, &CFile_Monrc::IdOf, "MONRC FILE", 302, 1},
        {&CFile_Script::Create, &CFile_Script::IdOf, "SCRIPT FILE", 303, 1},
        {&CFile_Manager::Create, &CFile_Manager::IdOf, "FILE MANAGER", 304, 5},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.idOf(row.name), row.id);
        // A trailing space breaks the match, as lower case does at the end: IdOf compares exactly.
        EXPECT_EQ(row.idOf(std::string(row.name).append(" ").c_str()), 0) << row.name;
        // Any other id, here id + 100, gives null.
        EXPECT_EQ(row.create({7, static_cast<uint16_t>(row.id + 100), 0, ""}), nullptr);
        std::unique_ptr<CPeripheral> p(row.create({7, row.id, 0, ""}));
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, row.name);
        EXPECT_EQ(p->listSlot, 7);
        EXPECT_EQ(p->pollDivider, row.divider);
        EXPECT_EQ(p->enabled, 1);
        p->Poll();
        p->Poll();
        EXPECT_EQ(p->state, CPeripheral::kValid);
    }
    EXPECT_EQ(CFile_Monrc::IdOf("monrc file"), 0);
}

// Directory file

TEST_F(FileTest, DirectoryLineFormat) {
    // Fixes the time the file system stamps with, so the line is known exactly; set back to 0
    // after the write.
    mon_tfsctrl(TFS_TIMEFUNCS,
                reinterpret_cast<long>(+[]() -> unsigned long { return 1073012645; }), 0);
    // A 4096-octet file, whose size shows as 00001000 in hex.
    PutFile("monrc", std::string(4096, 'x'));
    SetPattern("monrc");
    ASSERT_TRUE(CFile_Directory::WriteDirectoryFile(&media, &g_FileSystem));
    mon_tfsctrl(TFS_TIMEFUNCS, 0, 0);
    // One line: an eight-digit field, three 14-digit fields, the eight-digit size, then the name
    // and CR LF, 58 characters before the name.
    EXPECT_EQ(FileText("//SD/<dir>"),
              "00000080"
              "00000000000000"
              "00000000000000"
              "20040102030405"
              "00001000"
              "monrc\r\n");
    // The directory file is flagged TFS_UNREAD.
    EXPECT_NE(mon_tfsstat("//SD/<dir>")->flags & TFS_UNREAD, 0u);
}

TEST_F(FileTest, DirectoryListsMatchingFiles) {
    for (const char* name :
         {"monrc", "Bitmaps/a.bmp", "Bitmaps/b.txt", "BitmapsOld/c.bmp", "Other/d.bmp", "e.bmp"}) {
        PutFile(name, "1234");
    }
    struct Row {
        std::string pattern;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows = {
        {"*",
         {"monrc", "Bitmaps/a.bmp", "Bitmaps/b.txt", "BitmapsOld/c.bmp", "Other/d.bmp", "e.bmp"}},
        {"Bitmaps/*.bmp", {"Bitmaps/a.bmp", "BitmapsOld/c.bmp"}},
        {"*.bmp", {"Bitmaps/a.bmp", "BitmapsOld/c.bmp", "Other/d.bmp", "e.bmp"}},
        {"monrc", {"monrc"}},
        {"Bitmaps/b.txt", {"Bitmaps/b.txt"}},
        {"*.", {}},
        {"nothing", {}},
    };
    for (const Row& row : rows) {
        SetPattern(row.pattern);
        std::vector<char> buffer(4096);
        // 77 so a build that left the length alone would show; an empty listing must come back as
        // 0.
        uint32_t length = 77;
        ASSERT_EQ(BuildDirectoryFile(buffer.data(), 4096, &length), 0);
        // Every line: 60 characters (CR LF included) plus the name.
        const std::string text(buffer.data(), length);
        std::vector<std::string> names;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            // At least 58 characters come before the name; the rest up to CR LF is the name.
            ASSERT_GE(end - at, 58u);
            names.push_back(text.substr(at + 58, end - at - 58));
            at = end + 2;
        }
        std::vector<std::string> expected = row.names;
        // Both sides are sorted because only the set of names is checked, not the order.
        std::sort(expected.begin(), expected.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected) << row.pattern;
    }
}

TEST_F(FileTest, DirectoryFailures) {
    PutFile("monrc", "1234");
    // The file is still written, but empty.
    SetPattern("*", 1);  // CRC mismatch: an empty listing
    ASSERT_TRUE(CFile_Directory::WriteDirectoryFile(&media, &g_FileSystem));
    EXPECT_EQ(FileText("//SD/<dir>"), "");
    // Removed so the later calls start without it.
    mon_tfsunlink("//SD/<dir>");

    SetPattern("*");
    std::vector<char> buffer(100);
    uint32_t length = 0;
    ASSERT_EQ(BuildDirectoryFile(buffer.data(), 100, &length), 0);
    // 58 + 5 for monrc + 2 = 65; the line for second would need 66 more, past 100, so it is left
    // out.
    EXPECT_EQ(length, 65u) << "one whole line, the next would not fit";
    PutFile("second", "1");
    ASSERT_EQ(BuildDirectoryFile(buffer.data(), 100, &length), 0);
    EXPECT_EQ(length, 65u);

    RefusingDriver refusing;
    // A refused add and a missing buffer both make the write report false.
    EXPECT_FALSE(CFile_Directory::WriteDirectoryFile(&media, &refusing));
    file_services::SetBufferHooks(&NoBlock, &NoGive);
    EXPECT_FALSE(CFile_Directory::WriteDirectoryFile(&media, &g_FileSystem));
    file_services::SetBufferHooks(nullptr, nullptr);
}

// SCRIPT.XML

const std::string kScript =
    "<?xml version=\"1.0\"?>\r\n<SCRIPT>\r\n\t<OBJ oid=\"1.2.3\" int=\"9\"/>\r\n</SCRIPT>\r\n";

// SCRIPT.XML is applied only when scriptFileTrigger asks: with the trigger untouched nothing is
// set or logged.
TEST_F(FileTest, ScriptRunsOnlyWhenTriggered) {
    PutFile("SCRIPT.XML", kScript);
    ConfigLog().clear();
    EXPECT_FALSE(CFile_Script::ProcessScriptFile(&media, &g_FileSystem));
    EXPECT_TRUE(engine.sets.empty());
    EXPECT_EQ(ConfigLog(), "");

    // With 0x03 the script runs and the trigger is left as 0x02, its low bit cleared.
    db->Set(dbo::scriptFileTrigger, 0x03, kDbReplayFlags);
    EXPECT_TRUE(CFile_Script::ProcessScriptFile(&media, &g_FileSystem));
    // Each OBJ line becomes one set of its oid and value, with the notify and validate flags.
    EXPECT_EQ(
        engine.sets,
        (std::vector<RecordingOidEngine::Set>{{"1.2.3", "9", kDbSwapNotify | kDbSwapValidate}}));
    EXPECT_EQ(db->Get(dbo::scriptFileTrigger), 0x02u);
    EXPECT_EQ(ConfigLog(), " - Detected Script File\t\t\t\t\t[ OK ]\n");
}

// With trigger 1 and no SCRIPT.XML the default file is written and then applied, 580 sets.
TEST_F(FileTest, MissingScriptIsWrittenFromTheDefault) {
    db->Set(dbo::scriptFileTrigger, 1, kDbReplayFlags);
    EXPECT_TRUE(CFile_Script::ProcessScriptFile(&media, &g_FileSystem));
    EXPECT_EQ(engine.sets.size(), 580u);
    EXPECT_EQ(ConfigLog(),
              " - Writing SCRIPT.XML\t\t\t\t\t[ OK ]\n - Detected Script File\t\t\t\t\t[ OK ]\n");
    EXPECT_EQ(FileText("SCRIPT.XML").substr(0, 5), "<?xml");
}

// The cut-short file is applied up to its first whole OBJ, found corrupt and replaced by the
// default, which is applied too: 1 + 580 = 581 sets, the first being 1.2.3 = 9.
TEST_F(FileTest, CorruptScriptIsReplacedAndEarlierSettingsStay) {
    PutFile("SCRIPT.XML", "<SCRIPT>\r\n\t<OBJ oid=\"1.2.3\" int=\"9\"/>\r\n\t<OBJ oid=\"1.2.4\"  ");
    db->Set(dbo::scriptFileTrigger, 1, kDbReplayFlags);
    EXPECT_TRUE(CFile_Script::ProcessScriptFile(&media, &g_FileSystem));
    ASSERT_EQ(engine.sets.size(), 581u);
    EXPECT_EQ(engine.sets.front().oid, "1.2.3");
    EXPECT_EQ(engine.ints["1.2.3"], 9);
    EXPECT_EQ(ConfigLog(),
              " - Detected Script File\t\t\t\t\t[FAIL]\n\tFile was corrupt\n"
              " - Writing SCRIPT.XML\t\t\t\t\t[ OK ]\n"
              " - Detected Script File\t\t\t\t\t[ OK ]\n");
}

// Without a buffer the call fails and leaves the trigger set.
TEST_F(FileTest, ScriptWithoutBlockKeepsTheTrigger) {
    db->Set(dbo::scriptFileTrigger, 1, kDbReplayFlags);
    file_services::SetBufferHooks(&NoBlock, &NoGive);
    EXPECT_FALSE(CFile_Script::ProcessScriptFile(&media, &g_FileSystem));
    file_services::SetBufferHooks(nullptr, nullptr);
    EXPECT_EQ(db->Get(dbo::scriptFileTrigger), 1u);
}

TEST_F(FileTest, TwoFailedAttemptsClearTheTriggerAndApplyNothing) {
    db->Set(dbo::scriptFileTrigger, 1, kDbReplayFlags);
    RefusingDriver refusing;  // the default cannot be written
    // The fixture has mounted the media already, which the refusing driver reports as
    // FS_ALREADY_OPEN.
    ASSERT_EQ(refusing.Mount(&media, "system drive"), FS_ALREADY_OPEN);
    EXPECT_FALSE(CFile_Script::ProcessScriptFile(&media, &refusing));
    EXPECT_TRUE(engine.sets.empty());
    // When the default cannot be written either, no set is made and the trigger is cleared to 0.
    EXPECT_EQ(db->Get(dbo::scriptFileTrigger), 0u);
}

// Web files

TEST_F(FileTest, WebFilesAreRestoredOnlyWhenMissingOrDifferent) {
    // The missing brenstyle.css is added from its built-in copy, flagged TFS_UNREAD.
    ASSERT_EQ(CFile_Manager::RestoreWebFile(&media, &g_FileSystem, "brenstyle.css", 0), 1);
    const TFILE* first = mon_tfsstat("brenstyle.css");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->flags & TFS_UNREAD, 0u);
    EXPECT_NE(FileText("brenstyle.css").find("body"), std::string::npos);
    ASSERT_EQ(CFile_Manager::RestoreWebFile(&media, &g_FileSystem, "brenstyle.css", 0), 1);
    // An unchanged file keeps the same flash header, so nothing was added.
    EXPECT_EQ(mon_tfsstat("brenstyle.css"), first) << "the same file is not added again";

    // Changed contents are replaced by the built-in ones.
    PutFile("brenstyle.css", "changed");
    ASSERT_EQ(CFile_Manager::RestoreWebFile(&media, &g_FileSystem, "brenstyle.css", 0), 1);
    EXPECT_NE(FileText("brenstyle.css"), "changed");

    // list.html has no built-in entry (FindBuiltin gives null below): the call still returns 1 but
    // creates nothing.
    ASSERT_EQ(CFile_Manager::RestoreWebFile(&media, &g_FileSystem, "list.html", 0), 1);
    EXPECT_FALSE(Exists("list.html"));
    // Without a buffer the restore returns 0.
    file_services::SetBufferHooks(&NoBlock, &NoGive);
    EXPECT_EQ(CFile_Manager::RestoreWebFile(&media, &g_FileSystem, "preindex.html", 0), 0);
    file_services::SetBufferHooks(nullptr, nullptr);
}

// FindBuiltin ignores case and compares as many characters as the entry's name has, so
// PREDIAG.HTMLxyz matches prediag.html while a name shorter than the entry does not.
TEST_F(FileTest, BuiltInEntriesMatchByTheirLength) {
    ASSERT_NE(CFile_Manager::FindBuiltin("PREDIAG.HTMLxyz"), nullptr);
    EXPECT_STREQ(CFile_Manager::FindBuiltin("PREDIAG.HTMLxyz")->name, "prediag.html");
    EXPECT_EQ(CFile_Manager::FindBuiltin("prediag.ht"), nullptr);
    EXPECT_EQ(CFile_Manager::FindBuiltin("list.html"), nullptr);
}

}  // namespace
}  // namespace file_peripherals_test
