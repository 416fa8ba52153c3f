/*
 * Runs the database's start-up and its periodic cycle over a CDataBase, its CFlashDatabase journal
 * and the journal services it is given. InitDatabase steps the boot counter first, which can
 * unlink the journal files, and then loads the journal. When nothing is replayed, it writes the
 * factory defaults and CONFIG.XML and commits them. On both paths it then writes the volatile
 * defaults and the font version ids. Cycle, run as the task's Work, follows the special feature
 * set bit between journalled and volatile-only operation, runs journal housekeeping only while
 * writing is journalled, and clears the boot counter once.
 */
#include "database/database_task.h"

#include <iterator>

#include "database/factory_defaults.h"
#include "database/files/file_config.h"
#include "platform/kernel/tx_api.h"
#include "platform/sim/hw.h"
#include "render/font_table.h"
#include "runtime/debug_print.h"
#include "runtime/task_table.h"
#include "store/object_ids.h"
#include "store/write_mode_scope.h"

namespace {
// Restores the database's journal switch when it goes out of scope.
class JournalWritingScope {
public:
    // The previous switch is read before it is changed, so nested scopes each put back the state
    // they found.
    JournalWritingScope(CDataBase& db, bool on) : db_(db), saved_(db.JournalWriting()) {
        db_.SetJournalWriting(on);
    }
    ~JournalWritingScope() { db_.SetJournalWriting(saved_); }
    // Copying is deleted so that one object restores the switch exactly once.
    JournalWritingScope(const JournalWritingScope&) = delete;
    JournalWritingScope& operator=(const JournalWritingScope&) = delete;

private:
    CDataBase& db_;
    bool saved_;
};

// The layout words of the NV image: its version and size, and each block's first id (in the
// header), mark and size.
void WriteHeader(CDataBase& db) {
    struct Block {
        const DbObject& mark;
        const DbObject& size;
        uint32_t bytes;
    };
    static constexpr Block kBlocks[] = {
        {dbo::dmsBlockMark, dbo::dmsBlockSize, 48736},
        {dbo::globalBlockMark, dbo::globalBlockSize, 46832},
        {dbo::brenBlockMark, dbo::brenBlockSize, 3000},
        {dbo::classbBlockMark, dbo::classbBlockSize, 72},
        {dbo::fdotBlockMark, dbo::fdotBlockSize, 20},
        {dbo::sixthBlockMark, dbo::sixthBlockSize, 12},
    };
    db.Set(dbo::nvImageVersion, 3, kDbNotify);
    db.Set(dbo::nvImageSize, kNvImageSize, kDbNotify);
    // For block b the loop writes the block's mark as 1, row b of nvBlockStart as the mark
    // object's id, and its size; for example, b = 2 gives nvBlockStart row 2 = brenBlockMark.id
    // and brenBlockSize = 3000.
    for (uint32_t b = 0; b < std::size(kBlocks); ++b) {
        const Block& block = kBlocks[b];
        db.Set(block.mark, 1, kDbNotify);
        db.Set(dbo::nvBlockStart, block.mark.id, kDbNotify, b);
        db.Set(block.size, block.bytes, kDbNotify);
    }
}
}  // namespace

CDatabaseTask* g_DatabaseTask = nullptr;

CDatabaseTask::CDatabaseTask(PostOffice& office, CDataBase& db, CFlashDatabase& journal,
                             JournalServices& services, const DatabaseTaskConfig& config)
    : CStandardTask(office, kDatabaseTaskDefinition),
      db_(db),
      journal_(journal),
      services_(services),
      config_(config) {
    // The database is pointed at this journal, and the font change counters and settle state are
    // reset, so a task built again over the same database starts from zero.
    db_.SetJournal(&journal_);
    db_.fontChangeCounters.fill(0);
    db_reset_font_settle_state();
    g_DatabaseTask = this;
}

CDatabaseTask::~CDatabaseTask() {
    // Only the registered task clears the pointer, so destroying an older task leaves a newer one
    // reachable.
    if (g_DatabaseTask == this) {
        g_DatabaseTask = nullptr;
    }
}

uint8_t CDatabaseTask::ReadBootRegister() const {
    // A configured hook takes precedence; without one the byte comes from the board register.
    return config_.readBootRegister != nullptr ? config_.readBootRegister()
                                               : hw::Read8(kBootCounterRegister);
}

void CDatabaseTask::WriteBootRegister(uint8_t value) const {
    if (config_.writeBootRegister != nullptr) {
        config_.writeBootRegister(value);
    } else {
        hw::Write8(kBootCounterRegister, value);
    }
}

bool CDatabaseTask::VolatileOnlyBit() const {
    return (db_.Get(dbo::brenSpecialFeatureSet) & kVolatileOnly) != 0;
}

int CDatabaseTask::InitDatabase() {
    // Validation stays off through every default and restore write and is turned on only at the
    // end; the kRestarting return leaves it off.
    db_.SetValidationEnabled(false);
    journal_.CreateMutexes();
    // The boot counter runs before Load because it may unlink both journal files; Load then
    // replays nothing and the factory-defaults path runs.
    StateMachine_BootCounter(0);
    const int loaded = journal_.Load();
    // Start-up ends here only when the load failed and a restart was requested; initComplete is
    // then never set.
    if (loaded != 1 && journal_.RestartRequested()) {
        return kRestarting;
    }
    if (loaded == 1) {
        // In volatile-only mode the journal does not hold the latest settings.
        if (VolatileOnlyBit()) {
            CFile_Config::RestoreConfigFile(config_.media, config_.driver);
        }
    } else {
        // The NV image is still as constructed (zero): nothing was replayed.
        SetFactoryDefaults(kDefaultsFirstStart);
        // CONFIG.XML is restored after the defaults, so its values override them.
        CFile_Config::RestoreConfigFile(config_.media, config_.driver);
        // The defaults and the restored CONFIG.XML are committed together; a non-zero result is
        // only logged, and start-up continues.
        const int result = journal_.CommitActiveFile();
        if (result != 0) {
            DebugPrint("\tCDatabase::Init: mon_tfsipmod failed:%d\n", result);
        }
    }
    // Runs on both paths, after the NV values are in place.
    SetVolatileDefaults();
    for (uint32_t slot = 0; slot < font_table::kSlots; ++slot) {
        UpdateFontVersionId(slot);
    }
    // Writes made during the rest of start-up (event log entries, the cleared reset request)
    // are journalled unless the database runs volatile-only.
    if (VolatileOnlyBit()) {
        db_.SetJournalWriting(false);
    }
    db_.initComplete = 1;
    // Notification is enabled only here, after all the start-up writes above.
    db_.SetNotificationEnabled(true);
    db_.SetValidationEnabled(true);
    return 1;
}

void CDatabaseTask::StateMachine_BootCounter(int stage) {
    // The low nibble of the byte is the count; the high nibble is carried through every write.
    const uint8_t byte = ReadBootRegister();
    DebugPrintLevel1("CDatabase::StateMachine_BootCounter:0x%02X\n", byte);
    const bool journalPresent = journal_.FileExists(CFlashDatabase::kFile1) != 0 ||
                                journal_.FileExists(CFlashDatabase::kFile2) != 0;
    // Stage 1, or a start with neither journal file, clears the count. Only stage 1 marks it
    // cleared, which stops Cycle from calling again; a start without a journal resets the time
    // register instead.
    if (stage == 1 || !journalPresent) {
        WriteBootRegister(static_cast<uint8_t>(byte & 0xF0));
        if (stage == 1) {
            db_.bootCounterCleared = 1;
        } else {
            db_.SetRegisterTime(dbo::globalTime, 0, 0);
        }
        return;
    }
    const uint8_t count = byte & 0x0F;
    uint8_t next = count;
    // With a journal present, counts 0 to 7 step up by one and keep the journal, 8 to 14 unlink
    // both journal files and step up, and 15 also deletes both CONFIG.XML files and stays at 15.
    // For example, 0xA7 becomes 0xA8; at the next start 0xA8 unlinks the journal and becomes 0xA9.
    if (count == 15) {
        services_.Unlink(CFlashDatabase::kFile1);
        services_.Unlink(CFlashDatabase::kFile2);
        // The backup goes too: the restore would otherwise fall back on it.
        if (config_.driver != nullptr) {
            config_.driver->DeleteFile(config_.media, CFile_Config::kFileName);
            config_.driver->DeleteFile(config_.media, CFile_Config::kBackupName);
        }
    } else if (count >= 8) {
        next = count + 1;
        services_.Unlink(CFlashDatabase::kFile1);
        services_.Unlink(CFlashDatabase::kFile2);
    } else {
        next = count + 1;  // 7 arms the counter at 8
    }
    WriteBootRegister(static_cast<uint8_t>((byte & 0xF0) | next));
}

void CDatabaseTask::SetFactoryDefaults(int mode) {
    // Journal writing is switched on and left on, so every default is recorded in the journal;
    // SetVolatileDefaults later restores this state.
    db_.SetJournalWriting(true);
    DbBulkWriteScope scope;
    dms_factory_defaults(db_, mode);
    mib2_factory_defaults(db_, mode);
    private_factory_defaults(db_, mode);
    global_factory_defaults(db_, mode);
    const DefaultHooks& hooks = db_default_hooks();
    // The optional hooks run only when installed.
    if (hooks.fdotFactory != nullptr) {
        hooks.fdotFactory(db_, mode);
    }
    if (hooks.nvdotFactory != nullptr) {
        hooks.nvdotFactory(db_, mode);
    }
    // The layout header and the fonts are written after all default groups.
    WriteHeader(db_);
    LoadDefaultFonts();
    DebugPrintLevel1(
        "DB Sizes - VersionInformation_mib_nv:%d dms:%d global:%d bren:%d classb:%d fdot:%d\n", 40,
        48736, 46832, 3000, 72, 20);
}

void CDatabaseTask::SetVolatileDefaults() {
    // The journal switch goes back to what it was: writes of the rest of start-up must not be
    // lost at the next restart.
    JournalWritingScope journal(db_, false);
    DbBulkWriteScope scope;
    dms_volatile_defaults(db_);
    mib2_volatile_defaults(db_);
    private_volatile_defaults(db_);
    global_volatile_defaults(db_);
    const DefaultHooks& hooks = db_default_hooks();
    // The five optional hooks run in this order, each skipped when null.
    for (void (*setter)(CDataBase&) :
         {hooks.fdotVolatile, hooks.nvdotVolatile, hooks.monitorVolatile, hooks.ledstarVolatile,
          hooks.essVolatile}) {
        if (setter != nullptr) {
            setter(db_);
        }
    }
}

void CDatabaseTask::LoadDefaultFonts() {
    // Without a defaultFonts hook nothing is loaded.
    if (const auto fonts = db_default_hooks().defaultFonts) {
        fonts(db_);
    }
}

void CDatabaseTask::UpdateFontVersionId(uint32_t slot) {
    db_update_font_version_id(db_, slot);
}

void CDatabaseTask::MarkFontChanged(uint32_t slot) {
    db_mark_font_changed(db_, slot);
}

void CDatabaseTask::UpdateSettledFontVersionIds() {
    db_update_settled_font_version_ids(db_);
}

void CDatabaseTask::Cycle() {
    // The bit is checked every cycle; once it is set, writing goes off at the next cycle, and the
    // message is logged only if writing was still on.
    if (VolatileOnlyBit()) {
        if (db_.JournalWriting()) {
            DebugPrint("disabling flash database, running in volatile only mode\n");
            db_.SetJournalWriting(false);
        }
        mode_ = Mode::kVolatileOnly;
    } else if (mode_ != Mode::kNonVolatile || !db_.JournalWriting()) {
        DebugPrint("enabling flash database, running in non-volatile mode\n");
        db_.SetJournalWriting(true);
        mode_ = Mode::kNonVolatile;
        // One record with the cleared bit: the journal may still hold it set from before the
        // volatile-only period, and a single record cannot be cut halfway.
        journal_.WriteInt32(kSpecialFeatureSet, db_.Get(dbo::brenSpecialFeatureSet), nullptr);
        db_.NotifyChange(dbo::brenSpecialFeatureSet, kNoticeChanged);
    }
    // The deletion pass and compaction step run only while writes are journalled.
    if (db_.JournalWriting()) {
        journal_.ProcessDeletes();
        journal_.StateMachine_Defrag();
    }
    // Stage 1 sets bootCounterCleared, so once it has run this test fails.
    if (db_.bootCounterCleared == 0 && tx_time_get() >= kBootCounterClearTick) {
        StateMachine_BootCounter(1);
    }
}
