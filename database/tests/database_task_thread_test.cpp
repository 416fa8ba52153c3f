// The database task on its own thread of a stepped kernel over a board directory: the journal in
// the monitor's flash, the first cycle, the boot counter cleared after 30 s, and a second boot
// that replays the journal.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/database_task.h"
#include "database/files/file_config.h"
#include "database/journal/monitor_journal_services.h"
#include "database/testing/raw_data_base.h"
#include "database/tests/fake_default_fonts.h"
#include "platform/monitor/tests/temp_board.h"
#include "runtime/tests/kernel_fixture.h"
#include "store/object_ids.h"

namespace database_task_thread_test {
namespace {

using testing_support::Captured;

// The boot register lives outside the fixture, so its value carries across Reboot, which rebuilds
// every member. The test sets it to 0x32 before the second boot and expects 0x33 after.
uint8_t g_register = 0;

class DatabaseTaskThread : public testing_support::KernelTest {
protected:
    // Each test starts with the board already booted once. The board's flash belongs to board_, so
    // it lasts across Reboot until the fixture ends.
    void SetUp() override { BootAll(); }
    void TearDown() override { PowerOff(); }

    // One boot of the board directory: monitor, media, database, journal and task, the start-up
    // flow in the kernel's start-up context.
    void BootAll() {
        // A fatal assertion inside BootAll returns only from BootAll, not from the test.
        monitor_ = board_.Boot(monitor::Flash::kDefaultSize);
        ASSERT_NE(monitor_, nullptr);
        ASSERT_EQ(g_FileSystem.Mount(&media_, "system drive"), FS_SUCCESS);
        db_ = std::make_unique<RawDataBase>();
        // The file layer is attached to this boot's database and post office before the journal
        // and task are built. PowerOff detaches both.
        CFile_Config::AttachDatabase(db_.get());
        CFile_Config::AttachPostOffice(&office_);
        services_ = std::make_unique<MonitorJournalServices>();
        journal_ = std::make_unique<CFlashDatabase>(db_.get(), services_.get());
        DatabaseTaskConfig config;
        config.media = &media_;
        config.driver = &g_FileSystem;
        // The lambdas capture nothing. They reach the register through the global, so the second
        // boot reads what the first boot wrote.
        config.readBootRegister = [] { return g_register; };
        config.writeBootRegister = [](uint8_t value) { g_register = value; };
        task_ = std::make_unique<CDatabaseTask>(office_, *db_, *journal_, *services_, config);
        // The task is started before the kernel boots. Output is cleared here, so Captured() holds
        // only what the start-up flow prints.
        ASSERT_TRUE(task_->Start());
        Captured().clear();
        Boot([this](uint8_t*) {
            ASSERT_TRUE(task_->Create(&stacks_));
            ASSERT_EQ(task_->InitDatabase(), 1);
        });
    }
    // The kernel is shut down before the task and journal are destroyed. db_ is left alone, so
    // Reboot can hand the first boot's database to the caller.
    void PowerOff() {
        Shutdown();
        task_.reset();
        journal_.reset();
        services_.reset();
        CFile_Config::AttachDatabase(nullptr);
        CFile_Config::AttachPostOffice(nullptr);
        g_FileSystem.Unmount(&media_);
        monitor_.reset();
    }
    void Reboot(std::unique_ptr<RawDataBase>* keep) {
        PowerOff();
        *keep = std::move(db_);
        // The kernel and thread stacks are replaced, and BootAll makes a new, empty RawDataBase.
        // The second boot can then get its values only from the flash that board_ still holds.
        kernel_ = std::make_unique<kernel::Kernel>();
        stacks_ = {};
        BootAll();
    }
    std::string Text(RawDataBase& db, uint32_t id) {
        uint32_t n = 0;
        // The length comes back through n, and the string is built with that length rather than
        // read up to a terminator.
        const char* text = db.GetString(id, 4, DbImage::kNv, &n);
        return std::string(text, n);
    }

    monitor_test::TempBoard board_;
    FakeDefaultFonts fonts_;
    std::unique_ptr<monitor::Monitor> monitor_;
    FsMedia media_;
    PostOffice office_;
    std::unique_ptr<MonitorJournalServices> services_;
    std::unique_ptr<RawDataBase> db_;
    std::unique_ptr<CFlashDatabase> journal_;
    std::unique_ptr<CDatabaseTask> task_;
};

TEST_F(DatabaseTaskThread, FirstStartOnAnEmptyBoardThenJournalStart) {
    // The journal file is in the board's flash, committed.
    const TFILE* nv1 = mon_tfsstat("nv1.dat");
    ASSERT_NE(nv1, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(nv1)[nv1->hdrsize], 0x7F);
    EXPECT_NE(mon_tfsstat("CONFIG.XML"), nullptr);
    EXPECT_EQ(Text(*db_, dbo::fontName.Row(0)), "14X10_FHWA_TYPE_E.FNT");
    EXPECT_EQ(db_->Get(dbo::dmsSignHeight), 1524u);

    Captured().clear();
    // The enable message must appear on tick 300 exactly: absent after 299 ticks, present after
    // one more.
    Advance(299);
    EXPECT_EQ(Captured().find("enabling flash database"), std::string::npos);
    Advance(1);
    EXPECT_NE(Captured().find("enabling flash database, running in non-volatile mode\n"),
              std::string::npos);
    EXPECT_TRUE(task_->NonVolatileMode());

    // Clearing is expected between ticks 3000 and 3100 after boot, with 0x35 becoming 0x30.
    // Writing 0x32 afterwards and waiting 500 ticks checks that the clear happens only once.
    g_register = 0x35;  // unfinished starts counted since
    Advance(3000 - 300);
    EXPECT_EQ(g_register, 0x35);
    EXPECT_EQ(db_->bootCounterCleared, 0);
    Advance(100);
    EXPECT_EQ(g_register, 0x30);
    EXPECT_EQ(db_->bootCounterCleared, 1);
    g_register = 0x32;
    Advance(500);
    EXPECT_EQ(g_register, 0x32) << "cleared once";

    // The value is set with notification before power-off, so it must reach the journal to be read
    // back after the reboot.
    db_->Set(dbo::brenRemoteIPPort, 2001, kDbNotify);
    std::unique_ptr<RawDataBase> first;
    Reboot(&first);
    EXPECT_EQ(Captured().find("Restore Config File"), std::string::npos) << "journal replayed";
    EXPECT_EQ(g_register, 0x33);
    // The NV images are walked id by id. At a 4-aligned string object, the texts are compared and
    // 4 ids are skipped; every other id is compared as a 1-wide integer.
    for (uint32_t id = 0; id < kNvImageSize;) {
        if (id % 4 == 0 && CDataBase::IsStringObject(id)) {
            ASSERT_EQ(Text(*db_, id), Text(*first, id)) << "NV string " << id;
            id += 4;
            continue;
        }
        ASSERT_EQ(db_->GetInt(id, 1, DbImage::kNv), first->GetInt(id, 1, DbImage::kNv))
            << "NV " << id;
        ++id;
    }
    EXPECT_EQ(db_->Get(dbo::brenRemoteIPPort), 2001u);
}

}  // namespace
}  // namespace database_task_thread_test
