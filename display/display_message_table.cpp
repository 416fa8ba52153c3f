// CDisplay: the message and graphic table passes (status requests, CRCs, counts, references).

#include <cstring>

#include "database/files/file_system_driver.h"
#include "display/bitmap_store.h"
#include "display/display.h"
#include "display/message_store.h"
#include "display/table_crc.h"
#include "platform/kernel/tx_api.h"
#include "render/msg_id_code.h"
#include "runtime/os_wrappers.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Per-message status values as this file reads and writes them. StepMessageStatus turns each
// request value (6 to 8) into its working value, and any value outside 1 to 8 is reset to
// kNotUsed.
enum MessageStatus : uint32_t {
    kNotUsed = 1,
    kModifying = 2,
    kValidating = 3,
    kValid = 4,
    kError = 5,
    kModifyReq = 6,
    kValidateReq = 7,
    kNotUsedReq = 8,
};

// Graphic status values handled by ProcessGraphicTable. Only the three request values (7 to 9) are
// acted on, and only kGraphicReady and kGraphicInUse count as entries.
enum GraphicStatus : uint32_t {
    kGraphicNotUsed = 1,
    kGraphicModifying = 2,
    kGraphicReady = 4,
    kGraphicInUse = 5,
    kGraphicModifyReq = 7,
    kGraphicReadyReq = 8,
    kGraphicNotUsedReq = 9,
};

// Each valid message is charged kMessageMemory. 500 changeable entries use the 750000 exactly and
// 4 volatile ones use the 6000, so the free counts written below reach zero but never wrap.
constexpr uint32_t kMessageMemory = 1500;
constexpr uint32_t kChangeableMemory = 750000;
constexpr uint32_t kVolatileMemory = 6000;
constexpr uint32_t kVolatileMessages = 4;
constexpr uint32_t kChangeableEntries = 500;

// The message references kept pointing at valid changeable messages, in the order they are
// checked.
const DbObject* const kReferences[] = {
    &dbo::dmsEndDurationMessage,        &dbo::dmsCommunicationsLossMessage,
    &dbo::brenMessageReference,         &dbo::dmsResetMessage,
    &dbo::dmsShortPowerRecoveryMessage, &dbo::dmsLongPowerRecoveryMessage,
    &dbo::spareMessageReference,        &dbo::spareMessageReference,
};
// Eight references. ProcessMessageTable takes row 1 of the last entry and row 0 of every other
// one, so the two spare entries address different rows.
constexpr uint32_t kReferenceCount = sizeof kReferences / sizeof kReferences[0];

// The changeable count and the free memory it leaves.
void SetChangeableCount(uint32_t changeable) {
    // Example: 10 valid changeable messages give a count of 10 and free memory of 750000 - 1500 *
    // 10 = 735000. Both callers count only entries below kChangeableEntries, so the result stays
    // at or above zero.
    g_DataBase.Set(dbo::dmsNumChangeableMsg, changeable, kDbNotify);
    g_DataBase.Set(dbo::dmsFreeChangeableMemory, kChangeableMemory - kMessageMemory * changeable,
                   kDbNotify);
}

// One message reference of the current pass: its database object, whether its text unpacked as a
// message ID code, and the unpacked code. The code is rewritten in place when the reference is
// blanked.
struct Reference {
    DbObject object{};
    bool decoded = false;
    CMsgIDCode code;
};

// Hands the global database, file system and system drive to bitmap_store::PurgeUnusedBitmaps. It
// is called whenever a message enters kModifying or kNotUsed by request.
void PurgeBitmaps() {
    bitmap_store::PurgeUnusedBitmaps(g_DataBase, &g_FileSystem, &g_SystemDrive);
}

// The pass's final writes: non-volatile ones notify and skip validation, volatile ones neither.
uint32_t FinalFlags(const message_store::Location& where) {
    return where.image == DbImage::kNv ? kDbNotify | kDbSkipValidation : kDbSkipValidation;
}

}  // namespace

// Advances one message slot by one step and returns the status it holds afterwards, which callers
// count. Settled statuses are returned untouched. A request is replaced by its working status, so
// it is not acted on again in a later pass. kValidating re-enters validation on each pass, which
// is how a CRC refused by the journal gets written again.
uint32_t CDisplay::StepMessageStatus(const message_store::Location& where) {
    const uint32_t status = g_DataBase.Get(where.status);
    auto set = [&](uint32_t value, uint32_t flags) {
        g_DataBase.Set(where.status, value, flags);
        return value;
    };
    switch (status) {
        case kNotUsed:
        case kModifying:
        case kValid:
        case kError:
            return status;
        case kValidating:
            return ValidateStoredMessage(where);
        case kModifyReq:
            set(kModifying, kDbSkipValidation);
            PurgeBitmaps();
            return kModifying;
        case kValidateReq:
            set(kValidating, kDbSkipValidation);
            return ValidateStoredMessage(where);
        case kNotUsedReq:
            set(kNotUsed, FinalFlags(where));
            PurgeBitmaps();
            return kNotUsed;
        default:  // 0 and 9 and above
            // Example: a stored status of 0 returns kNotUsed and rewrites the slot, so the next
            // pass sees a settled value.
            return set(kNotUsed, kDbSkipValidation);
    }
}

// The text is read within the validator's capacity; a longer one (which a read of the NV image
// would return as empty) is an error, never validated as the empty message.
uint32_t CDisplay::ValidateStoredMessage(const message_store::Location& where) {
    // Computed once, so the CRC and the final status are written with the same flags.
    const uint32_t flags = FinalFlags(where);
    const uint32_t stored = g_DataBase.StoredTextLength(where.text);
    // For the NV image the limit is the smaller of kMaxNvStringRead and CMessage::kTextSize; a
    // volatile slot always uses kTextSize.
    const uint32_t limit =
        where.image == DbImage::kNv && CDataBase::kMaxNvStringRead < CMessage::kTextSize
            ? CDataBase::kMaxNvStringRead
            : CMessage::kTextSize;
    bool valid = false;
    if (stored > limit) {
        // The error carries the limit that was exceeded, and the status becomes kError below.
        SetValidationError(kMultiTextTooBig, limit);
    } else {
        const uint32_t length = g_DataBase.ReadText(where.text, validationText_, limit);
        // A read that returns a length other than the stored one becomes an error instead of
        // validating a shortened text.
        if (length == stored && ValidateMultiText(validationText_, length, 0)) {
            const uint8_t beacon = uint8_t(g_DataBase.Get(where.beacon));
            const uint8_t pixelService = uint8_t(g_DataBase.Get(where.pixelService));
            // The CRC covers the validated text plus the beacon and pixel service values, so a
            // change to either gives another CRC.
            const uint16_t crc =
                table_crc::MessageCrc(validationText_, length, beacon, pixelService);
            // The journal failure counter is sampled before and after the CRC write; a rise means
            // this write was refused.
            const uint32_t refused = g_DataBase.JournalFailures();
            g_DataBase.Set(where.crc, crc, flags);
            if (g_DataBase.JournalFailures() != refused) {
                // The journal refused the CRC: a valid status would outlive it at the next
                // start. The message stays validating and the next pass writes it again.
                tx_thread_relinquish();
                return kValidating;
            }
            valid = true;
        }
    }
    const uint32_t status = valid ? kValid : kError;
    // Written with the CRC's flags and after it, so a valid status is never stored ahead of its
    // CRC.
    g_DataBase.Set(where.status, status, flags);
    // A dispatch point after every trial render: a pass over many messages on another thread
    // never holds the display task past its cycle.
    tx_thread_relinquish();
    return status;
}

// Runs one pass over the message table. It holds tableMutex_ when that mutex exists and the get
// succeeds; otherwise the pass still runs, and the mutex is released only if it was taken.
// References are decoded first. Volatile and changeable slots are then stepped and counted, and
// references to changeable messages that are not valid are blanked in the same loop.
void CDisplay::ProcessMessageTable() {
    const bool locked =
        tableMutexCreated_ && os_mutex_get(&tableMutex_, TX_WAIT_FOREVER) == OS_SUCCESS;

    Reference references[kReferenceCount];
    for (uint32_t i = 0; i < kReferenceCount; ++i) {
        Reference& r = references[i];
        r.object = kReferences[i]->At(i == kReferenceCount - 1 ? 1 : 0);
        uint8_t octets[CMsgIDCode::kSize + 1] = {};
        // Only a text that reads back exactly CMsgIDCode::kSize octets is unpacked. Any other
        // length leaves decoded false, so that reference is never compared or rewritten below.
        if (g_DataBase.ReadText(r.object, octets, sizeof octets) == CMsgIDCode::kSize) {
            r.code.Unpack(octets);
            r.decoded = true;
        }
    }

    uint32_t volatileValid = 0;
    for (uint32_t i = 0; i < kVolatileMessages; ++i) {
        message_store::Location where;
        // Volatile message numbers are 1-based, so slot i is message i + 1.
        message_store::Locate(message_store::kVolatile, uint16_t(i + 1), &where);
        volatileValid += StepMessageStatus(where) == kValid;
    }
    g_DataBase.Set(dbo::dmsNumVolatileMsg, volatileValid, kDbNotify);
    // Example: 3 valid volatile messages leave 6000 - 1500 * 3 = 1500 free.
    g_DataBase.Set(dbo::dmsFreeVolatileMemory, kVolatileMemory - kMessageMemory * volatileValid,
                   kDbNotify);

    // When messageStoreSplit is 2, the pass also walks entries 500 to 599, and valid ones there
    // add to the permanent count instead of the changeable one.
    const bool split = g_DataBase.Get(dbo::messageStoreSplit) == 2;
    const uint32_t entries = split ? 600 : kChangeableEntries;
    uint32_t changeable = 0;
    // The permanent count starts at 2, as in RecountRestoredMessages. Example: split mode with 3
    // valid entries among 500 to 599 writes dmsNumPermanentMsg = 5.
    uint32_t upper = 2;
    bool retry = false;
    for (uint32_t k = 0; k < entries; ++k) {
        const uint32_t status = StepMessageStatus(message_store::NvEntry(k));
        if (status == kValid) {
            (k < kChangeableEntries ? changeable : upper) += 1;
            continue;
        }
        if (status == kValidating) {
            retry = true;  // its references stay until the message is valid or in error
            continue;
        }
        // A changeable message that is not in use, is being modified or is in error drops every
        // decoded reference to it. Entry k is message number k + 1, and the reference becomes
        // blank message 1 with CRC 0. Its memory type is then blank, so it matches no later entry.
        for (Reference& r : references) {
            if (r.decoded && r.code.memoryType == message_store::kChangeable &&
                r.code.messageNumber == k + 1) {
                r.code.Set(message_store::kBlank, 1, 0);
                g_DataBase.SetText(r.object, r.code.raw, CMsgIDCode::kSize, kDbNotify);
            }
        }
    }
    SetChangeableCount(changeable);
    // Without the split, the permanent count is left as it was.
    if (split) {
        g_DataBase.Set(dbo::dmsNumPermanentMsg, upper, kDbNotify);
    }
    // A message left validating (its CRC refused by the journal) is tried again at the next
    // display cycle.
    if (retry && databaseEvents_ != nullptr) {
        os_event_flags_set(databaseEvents_, kEventMessageTable, OS_EVENT_OR);
    }
    if (locked) {
        os_mutex_put(&tableMutex_);
    }
}

void CDisplay::RecountRestoredMessages() {
    uint32_t changeable = 0;
    uint32_t permanent = 0;
    for (uint32_t k = 0; k < dbo::dmsMessageStatus.rows; ++k) {
        if (g_DataBase.Get(dbo::dmsMessageStatus, k) == kValid) {
            (k < kChangeableEntries ? changeable : permanent) += 1;
        }
    }
    g_DataBase.Set(dbo::dmsNumPermanentMsg, 2 + permanent, kDbNotify);
    SetChangeableCount(changeable);
}

// Acts on graphic requests row by row, then recounts the entries, using the same lock rule as
// ProcessMessageTable. Status values other than the three requests are left alone.
void CDisplay::ProcessGraphicTable() {
    const bool locked =
        tableMutexCreated_ && os_mutex_get(&tableMutex_, TX_WAIT_FOREVER) == OS_SUCCESS;
    constexpr uint32_t kFlags = kDbNotify | kDbSkipValidation;
    for (uint32_t g = 0; g < table_crc::kGraphics; ++g) {
        switch (g_DataBase.Get(dbo::dmsGraphicStatus, g)) {
            case kGraphicModifyReq:
                g_DataBase.Set(dbo::dmsGraphicStatus, kGraphicModifying, kFlags, g);
                break;
            case kGraphicReadyReq:
                // The graphic ID is computed from the current rows before the status becomes
                // ready. It is written with notification but without skipping validation.
                g_DataBase.Set(dbo::dmsGraphicID, table_crc::GraphicId(g_DataBase, g), kDbNotify,
                               g);
                g_DataBase.Set(dbo::dmsGraphicStatus, kGraphicReady, kFlags, g);
                break;
            case kGraphicNotUsedReq: {
                // Releasing a graphic resets every field of its row and its bitmap blocks. Graphic
                // g owns block rows kBlocksPerGraphic * g up to kBlocksPerGraphic * (g + 1) - 1.
                // The transparent colour becomes one zero octet, not empty text.
                g_DataBase.Set(dbo::dmsGraphicStatus, kGraphicNotUsed, kFlags, g);
                g_DataBase.Set(dbo::dmsGraphicNumber, 0, kFlags, g);
                g_DataBase.SetText(dbo::dmsGraphicName, "", 0, kFlags, g);
                g_DataBase.Set(dbo::dmsGraphicHeight, 0, kFlags, g);
                g_DataBase.Set(dbo::dmsGraphicWidth, 0, kFlags, g);
                g_DataBase.Set(dbo::dmsGraphicID, 0, kDbNotify, g);
                g_DataBase.Set(dbo::dmsGraphicTransparentEnabled, 0, kFlags, g);
                const uint8_t black = 0;
                g_DataBase.SetText(dbo::dmsGraphicTransparentColor, &black, 1, kFlags, g);
                for (uint32_t b = 0; b < table_crc::kBlocksPerGraphic; ++b) {
                    g_DataBase.SetText(dbo::dmsGraphicBlockBitmap, "", 0, kFlags,
                                       table_crc::kBlocksPerGraphic * g + b);
                }
                break;
            }
            default:
                break;
        }
    }
    // The entry count is recounted: ready and in-use graphics.
    uint32_t entries = 0;
    // Counted after all requests are handled, so a row just made ready is included and one just
    // released is not.
    for (uint32_t g = 0; g < table_crc::kGraphics; ++g) {
        const uint32_t status = g_DataBase.Get(dbo::dmsGraphicStatus, g);
        entries += status == kGraphicReady || status == kGraphicInUse;
    }
    g_DataBase.Set(dbo::dmsGraphicNumEntries, entries, kDbNotify);
    if (locked) {
        os_mutex_put(&tableMutex_);
    }
}

// Plain-function entry point that does nothing until g_Display is set.
void display_process_message_table() {
    if (g_Display != nullptr) {
        g_Display->ProcessMessageTable();
    }
}

void display_process_graphic_table() {
    if (g_Display != nullptr) {
        g_Display->ProcessGraphicTable();
    }
}
