/*
 * Serves two database requests under one kernel mutex. ClearMemory first consumes dmsMemoryMgmt (a
 * factory reset, or a wipe of the changeable or volatile message rows) and then brenResetCommand,
 * whose kind picks a table row of file deletions, reset-option bits, a script trigger and a
 * dmsSWReset value. Other code reaches the instance through g_MemoryClear and
 * display_clear_memory. Create must succeed before ClearMemory can take the lock.
 */
#include "display/memory_clear.h"

#include "display/bitmap_store.h"
#include "platform/monitor/mon.h"
#include "render/activation_request.h"
#include "render/msg_activation_code.h"
#include "runtime/debug_print.h"
#include "store/object_ids.h"
#include "store/write_mode_scope.h"

CMemoryClear* g_MemoryClear = nullptr;

// Does nothing until an instance is published in g_MemoryClear.
void display_clear_memory() {
    if (g_MemoryClear != nullptr) {
        g_MemoryClear->ClearMemory();
    }
}

namespace {

// Reset command kinds.
constexpr uint32_t kResetNone = 1;
constexpr uint32_t kResetMax = 8;
// dmsSWReset values the peripheral task turns into restart requests.
constexpr uint32_t kSwRestart = 1;
constexpr uint32_t kSwDefragRestart = 4;
constexpr uint8_t kWriteConfigBeforeReset = 0x04;
constexpr uint8_t kUnreadResetBits = 0x03;
constexpr uint32_t kScriptTriggerBit = 0x1;

// What one kind does (kinds 2-8).
struct ResetKind {
    bool deleteJournal;
    bool deleteConfigAndBitmaps;
    uint8_t clearOptions;  // bits of g_ResetOptions cleared
    uint32_t swReset;
    bool scriptTrigger;
    bool backToNone;
};

// The command value indexes this table directly, so rows 0 and 1 stay empty, and ServeResetCommand
// returns before it reads them. For example, kind 3 deletes the journal, CONFIG.XML and the
// bitmaps, clears option bits 0x07 and writes dmsSWReset 1. Kind 8 only writes 4 and sets the
// command back to 1. Kinds 2 to 6 leave brenResetCommand at its value.
constexpr ResetKind kResetKinds[kResetMax + 1] = {
    {},
    {},
    {true, false, 0, kSwRestart, false, false},                                           // 2
    {true, true, kWriteConfigBeforeReset | kUnreadResetBits, kSwRestart, false, false},   // 3
    {false, false, kUnreadResetBits, kSwRestart, false, false},                           // 4
    {true, false, kWriteConfigBeforeReset | kUnreadResetBits, kSwRestart, false, false},  // 5
    {true, true, kWriteConfigBeforeReset | kUnreadResetBits, kSwRestart, false, false},   // 6
    {false, false, 0, kSwRestart, true, true},                                            // 7
    {false, false, 0, kSwDefragRestart, false, true},                                     // 8
};

// Takes the mutex only when one is given and the get succeeds, and releases it only in that case,
// so a null mutex makes the scope do nothing.
class LockScope {
public:
    explicit LockScope(TX_MUTEX* mutex) : mutex_(mutex) {
        held_ = mutex_ != nullptr && tx_mutex_get(mutex_, TX_WAIT_FOREVER) == TX_SUCCESS;
    }
    ~LockScope() {
        if (held_) {
            tx_mutex_put(mutex_);
        }
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    TX_MUTEX* mutex_;
    bool held_ = false;
};

}  // namespace

// The lock ends with the kernel of its boot.
CMemoryClear::~CMemoryClear() {
    // Clears the global only while it still points at this instance.
    if (g_MemoryClear == this) {
        g_MemoryClear = nullptr;
    }
}

bool CMemoryClear::Create() {
    // Once the lock exists, later calls do nothing; after a failure created_ stays false, so the
    // next call asks the kernel again.
    if (!created_) {
        created_ = tx_mutex_create(&lock_, "Memory Clear", TX_INHERIT) == TX_SUCCESS;
        if (!created_) {
            DebugPrint("CMemoryClear::Create: tx_mutex_create failed\n");
        }
    }
    return created_;
}

void CMemoryClear::ClearMemory() {
    // Until Create succeeds, the lock pointer is null and both requests run without mutual
    // exclusion.
    LockScope lock(created_ ? &lock_ : nullptr);
    ServeMemoryManagement();
    ServeResetCommand();
}

void CMemoryClear::ServeMemoryManagement() {
    const uint32_t request = db_.Get(dbo::dmsMemoryMgmt);
    // The request is set back to kNormal, with notification, before it is acted on. kNormal itself
    // and unknown values then fall through to default.
    if (request != kNormal) {
        db_.Set(dbo::dmsMemoryMgmt, kNormal, kDbNotify);
    }
    switch (request) {
        case kFactoryReset:
            FactoryReset();
            break;
        case kClearChangeable:
        case kClearVolatile: {
            // The scope stays open across the row writes and, for the changeable case, the bitmap
            // clear, and ends at the closing brace of the case.
            DbBulkWriteScope validationOff(kDbSwapNotify);
            ClearMessageRows(request == kClearChangeable);
            if (request == kClearChangeable) {
                bitmap_store::ClearBitmapFiles(db_, services_.driver, services_.media, 0);
            }
            break;
        }
        default:
            break;
    }
}

void CMemoryClear::FactoryReset() {
    // The order is both default runs, then the blank request with source mode 2 and origin 2, the
    // brightness update, and last the bitmap clear under a bulk-write scope. Each null service
    // pointer is skipped.
    if (services_.setFactoryDefaults != nullptr) {
        services_.setFactoryDefaults(1);
    }
    if (services_.setVolatileDefaults != nullptr) {
        services_.setVolatileDefaults();
    }
    RequestBlank(2, 2);
    if (services_.updateBrightness != nullptr) {
        services_.updateBrightness();
    }
    DbBulkWriteScope validationOff(kDbSwapNotify);
    bitmap_store::ClearBitmapFiles(db_, services_.driver, services_.media, 0);
}

void CMemoryClear::ClearMessageRows(bool changeable) {
    struct Columns {
        const DbObject &text, &owner, &crc, &beacon, &pixelService, &priority, &status;
    };
    static const Columns kNv{dbo::dmsMessageMultiString,  dbo::dmsMessageOwner,
                             dbo::dmsMessageCRC,          dbo::dmsMessageBeacon,
                             dbo::dmsMessagePixelService, dbo::dmsMessageRunTimePriority,
                             dbo::dmsMessageStatus};
    static const Columns kVolatile{
        dbo::dmsMessageMultiStringVolatile,  dbo::dmsMessageOwnerVolatile,
        dbo::dmsMessageCRCVolatile,          dbo::dmsMessageBeaconVolatile,
        dbo::dmsMessagePixelServiceVolatile, dbo::dmsMessageRunTimePriorityVolatile,
        dbo::dmsMessageStatusVolatile};
    const Columns& c = changeable ? kNv : kVolatile;
    // The changeable clear covers bitmap_store::kChangeableEntries rows of the NV columns; the
    // volatile clear covers every row of the volatile status column.
    const uint32_t rows = changeable ? bitmap_store::kChangeableEntries : c.status.rows;
    for (uint32_t row = 0; row < rows; ++row) {
        // Each row ends with empty text and owner, CRC, beacon and pixel service 0, and run-time
        // priority and status 1.
        db_.SetText(c.text, "", 0, kDbNotify, row);
        db_.SetText(c.owner, "", 0, kDbNotify, row);
        db_.Set(c.crc, 0, kDbNotify, row);
        db_.Set(c.beacon, 0, kDbNotify, row);
        db_.Set(c.pixelService, 0, kDbNotify, row);
        db_.Set(c.priority, 1, kDbNotify, row);
        db_.Set(c.status, 1, kDbNotify, row);
    }
}

void CMemoryClear::ServeResetCommand() {
    const uint32_t kind = db_.Get(dbo::brenResetCommand);
    if (kind == kResetNone) {
        return;
    }
    // A zero or out-of-range kind is set back to kResetNone and does nothing else.
    if (kind > kResetMax || kind == 0) {
        db_.Set(dbo::brenResetCommand, kResetNone, kDbNotify);
        return;
    }
    const ResetKind& what = kResetKinds[kind];
    if (what.deleteJournal) {
        DeleteJournalFiles();
    }
    if (what.deleteConfigAndBitmaps) {
        mon_docommand("tfs rm CONFIG.XML", 0);
        mon_docommand("tfs rm *.bmp", 0);
    }
    if (services_.resetOptions != nullptr) {
        *services_.resetOptions =
            static_cast<uint8_t>(*services_.resetOptions & ~what.clearOptions);
    }
    if (what.scriptTrigger) {
        db_.Set(dbo::scriptFileTrigger, db_.Get(dbo::scriptFileTrigger) | kScriptTriggerBit,
                kDbNotify);
    }
    // Written for every kind from 2 to 8, after the files are deleted and the options changed.
    db_.Set(dbo::dmsSWReset, what.swReset, kDbNotify);
    if (what.backToNone) {
        db_.Set(dbo::brenResetCommand, kResetNone, kDbNotify);
    }
}

void CMemoryClear::DeleteJournalFiles() {
    for (const char* name : {"nv1.dat", "nv2.dat"}) {
        services_.driver->DeleteFile(services_.media, name);
    }
}

void CMemoryClear::RequestBlank(uint32_t sourceMode, uint32_t origin) {
    WriteBlankRequest(db_, sourceMode, origin);
}

void WriteBlankRequest(CDataBase& db, uint32_t sourceMode, uint32_t origin) {
    CMsgActivationCode code;
    code.duration = 65535;
    code.priority = 255;
    // Memory type 7 is message_store::kBlank, which Locate accepts for any number up to 255
    // without stored objects.
    code.memoryType = 7;
    code.messageNumber = 1;
    code.crc = 0;
    for (uint8_t& octet : code.sourceAddress) {
        octet = 0;
    }
    code.Pack();
    WriteActivationRequest(db, CMemoryClear::kBlankSlot, sourceMode, origin, code);
}
