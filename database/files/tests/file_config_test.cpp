// CONFIG.XML is built from the catalogue and restores it; hostile records are bounded and skipped.
#include "database/files/file_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/files/tests/config_board.h"
#include "database/testing/raw_data_base.h"
#include "store/config_catalogue.h"
#include "store/object_ids.h"

namespace file_config_test {
namespace {

// The version 2 header that Build writes first; it is 28 octets, which is why
// RecordsFollowTheFormat compares text.substr(0, 28) with it, and the restore cases that drop or
// change it show which headers are refused.
const std::string kHeader = "<!-- CONFIG.XML Q2 V2.0 -->\n";

// A value that differs from the row's catalogue default and fits its width.
uint32_t OtherValue(const ConfigCatalogueRow& row, uint32_t i) {
    // Mask for the row's width in octets: width 1 gives (1 << 8) - 1 = 0xFF and width 2 gives
    // 0xFFFF; width 4 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = row.width == 4 ? 0xFFFFFFFFu : (1u << (8 * row.width)) - 1;
    // Mixes the row index and the row's first id so neighbouring rows and objects get different
    // values, then cuts the sum to the width.
    uint32_t value = (0x5A5A5A5Au + 7919u * i + row.firstId) & mask;
    // A value equal to the catalogue default would not be written as a record (see dmsSignType
    // below), so the round trip could not tell it from an untouched object; it is moved by one,
    // wrapping inside the mask.
    if (value == row.defaultValue) {
        value = (value + 1) & mask;
    }
    return value;
}

// Text unique to the row and index: a row with firstId 500 gives "v500/2" for index 2.
std::string OtherText(const ConfigCatalogueRow& row, uint32_t i) {
    std::string text = "v" + std::to_string(row.firstId) + "/" + std::to_string(i);
    // Every third index (0, 3, 6, ...) appends five raw octets, among them a NUL, a newline and
    // the characters that delimit records; the (pointer, length) constructor is needed or the
    // string would stop at the NUL.
    if (i % 3 == 0) {
        text += std::string("\n\0,:[", 5);  // any octet survives in version 2
    }
    return text;
}

using ConfigFile = ConfigBoardTest;

// Sets every catalogue object, table rows included, to a non-default value, writes CONFIG.XML,
// restores it into an empty database and checks each value came back.
TEST_F(ConfigFile, RoundTripRestoresEveryCatalogueObject) {
    for (const ConfigCatalogueRow& row : kConfigCatalogue) {
        // A row count of 0 marks a single object, visited once as index 0; a table visits each
        // row, and the id steps by the row width, so row i of a 2-octet table sits at firstId + 2
        // * i.
        for (uint32_t i = 0; i < (row.rows == 0 ? 1u : row.rows); ++i) {
            const uint32_t id = row.firstId + row.width * i;
            if (row.kind == DbKind::kInteger) {
                SetNv(id, row.width, OtherValue(row, i));
            } else {
                SetNvText(id, OtherText(row, i));
            }
        }
    }
    // WriteConfigFile returns 1 when the file was written.
    ASSERT_EQ(CFile_Config::WriteConfigFile(&media, &g_FileSystem), 1);
    const std::string file = FileText("CONFIG.XML");
    ASSERT_EQ(file.substr(0, kHeader.size()), kHeader);

    // A new database replaces the one the values were written into, so every value checked below
    // can only have come from the file.
    db = std::make_unique<RawDataBase>();
    db->SetValidationEnabled(false);  // as during start-up
    // The config code keeps its own database pointer; without this it would still point at the
    // database just destroyed.
    CFile_Config::AttachDatabase(db.get());
    // Cleared so the comparison sees only the restore's output; the brenModuleID record adds its
    // own line after the step's OK line.
    ConfigLog().clear();
    ASSERT_EQ(CFile_Config::RestoreConfigFile(&media, &g_FileSystem), 1);
    EXPECT_EQ(ConfigLog(), " - Restore Config File\t\t\t\t\t[ OK ]\nrestoring module id\n");
    for (const ConfigCatalogueRow& row : kConfigCatalogue) {
        for (uint32_t i = 0; i < (row.rows == 0 ? 1u : row.rows); ++i) {
            const uint32_t id = row.firstId + row.width * i;
            if (row.kind == DbKind::kInteger) {
                EXPECT_EQ(Nv(id, row.width), OtherValue(row, i)) << row.name << " row " << i;
            } else {
                EXPECT_EQ(NvText(id), OtherText(row, i)) << row.name << " row " << i;
            }
        }
    }
    // On the fresh database this value can only have been set by the restore.
    EXPECT_EQ(db->Get(dbo::brenPeripheralListEdit), 2u) << "peripheral list to apply";
}

// Build fills a caller's buffer and reports the length used; values are written in hexadecimal
// after a length field, which reads XXXX for integers.
TEST_F(ConfigFile, RecordsFollowTheFormat) {
    // 1600 is 0x640, so the record reads [0000]:XXXX,640.
    SetNv(dbo::dmsSignHeight.id, 2, 1600);   // dmsSignHeight
    SetNv(dbo::dmsSignType.id, 1, 6);        // dmsSignType at its catalogue default: no record
    // Row(3) is the fourth row; it appears as index [0003] after the [0] part.
    SetNv(dbo::dstBeginMonth.Row(3), 1, 3);  // dstBeginMonth row 4
    // A text record gives its length where integers have XXXX: "42105,2" is 7 octets, so 0007, and
    // the comma inside the value is written as it is.
    SetNvText(dbo::brenPeripheralParameters.Row(1), "42105,2");  // brenPeripheralParameters row 2
    SetNv(dbo::panelLanguage.id, 1, 2);                          // a French panel
    uint32_t length = 0;
    std::vector<char> buffer(CFile_Config::kBufferSize);
    // Build returns 0 when the whole text fit.
    ASSERT_EQ(CFile_Config::Build(buffer.data(), static_cast<uint32_t>(buffer.size()), &length), 0);
    const std::string text(buffer.data(), length);
    EXPECT_EQ(text.substr(0, 28), kHeader);
    EXPECT_NE(text.find("\ndmsSignHeight[0000]:XXXX,640\n"), std::string::npos);
    EXPECT_EQ(text.find("dmsSignType"), std::string::npos);
    EXPECT_NE(text.find("\ndstBeginMonth[0][0003]:XXXX,3\n"), std::string::npos);
    EXPECT_NE(text.find("\nbrenPeripheralParameters[0][0001]:0007,42105,2\n"), std::string::npos);
    EXPECT_NE(text.find("\npanelLanguage[0000]:XXXX,2\n"), std::string::npos);
    // A null buffer is refused with 1.
    EXPECT_EQ(CFile_Config::Build(nullptr, 10, &length), 1);
}

// A build that does not fit is reported as kBuildOverflow; Poll then keeps the old file, keeps the
// dirty flag and logs FAIL.
TEST_F(ConfigFile, OverlongBuildIsReportedAndNothingIsWritten) {
    // 255 peripheral parameter strings of 1500 octets: far beyond 256 KB.
    const std::string big(1500, 'p');
    // 255 rows of 1500 octets are 382500 octets of values alone, more than 262144 (256 KB).
    for (uint32_t r = 0; r < 255; ++r) {
        SetNvText(dbo::brenPeripheralParameters.Row(r), big);
    }
    // Starts at 77 so the check below proves Build sets the length to 0 on overflow rather than
    // leaving it as it was.
    uint32_t length = 77;
    std::vector<char> buffer(CFile_Config::kBufferSize);
    EXPECT_EQ(CFile_Config::Build(buffer.data(), static_cast<uint32_t>(buffer.size()), &length),
              CFile_Config::kBuildOverflow);
    EXPECT_EQ(length, 0u);

    // An older CONFIG.XML that the failed write must leave in place.
    PutFile("CONFIG.XML", kHeader + "dmsSignType[0000]:XXXX,5\n");
    // Marks the configuration as changed, so Poll has something to write.
    g_ConfigDirty = 1;
    CFile_Config file;
    file.Poll();
    EXPECT_EQ(g_ConfigDirty, 1) << "stays dirty";
    EXPECT_EQ(FileText("CONFIG.XML"), kHeader + "dmsSignType[0000]:XXXX,5\n") << "old file kept";
    EXPECT_NE(ConfigLog().find(" - Writing CONFIG.XML\t\t\t\t\t[FAIL]\n"), std::string::npos);
}

// One restore scenario: the file text, what RestoreConfigFile must return and the exact log it
// must produce.
struct RestoreCase {
    const char* name;
    std::string file;
    int result;
    const char* log;
};

TEST_F(ConfigFile, RestoreCases) {
    const RestoreCase cases[] = {
        {"header only", kHeader, 1, " - Restore Config File\t\t\t\t\t[ OK ]\n"},
        {"CFG", "<CFG>\n", 0,
         " - Restore Config File\t\t\t\t\t[FAIL]\n\tFile was corrupt\n[ OK ]\n"},
        {"WIN32", "<!-- CONFIG.XML WIN32 V2.0 -->\ndmsSignType[0000]:XXXX,5\n", 0,
         " - Restore Config File\t\t\t\t\t[FAIL]\n\tFile was corrupt\n[ OK ]\n"},
        {"version 1", "dmsSignType[0000]:5\n", 1, " - Restore Config File\t\t\t\t\t[ OK ]\n"},
        {"empty", "", 1, " - Restore Config File\t\t\t\t\t[ OK ]\n"},
        // The records' own lines follow the step's line, never split it.
        {"records that print", kHeader + "brenModuleID[0000]:XXXX,74\nnoSuchObject[0000]:XXXX,1\n",
         1,
         " - Restore Config File\t\t\t\t\t[ OK ]\nrestoring module id\n"
         "CFile_Config::Parse: failed to restore:noSuchObject[0000]:XXXX,1\n"},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // dmsSignType goes back to its default 6 before each case, so only a case whose record is
        // accepted can leave 5.
        SetNv(dbo::dmsSignType.id, 1, 6);
        PutFile("CONFIG.XML", c.file);
        ConfigLog().clear();
        EXPECT_EQ(CFile_Config::RestoreConfigFile(&media, &g_FileSystem), c.result);
        EXPECT_EQ(ConfigLog(), c.log);
        // A file that restores (1) stays; a refused file (0), as in the CFG and WIN32 cases, is
        // deleted.
        EXPECT_EQ(Exists("CONFIG.XML"), c.result == 1) << "a corrupt file is deleted";
        // Only the version 1 record, which has no header and no length field, is applied; the
        // WIN32 case carries the same record, but its header is refused, so 6 stays.
        if (std::string(c.name) == "version 1") {
            EXPECT_EQ(Nv(dbo::dmsSignType.id, 1), 5u);
        } else {
            EXPECT_EQ(Nv(dbo::dmsSignType.id, 1), 6u);
        }
    }
}

// With no file the restore fails with 0, and CONFIG.XML is then written from the current objects;
// 1620 is 0x654, the value found in the new file.
TEST_F(ConfigFile, MissingFileIsWrittenFromTheObjects) {
    SetNv(dbo::brenRemoteIPPort.id, 2, 1620);
    EXPECT_EQ(CFile_Config::RestoreConfigFile(&media, &g_FileSystem), 0);
    EXPECT_EQ(ConfigLog(),
              " - Restore Config File\t\t\t\t\t[FAIL]\n\tFile Does Not Exist\n"
              " - Writing CONFIG.XML\t\t\t\t\t[ OK ]\n");
    EXPECT_NE(FileText("CONFIG.XML").find("brenRemoteIPPort[0000]:XXXX,654\n"), std::string::npos);
}

// With only CONFIG.BAK present the restore reads it, so 0xA2 arrives in brenHostIPPort; the next
// write creates CONFIG.XML and removes the backup.
TEST_F(ConfigFile, BackupIsReadWhenTheFileIsMissingAndDeletedAfterAWrite) {
    PutFile("CONFIG.BAK", kHeader + "brenHostIPPort[0000]:XXXX,A2\n");
    EXPECT_EQ(CFile_Config::RestoreConfigFile(&media, &g_FileSystem), 1);
    EXPECT_EQ(Nv(dbo::brenHostIPPort.id, 2), 0xA2u);
    EXPECT_EQ(CFile_Config::WriteConfigFile(&media, &g_FileSystem), 1);
    EXPECT_FALSE(Exists("CONFIG.BAK"));
    EXPECT_TRUE(Exists("CONFIG.XML"));
}

// Each record below is broken in one way; ParseFile must skip it, go on with the next, and write
// nothing outside the object a record names.
TEST_F(ConfigFile, HostileRecordsAreBoundedAndSkipped) {
    // Known starting values, so a write by any skipped record would show.
    SetNv(dbo::dmsSignType.id, 1, 6);
    SetNv(dbo::brenPeripheralID.id, 2, 0);
    std::string text = kHeader;
    // A length far beyond the line buffer: skipped whole, the rest still restored.
    text += "brenCallbackNumber[0000]:FFFF," + std::string(0xFFFF, 'A') + "\n";
    // Index beyond the rows of the table and one beyond a single object.
    text += "brenPeripheralID[0][00FF]:XXXX,7\n";
    // dmsSignType is a single object, so index 1 lies past it and the 9 is dropped.
    text += "dmsSignType[0001]:XXXX,9\n";
    // Index below the base.
    text += "brenLineLength[5][0002]:XXXX,9\n";
    // Unknown name and a record without a colon.
    text += "noSuchObject[0000]:XXXX,1\n";
    text += "dmsSignType\n";
    // A good record after all of them.
    text += "brenPeripheralID[0][0000]:XXXX,2A\n";
    // A string record cut short by the end of the text.
    text += "chapName[0][0000]:0010,abc";
    // ParseFile returns 0 for this text although most of its records are refused.
    EXPECT_EQ(CFile_Config::ParseFile(text.data(), static_cast<uint32_t>(text.size())), 0);
    EXPECT_EQ(Nv(dbo::dmsSignType.id, 1), 6u);
    // 0x2A from the good record proves parsing went on past every skipped one.
    EXPECT_EQ(Nv(dbo::brenPeripheralID.id, 2), 0x2Au);
    // The FFFF-length record declares 65535 octets; the object stays empty rather than taking a
    // cut copy.
    EXPECT_EQ(NvText(dbo::brenCallbackNumber.id), "");
    // chapName declares 0010, 16 octets, but only abc follows before the text ends, so nothing is
    // stored.
    EXPECT_EQ(NvText(dbo::chapName.id), "");
    // Row 254 stays 0 and, below, End() stays 0 too, so index 0x00FF wrote neither the last row
    // nor the object after the table.
    EXPECT_EQ(Nv(dbo::brenPeripheralID.Row(254), 2), 0u);
    EXPECT_NE(
        ConfigLog().find("CFile_Config::Parse: failed to restore:noSuchObject[0000]:XXXX,1\n"),
        std::string::npos);
    // The neighbours of the peripheral table are untouched.
    EXPECT_EQ(Nv(dbo::brenPeripheralID.End(), 2), 0u);
}

// The version 2 length field lets a string holding a newline come back whole, and a brenModuleID
// record both logs its line and calls the hook once.
TEST_F(ConfigFile, StringWithNewlineSurvivesVersion2AndModuleIdIsAnnounced) {
    SetNvText(dbo::chapSecret.id, std::string("a\nb", 3));
    SetNv(dbo::brenModuleID.id, 2, 116);
    std::vector<char> buffer(CFile_Config::kBufferSize);
    uint32_t length = 0;
    ASSERT_EQ(CFile_Config::Build(buffer.data(), static_cast<uint32_t>(buffer.size()), &length), 0);
    // A fresh database, so the checked values can only have come from parsing.
    db = std::make_unique<RawDataBase>();
    CFile_Config::AttachDatabase(db.get());
    // Static so the captureless lambda can use it; reset because a static keeps its value when the
    // test is run again.
    static int hookCalls = 0;
    hookCalls = 0;
    CFile_Config::SetModuleIdHook([] { ++hookCalls; });
    ConfigLog().clear();
    CFile_Config::ParseFile(buffer.data(), length);
    // Cleared straight after parsing so no later test calls this test's lambda.
    CFile_Config::SetModuleIdHook(nullptr);
    EXPECT_EQ(NvText(dbo::chapSecret.id), std::string("a\nb", 3));
    EXPECT_EQ(Nv(dbo::brenModuleID.id, 2), 116u);
    EXPECT_NE(ConfigLog().find("restoring module id\n"), std::string::npos);
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(ConfigFile, NoBufferFailsWithoutTouchingTheFile) {
    // An allocator that always returns null: the write and the restore both fail before touching
    // the file, each logging FAIL with no detail line.
    CFile_Config::SetBufferHooks([](uint32_t) -> void* { return nullptr; }, [](void*) {});
    PutFile("CONFIG.XML", kHeader);
    EXPECT_EQ(CFile_Config::WriteConfigFile(&media, &g_FileSystem), 0);
    EXPECT_EQ(CFile_Config::RestoreConfigFile(&media, &g_FileSystem), 0);
    EXPECT_EQ(ConfigLog(),
              " - Writing CONFIG.XML\t\t\t\t\t[FAIL]\n - Restore Config File\t\t\t\t\t[FAIL]\n");
    // The header-only file is still there, so the failed restore did not delete it as it deletes a
    // corrupt file.
    EXPECT_EQ(FileText("CONFIG.XML"), kHeader);
}

TEST_F(ConfigFile, PeripheralWritesOnceAfterSixHundredPollsFromTheLastChange) {
    // Create makes a peripheral only for id 301, whatever the other fields hold; id 300 gives
    // null.
    std::unique_ptr<CPeripheral> file(CFile_Config::Create({0xFFFF, 301, 14, ""}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(CFile_Config::Create({0, 300, 15, ""}), nullptr);
    EXPECT_STREQ(file->name, "CONFIG FILE");
    // A new config peripheral starts in state 6 and enabled.
    EXPECT_EQ(file->state, 6);
    EXPECT_EQ(file->enabled, 1);
    EXPECT_EQ(CFile_Config::IdOf("CONFIG FILE"), 301);
    // IdOf answers only for its own name.
    EXPECT_EQ(CFile_Config::IdOf("SCRIPT FILE"), 0);
    // The peripheral task's pass over an enabled peripheral.
    auto pass = [&] {
        if (file->CountPass()) {
            file->Poll();
        }
    };
    // A backup present before the write, to show that the write removes it.
    PutFile("CONFIG.BAK", kHeader);
    // Two changes of brenRemoteIPPort: each is letter 93 (counter reset, dirty).
    auto letter93 = [&] {
        file->pollCounter = 0;
        g_ConfigDirty = 1;
    };
    // The first change; the 300 passes after it are fewer than 600, so nothing is written before
    // the second change resets the counter.
    SetNv(dbo::brenRemoteIPPort.id, 2, 1000);
    letter93();
    for (int i = 0; i < 300; ++i) {
        pass();
    }
    SetNv(dbo::brenRemoteIPPort.id, 2, 1001);
    letter93();
    int writes = 0;
    // Counting from the second change, the file appears at pass 600 and at no other of the 1300,
    // since that write clears the dirty flag.
    for (int i = 1; i <= 1300; ++i) {
        const bool before = Exists("CONFIG.XML");
        pass();
        if (!before && Exists("CONFIG.XML")) {
            ++writes;
            EXPECT_EQ(i, 600) << "written at the 600th cycle after the last change";
        }
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(g_ConfigDirty, 0);
    EXPECT_FALSE(Exists("CONFIG.BAK"));
    // 1001 is 0x3E9, so the file holds the value of the last change.
    EXPECT_NE(FileText("CONFIG.XML").find("brenRemoteIPPort[0000]:XXXX,3E9\n"), std::string::npos);
}

}  // namespace
}  // namespace file_config_test
