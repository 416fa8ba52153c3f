// The database task's start-up flows, boot counter, cycle and font version ids, on a booted board
// (CONFIG.XML in the monitor's flash) with the journal in memory.

#include "database/database_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "database/factory_defaults.h"
#include "database/files/tests/config_board.h"
#include "database/testing/memory_journal_services.h"
#include "database/testing/raw_data_base.h"
#include "database/tests/fake_default_fonts.h"
#include "render/font_table.h"
#include "store/db_services.h"
#include "store/global_database.h"
#include "store/object_ids.h"
#include "store/time_registers.h"
#include "store/write_mode_scope.h"

namespace database_task_test {
namespace {

// The boot register the task reads and writes through ReadBoot and WriteBoot; the tests set and
// inspect it directly.
uint8_t g_bootRegister = 0;
uint8_t ReadBoot() {
    return g_bootRegister;
}
void WriteBoot(uint8_t value) {
    g_bootRegister = value;
}

// The line the first cycle logs when it turns journal writing on.
constexpr const char* kEnabling = "enabling flash database, running in non-volatile mode\n";

class DatabaseStart : public ConfigBoardTest {
protected:
    void SetUp() override {
        ConfigBoardTest::SetUp();
        // The tests read the low four bits as the boot count, so each test starts at a count of 0.
        g_bootRegister = 0xA0;
    }
    void TearDown() override {
        task.reset();
        journal.reset();
        ConfigBoardTest::TearDown();
    }

    // A new boot: a fresh database, journal and task over the same flash; then the start-up flow.
    int Start() {
        // The task is built over the journal and the database, and the journal over the database,
        // so they are destroyed in that order before new objects replace them. Reboot keeps the
        // files but ends any power-cut plan and drops unlinked files.
        task.reset();
        journal.reset();
        services.Reboot();
        db = std::make_unique<RawDataBase>();
        db->SetTimeRegisters(&registers);
        CFile_Config::AttachDatabase(db.get());
        // Room in the index for every object of a first start: no retirement scans.
        FlashJournalGeometry geometry;
        geometry.indexCapacity = 65536;
        journal = std::make_unique<CFlashDatabase>(db.get(), &services, geometry);
        DatabaseTaskConfig config;
        config.media = &media;
        config.driver = &g_FileSystem;
        config.readBootRegister = &ReadBoot;
        config.writeBootRegister = &WriteBoot;
        task = std::make_unique<CDatabaseTask>(office, *db, *journal, services, config);
        // Cleared so that a test sees only this start's log.
        ConfigLog().clear();
        return task->InitDatabase();
    }

    // Uses the returned length rather than a terminator.
    std::string Text(RawDataBase& d, uint32_t id) {
        uint32_t n = 0;
        const char* text = d.GetString(id, 4, DbImage::kNv, &n);
        return std::string(text, n);
    }

    FakeDefaultFonts fonts;
    MemoryJournalServices services;
    MemoryTimeRegisters registers;
    std::unique_ptr<CFlashDatabase> journal;
    std::unique_ptr<CDatabaseTask> task;
};

// A first start from factory defaults, then a second start that replays the journal, must give
// back every NV byte and string of the first boot.
TEST_F(DatabaseStart, FirstStartThenJournalStartKeepsEveryValue) {
    ASSERT_EQ(Start(), 1);
    // Factory values, the committed journal, the fonts and CONFIG.XML written from the objects.
    EXPECT_EQ(Nv(dbo::dmsSignHeight.id, 2), 1524u);
    EXPECT_EQ(Text(*db, dbo::communityNameAdmin.id), "quartermaster");
    ASSERT_TRUE(services.Exists("nv1.dat"));
    EXPECT_EQ(services.File("nv1.dat")->at(0), 0x7F);
    EXPECT_EQ(Text(*db, dbo::fontName.Row(0)), "14X10_FHWA_TYPE_E.FNT");
    EXPECT_EQ(Text(*db, dbo::fontName.Row(1)), "14X10_NARROW.FNT");
    EXPECT_NE(Nv(dbo::fontHeight.id, 1), 0u);
    EXPECT_NE(Nv(dbo::fontVersionID.id, 2), 0u);
    EXPECT_NE(Nv(dbo::fontVersionID.Row(1), 2), 0u);
    EXPECT_NE(Nv(dbo::fontVersionID.id, 2), Nv(dbo::fontVersionID.Row(1), 2));
    EXPECT_NE(ConfigLog().find("[FAIL]\n\tFile Does Not Exist\n"), std::string::npos);
    EXPECT_TRUE(Exists("CONFIG.XML"));
    EXPECT_TRUE(db->JournalWriting());
    EXPECT_EQ(db->initComplete, 1);
    EXPECT_EQ(g_bootRegister, 0xA0) << "no journal at start: the counter is cleared";

    // Start-up writes before the first cycle reach the journal.
    db->Set(dbo::dmsSWReset, 3, kDbNotify);
    db->SetText(dbo::dmsMessageMultiString, "X", 1, kDbSkipValidation);
    ConfigLog().clear();
    task->Cycle();
    EXPECT_EQ(ConfigLog(), kEnabling);
    ConfigLog().clear();
    task->Cycle();
    EXPECT_EQ(ConfigLog(), "") << "logged once";

    // The first boot's objects stay for the comparison.
    std::unique_ptr<RawDataBase> first = std::move(db);
    std::unique_ptr<CFlashDatabase> firstJournal = std::move(journal);
    task.reset();
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(ConfigLog().find("Restore Config File"), std::string::npos) << "journal replayed";
    // Walks the NV image: a 4-aligned string object is compared as a whole and skipped by 4 ids,
    // and every other id is compared one byte at a time.
    for (uint32_t id = 0; id < kNvImageSize;) {
        if (id % 4 == 0 && CDataBase::IsStringObject(id)) {
            ASSERT_EQ(Text(*db, id), Text(*first, id)) << "NV string " << id;
            id += 4;
            continue;
        }
        ASSERT_EQ(db->GetInt(id, 1, DbImage::kNv), first->GetInt(id, 1, DbImage::kNv))
            << "NV " << id;
        ++id;
    }
    EXPECT_EQ(Nv(dbo::dmsSWReset.id, 1), 3u);
}

// The first cycle's journal growth must equal the size of one 32-bit record of
// brenSpecialFeatureSet, which is measured by writing such a record directly.
TEST_F(DatabaseStart, FirstCycleWritesTheFeatureSetInOneRecord) {
    ASSERT_EQ(Start(), 1);
    const uint32_t before = journal->WritePosition(journal->ActiveFile());
    task->Cycle();
    const uint32_t cycle = journal->WritePosition(journal->ActiveFile()) - before;
    const uint32_t mark = journal->WritePosition(journal->ActiveFile());
    journal->WriteInt32(dbo::brenSpecialFeatureSet.id, 0, nullptr);
    const uint32_t one = journal->WritePosition(journal->ActiveFile()) - mark;
    EXPECT_EQ(cycle, one);

    // A power cut at any byte of that record leaves the bit clear after the next start.
    db->Set(dbo::brenSpecialFeatureSet, 0, kDbNotify);
    // Each run cuts the power after the cut-th programmed byte of a fresh cycle, torn with seed
    // cut, so each byte of the record is hit once. 0x800 is the bit that the volatile-only test
    // sets before its cycle turns journal writing off.
    for (uint64_t cut = 1; cut <= one; ++cut) {
        ASSERT_EQ(Start(), 1);
        services.CutAfter(cut, true, static_cast<uint32_t>(cut));
        task->Cycle();
        ASSERT_EQ(Start(), 1);
        EXPECT_EQ(Nv(dbo::brenSpecialFeatureSet.id, 4) & 0x800, 0u) << "cut after byte " << cut;
    }
}

// Setting 0x800 in the feature set makes the next cycle turn journal writing off. The next start
// then takes its values from CONFIG.XML, and clearing the bit turns journalling back on.
TEST_F(DatabaseStart, VolatileOnlyStartRestoresConfigAndKeepsJournalOff) {
    ASSERT_EQ(Start(), 1);
    task->Cycle();
    db->Set(dbo::brenRemoteIPPort, 1234, 0);
    // CONFIG.XML records port 1234; the 999 written afterwards is not in it.
    ASSERT_EQ(CFile_Config::WriteConfigFile(&media, &g_FileSystem), 1);
    db->Set(dbo::brenRemoteIPPort, 999, 0);
    db->Set(dbo::brenSpecialFeatureSet, 0x800, 0);
    task->Cycle();
    EXPECT_FALSE(db->JournalWriting());
    EXPECT_NE(ConfigLog().find("disabling flash database, running in volatile only mode\n"),
              std::string::npos);

    ASSERT_EQ(Start(), 1);
    EXPECT_NE(ConfigLog().find(" - Restore Config File"), std::string::npos);
    EXPECT_EQ(Nv(dbo::brenRemoteIPPort.id, 2), 1234u) << "CONFIG.XML over the journal";
    EXPECT_FALSE(db->JournalWriting());
    ConfigLog().clear();
    task->Cycle();
    EXPECT_EQ(ConfigLog(), "");
    EXPECT_FALSE(db->JournalWriting());

    // Leaving volatile-only mode journals the cleared bit, which the next start replays.
    db->Set(dbo::brenSpecialFeatureSet, 0, 0);
    task->Cycle();
    EXPECT_EQ(ConfigLog(), kEnabling);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(Nv(dbo::brenSpecialFeatureSet.id, 4), 0u);
    EXPECT_TRUE(db->JournalWriting());
}

// Each case sets the count, steps it once and checks which files remain: nv1.dat is deleted from a
// count of 8, both CONFIG files at 15, where the count stops.
TEST_F(DatabaseStart, BootCounterSteps) {
    ASSERT_EQ(Start(), 1);
    struct Case {
        uint8_t count, next;
        bool journalKept, configKept;
    };
    const Case cases[] = {
        {0, 1, true, true},  {6, 7, true, true},    {7, 8, true, true},
        {8, 9, false, true}, {14, 15, false, true}, {15, 15, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.count));
        // An earlier case may have deleted the journal file, so it is made again for each case.
        if (!services.Exists("nv1.dat")) {
            services.Add("nv1.dat", 64);
        }
        PutFile("CONFIG.XML", "<!-- CONFIG.XML Q2 V2.0 -->\n");
        PutFile("CONFIG.BAK", "<!-- CONFIG.XML Q2 V2.0 -->\n");
        g_bootRegister = static_cast<uint8_t>(0xA0 | c.count);
        task->StateMachine_BootCounter(0);
        EXPECT_EQ(g_bootRegister, 0xA0 | c.next);
        EXPECT_EQ(services.Exists("nv1.dat"), c.journalKept);
        EXPECT_EQ(Exists("CONFIG.XML"), c.configKept);
        EXPECT_EQ(Exists("CONFIG.BAK"), c.configKept);
    }
    // With argument 1 the count bits are cleared and the top four bits kept: 0x5C becomes 0x50.
    g_bootRegister = 0x5C;
    DebugSetTraceLevel(1);
    task->StateMachine_BootCounter(1);
    EXPECT_EQ(g_bootRegister, 0x50);
    EXPECT_EQ(db->bootCounterCleared, 1);
    EXPECT_NE(ConfigLog().find("CDatabase::StateMachine_BootCounter:0x5C\n"), std::string::npos)
        << "trace level 1";
}

// Starts with no cycle in between each raise the count. The eighth start leaves it at 8 with the
// journal kept; the ninth deletes the journal, so the port falls back from 4321.
TEST_F(DatabaseStart, NinthUnfinishedStartDiscardsTheJournal) {
    ASSERT_EQ(Start(), 1);
    task->Cycle();
    db->Set(dbo::brenRemoteIPPort, 4321, 0);  // journalled, not in CONFIG.XML yet
    for (int start = 1; start <= 8; ++start) {
        ASSERT_EQ(Start(), 1);
        EXPECT_EQ(Nv(dbo::brenRemoteIPPort.id, 2), 4321u) << "start " << start;
    }
    EXPECT_EQ(g_bootRegister & 0x0F, 8);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(g_bootRegister & 0x0F, 9);
    EXPECT_EQ(Nv(dbo::brenRemoteIPPort.id, 2), 162u) << "factory default plus CONFIG.XML";
}

TEST_F(DatabaseStart, FontVersionIds) {
    ASSERT_EQ(Start(), 1);
    const uint32_t v0 = Nv(dbo::fontVersionID.id, 2);
    // Two changes in one display cycle, none in the next: recomputed once, in the second.
    task->MarkFontChanged(0);
    task->MarkFontChanged(0);
    EXPECT_EQ(Nv(dbo::fontVersionID.id, 2), (v0 + 2) & 0xFFFF);
    task->UpdateSettledFontVersionIds();
    EXPECT_EQ(Nv(dbo::fontVersionID.id, 2), (v0 + 2) & 0xFFFF);
    task->UpdateSettledFontVersionIds();
    EXPECT_EQ(Nv(dbo::fontVersionID.id, 2), v0);
    EXPECT_EQ(db->fontChangeCounters[0], 0u);

    // A version of 0xFFFF moves on to 0.
    db->Set(dbo::fontVersionID, 0xFFFF, kDbSkipValidation, 5);
    task->MarkFontChanged(5);
    EXPECT_EQ(Nv(232 + 10, 2), 0u);
    // A slot of height 0 keeps its version id.
    db->Set(dbo::fontVersionID, 0x1234, kDbSkipValidation, 5);
    task->UpdateFontVersionId(5);
    EXPECT_EQ(Nv(232 + 10, 2), 0x1234u);
    task->MarkFontChanged(20);  // out of range: nothing
}

// A commanded factory reset with argument 1 resets the admin community, keeps the sign type and
// imports the fonts again, with journal writing still on; the next start replays the same values.
TEST_F(DatabaseStart, CommandedFactoryResetKeepsTheInstallationAcrossARestart) {
    ASSERT_EQ(Start(), 1);
    task->Cycle();
    db->Set(dbo::dmsSignType, 3, 0);
    db->SetText(dbo::communityNameAdmin, "secret1", 7, 0);
    db->Set(dbo::fontHeight, 0, 0, 1);  // font slot 1 damaged
    task->SetFactoryDefaults(1);
    task->SetVolatileDefaults();
    EXPECT_EQ(Nv(dbo::dmsSignType.id, 1), 3u);
    EXPECT_EQ(Text(*db, dbo::communityNameAdmin.id), "quartermaster");
    EXPECT_NE(Nv(dbo::fontHeight.Row(1), 1), 0u) << "fonts imported again";
    EXPECT_EQ(FakeDefaultFonts::runs(), 2) << "first start and factory reset";
    EXPECT_TRUE(db->JournalWriting());
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(Nv(dbo::dmsSignType.id, 1), 3u);
    EXPECT_EQ(Text(*db, dbo::communityNameAdmin.id), "quartermaster");
    EXPECT_NE(Nv(dbo::fontHeight.Row(1), 1), 0u);
}

// Services of the agent and the serial links, on the controller's database.
class DatabaseServices : public ::testing::Test {
protected:
    // g_DataBase is shared by every test, so each one starts from the first-start defaults,
    // written in one bulk scope, with the two counters the tests step set to 0.
    void SetUp() override {
        DbBulkWriteScope scope;
        global_factory_defaults(g_DataBase, kDefaultsFirstStart);
        private_factory_defaults(g_DataBase, kDefaultsFirstStart);
        g_DataBase.Set(dbo::badCommunityCount, 0, 0);
        g_DataBase.Set(dbo::snmpInPkts, 0, 0);
    }
};

TEST_F(DatabaseServices, Communities) {
    struct Case {
        const char* text;
        int access, lookup;
        uint32_t accessMask, lookupMask;
    };
    const Case cases[] = {
        {"quartermaster", 2, 2, 0xFFFFFFFF, 0},
        {"tamsol", 1, 1, 0, 0},
        {"Tamsol", 1, 1, 0, 0},  // user community 1 matches first ("tamsol" differs in case)
        {"tamsolx", 0, 0, 0xAA, 0xAA},
        {"", 0, 0, 0xAA, 0xAA},
    };
    g_DataBase.Set(dbo::communityNameAccessMask, 0x0F, 0,
                   1);  // mask of user community 2 ("tamsol")
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 0xAA shows a mask that the call left untouched.
        uint32_t mask = 0xAA;
        EXPECT_EQ(db_community_access(c.text, &mask), c.access);
        // The masks of the two user names depend on which user row matches first, so they are
        // checked apart from the table.
        if (std::string(c.text) == "tamsol") {
            EXPECT_EQ(mask, 0u) << "first user row";
        } else if (std::string(c.text) == "Tamsol") {
            EXPECT_EQ(mask, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(mask, c.accessMask);
        }
        mask = 0xAA;
        EXPECT_EQ(db_community_lookup(c.text, &mask), c.lookup);
        if (c.lookup != 1) {
            EXPECT_EQ(mask, c.lookupMask);
        }
    }
    // A null community returns 0 before the null mask is touched.
    EXPECT_EQ(db_community_access(nullptr, nullptr), 0);
}

TEST_F(DatabaseServices, CountersGroupAddressesChapAndCompatibilityMode) {
    db_count_snmp_in_pkts();
    db_count_snmp_in_pkts();
    db_count_bad_community();
    EXPECT_EQ(g_DataBase.Get(dbo::snmpInPkts), 2u);
    EXPECT_EQ(g_DataBase.Get(dbo::badCommunityCount), 1u);
    db_clear_bad_community();
    EXPECT_EQ(g_DataBase.Get(dbo::badCommunityCount), 0u);

    EXPECT_EQ(db_find_group_address(0x0A000001), 0);
    EXPECT_EQ(db_find_group_address(0), 0) << "rows holding 0 are groups not configured";
    // Row 9 is the last of the ten rows the lookup scans.
    g_DataBase.Set(dbo::pmppGroupAddress, 0x0A000001, 0, 9);
    EXPECT_EQ(db_find_group_address(0x0A000001), 255);
    EXPECT_STREQ(db_get_chap_name(), "LANTERNS");
    EXPECT_STREQ(db_get_chap_secret(), "MAPLES");
    // field starts filled with 'z', so the string check below also proves the terminator at index
    // 31.
    char field[32];
    std::memset(field, 'z', sizeof field);
    const std::string longName(40, 'c');
    g_DataBase.SetText(dbo::chapName, longName.data(), 40, kDbReplayFlags);
    EXPECT_EQ(db_copy_chap_name(field, sizeof field), 31u) << "a name stored around the agent";
    EXPECT_EQ(std::string(field), longName.substr(0, 31));
    EXPECT_EQ(db_copy_chap_name(field, 0), 0u);

    // Local registers let the global time be set; they are detached at the end because g_DataBase
    // outlives them.
    MemoryTimeRegisters registers;
    g_DataBase.SetTimeRegisters(&registers);
    g_DataBase.Set(dbo::controllerLocalTime, 1000000, 0);
    g_DataBase.Set(dbo::controllerStandardTimeZone, 3600, 0);
    EXPECT_EQ(db_compat_mode_get(), 0);
    // Turning the mode on copies the local time into the global time and zeroes the standard time
    // zone.
    db_compat_mode_set(true);
    EXPECT_EQ(db_compat_mode_get(), 1);
    EXPECT_EQ(g_DataBase.GetRegisterTime(dbo::globalTime), 1000000u);
    EXPECT_EQ(g_DataBase.Get(dbo::controllerStandardTimeZone), 0u);
    g_DataBase.Set(dbo::controllerStandardTimeZone, 3600, 0);
    db_compat_mode_set(true);
    EXPECT_EQ(g_DataBase.Get(dbo::controllerStandardTimeZone), 3600u) << "already on: nothing";
    db_compat_mode_set(false);
    EXPECT_EQ(db_compat_mode_get(), 0);
    g_DataBase.SetTimeRegisters(nullptr);
}

}  // namespace
}  // namespace database_task_test
