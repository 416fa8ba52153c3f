/*
 * Answers SNMP requests for the sign's message counts and for the message table, whose rows are
 * addressed by a memory type and a message number. Place turns that pair into one of the column
 * sets and a row in it, remapping permanent numbers above two onto the upper changeable slots.
 * var_dmsMessageEntry then reads the requested cell or, on a committed set, stores it through the
 * mib_answer helpers. Blank rows have no storage and are served by ServeBlank from permanent
 * message 1. MessageTableMaxNumber gives the number bound for each type, which the entry handler
 * passes to the header check.
 */
#include "ntcip/message_table_objects.h"

#include "ntcip/mib_answer.h"
#include "ntcip/mib_header.h"
#include "ntcip/mib_keyed_objects.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace {

// Memory-type values as they appear in the first table index; kOther lies outside
// IsMessageTableMemoryType and is never served.
enum MemoryType : uint32_t {
    kOther = 1,
    kPermanent = 2,
    kChangeable = 3,
    kVolatile = 4,
    kCurrentBuffer = 5,
    kSchedule = 6,
    kBlank = 7,
};

// Row keys of the table columns, four apart; text through status map by (key - kTextKey) / 4 onto
// positions 0 to 6 of MessageColumns, so this order must match the column arrays below.
enum Column : uint8_t {
    kMemoryTypeKey = 0,
    kNumberKey = 4,
    kTextKey = 8,
    kOwnerKey = 12,
    kCrcKey = 16,
    kBeaconKey = 20,
    kPixelServiceKey = 24,
    kPriorityKey = 28,
    kMessageStatusKey = 32,
};

// Status value that CountValidSlots counts as a valid message.
constexpr uint32_t kValid = 4;
// Rows in each changeable column: slot numbers 1 to 600 use rows 0 to 599.
constexpr uint32_t kMessageSlots = 600;
constexpr uint32_t kFixedPermanent = 2;  // permanent 1 and 2 live in the volatile image
// Added to a permanent number above kFixedPermanent to get its changeable row: permanent 3 gives
// row 500, answered as changeable number 501.
constexpr uint32_t kPermanentSlotOffset = 497;
constexpr uint32_t kMessageCompatibilityBit = 0x20;

// The seven stored columns of one memory type, text first.
struct MessageColumns {
    // Text, owner, CRC, beacon, pixel service, run-time priority and status, in the same order as
    // the Column keys.
    const DbObject* column[7];
};

const MessageColumns kChangeableColumns = {
    {&dbo::dmsMessageMultiString, &dbo::dmsMessageOwner, &dbo::dmsMessageCRC,
     &dbo::dmsMessageBeacon, &dbo::dmsMessagePixelService, &dbo::dmsMessageRunTimePriority,
     &dbo::dmsMessageStatus}};
const MessageColumns kPermanentColumns = {
    {&dbo::dmsMessageMultiStringPermanent, &dbo::dmsMessageOwnerPermanent,
     &dbo::dmsMessageCRCPermanent, &dbo::dmsMessageBeaconPermanent,
     &dbo::dmsMessagePixelServicePermanent, &dbo::dmsMessageRunTimePriorityPermanent,
     &dbo::dmsMessageStatusPermanent}};
const MessageColumns kVolatileColumns = {
    {&dbo::dmsMessageMultiStringVolatile, &dbo::dmsMessageOwnerVolatile,
     &dbo::dmsMessageCRCVolatile, &dbo::dmsMessageBeaconVolatile,
     &dbo::dmsMessagePixelServiceVolatile, &dbo::dmsMessageRunTimePriorityVolatile,
     &dbo::dmsMessageStatusVolatile}};
const MessageColumns kCurrentBufferColumns = {
    {&dbo::currentBufferMultiString, &dbo::currentBufferOwner, &dbo::currentBufferCRC,
     &dbo::currentBufferBeacon, &dbo::currentBufferPixelService, &dbo::currentBufferRunTimePriority,
     &dbo::currentBufferStatus}};
// Read in place of kCurrentBufferColumns whenever CurrentBufferCopyInUse finds text in the copy;
// stores still go to the main buffer.
const MessageColumns kCurrentBufferCopyColumns = {
    {&dbo::currentBufferMultiStringCopy, &dbo::currentBufferOwnerCopy, &dbo::currentBufferCRCCopy,
     &dbo::currentBufferBeaconCopy, &dbo::currentBufferPixelServiceCopy,
     &dbo::currentBufferRunTimePriorityCopy, &dbo::currentBufferStatusCopy}};
const MessageColumns kScheduleColumns = {
    {&dbo::scheduleMessageMultiString, &dbo::scheduleMessageOwner, &dbo::scheduleMessageCRC,
     &dbo::scheduleMessageBeacon, &dbo::scheduleMessagePixelService,
     &dbo::scheduleMessageRunTimePriority, &dbo::scheduleMessageStatus}};

// Where one table row keeps its cells: the columns and the row within them, or nothing (blank).
struct RowPlace {
    // Null for blank rows, which sends the request to ServeBlank.
    const MessageColumns* columns = nullptr;
    // Zero-based row within the columns; the current buffer and schedule keep row 0 because their
    // only number is 1.
    uint32_t row = 0;
    uint32_t memory_type = 0;  // answered by column 1
    uint32_t number = 0;       // answered by column 2
    bool permanent = false;    // never written through the table
};

// Reads one character of the copy's text into a one-byte buffer; any nonzero result counts as the
// copy being in use.
bool CurrentBufferCopyInUse() {
    char first = 0;
    return g_DataBase.ReadText(dbo::currentBufferMultiStringCopy, &first, 1) != 0;
}

// Expects a number already bounded by var_dmsMessageEntry; the numbered types use row number - 1,
// so number 1 is row 0.
RowPlace Place(uint32_t memory_type, uint32_t number) {
    RowPlace p;
    p.memory_type = memory_type;
    p.number = number;
    switch (memory_type) {
        case kPermanent:
            p.permanent = true;
            // Permanent 1 and 2 use rows 0 and 1 of the permanent columns.
            if (number <= kFixedPermanent) {
                p.columns = &kPermanentColumns;
                p.row = number - 1u;
            } else {
                // Permanent 3 and up are the changeable slots 500 and up, in every mode.
                p.columns = &kChangeableColumns;
                p.row = number + kPermanentSlotOffset;
                // The row is reported under its changeable identity, so memory type and number for
                // permanent 3 answer changeable and 501.
                p.memory_type = kChangeable;
                p.number = p.row + 1u;
            }
            break;
        case kChangeable:
            p.columns = &kChangeableColumns;
            p.row = number - 1u;
            break;
        case kVolatile:
            p.columns = &kVolatileColumns;
            p.row = number - 1u;
            break;
        case kCurrentBuffer:
            p.columns = &kCurrentBufferColumns;
            break;
        case kSchedule:
            p.columns = &kScheduleColumns;
            break;
        default:  // blank: no storage of its own
            break;
    }
    return p;
}

// Counts slots whose status equals kValid across all 600 changeable rows, including the upper rows
// that permanent numbers above 2 use.
uint32_t CountValidSlots() {
    uint32_t count = 0;
    for (uint32_t s = 0; s < kMessageSlots; ++s) {
        if (g_DataBase.Get(dbo::dmsMessageStatus, s) == kValid) {
            ++count;
        }
    }
    return count;
}

// With messageStoreSplit at 2 the count is recomputed from slot statuses on each call; otherwise
// the stored dmsNumChangeableMsg is answered as it stands.
uint32_t NumChangeable() {
    if (g_DataBase.Get(dbo::messageStoreSplit) == 2) {
        return CountValidSlots();
    }
    return g_DataBase.Get(dbo::dmsNumChangeableMsg);
}

// String objects answer through MibAnswerText; others answer the word read from the given row.
uintptr_t* AnswerCell(const DbObject& object, uint32_t row, snmp_pdu* pdu, int index,
                      uint32_t* value_length) {
    if (object.IsString()) {
        return MibAnswerText(pdu, index, object, row, value_length);
    }
    return MibAnswerWord(pdu, index, g_DataBase.Get(object, row), value_length);
}

// Blank rows: text and owner are those of permanent message 1 (read and written); the other
// cells are fixed and refuse a write.
uintptr_t* ServeBlank(uint8_t key, uint32_t number, bool commit, snmp_pdu* pdu, int index,
                      uint32_t* value_length) {
    // A committed set is stored and its result reported before the read-back, so the answer shows
    // what the store left.
    if (key == kTextKey || key == kOwnerKey) {
        const DbObject& object =
            key == kTextKey ? dbo::dmsMessageMultiStringPermanent : dbo::dmsMessageOwnerPermanent;
        if (commit) {
            MibReportStore(pdu, index, MibStore(object, 0));
        }
        return AnswerCell(object, 0, pdu, index, value_length);
    }
    // Every other blank cell refuses a committed set with kDbGenError but still answers its fixed
    // value.
    if (commit) {
        MibReportStore(pdu, index, kDbGenError);
    }
    switch (key) {
        case kMessageStatusKey:
            return AnswerCell(dbo::dmsMessageStatusPermanent, 0, pdu, index, value_length);
        case kPriorityKey:
            // Priority answers the blank row's own number, so blank 7 reports priority 7.
            return MibAnswerWord(pdu, index, number, value_length);
        default:  // CRC, beacon, pixel service
            return MibAnswerWord(pdu, index, 0, value_length);
    }
}

}  // namespace

// Accepts 2 (permanent) through 7 (blank); 0, 1 and anything above 7 are refused.
bool IsMessageTableMemoryType(uint32_t memory_type) {
    return memory_type >= kPermanent && memory_type <= kBlank;
}

// Highest message number served for a memory type, or 0 for an unknown type.
uint32_t MessageTableMaxNumber(uint32_t memory_type) {
    switch (memory_type) {
        case kPermanent: {
            // Never past the last changeable slot, whatever the count says.
            const uint32_t count = g_DataBase.Get(dbo::dmsNumPermanentMsg);
            // With 600 slots and offset 497 this is 102, and permanent 102 lands on row 599, the
            // last changeable slot.
            const uint32_t most = kMessageSlots - 1u - kPermanentSlotOffset;
            return count < most ? count : most;
        }
        case kChangeable: {
            const uint32_t mode = g_DataBase.Get(dbo::dmsControlMode);
            // Numbers 501 to 600 are served only when messageStoreSplit is 2 and dmsControlMode is
            // 2 or 5; otherwise the bound is 500.
            const bool upper =
                g_DataBase.Get(dbo::messageStoreSplit) == 2 && (mode == 2 || mode == 5);
            return upper ? kMessageSlots : 500;
        }
        case kVolatile:
            // The volatile bound follows the row count of the volatile status column.
            return dbo::dmsMessageStatusVolatile.rows;
        case kCurrentBuffer:
        case kSchedule:
            return 1;
        case kBlank:
            return 255;
        default:
            return 0;
    }
}

// Answers the message-group scalars by row key; every value is a word and no key stores a set.
uintptr_t* var_dmsMessage(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                          uint32_t* value_length, snmp_pdu* pdu, int index) {
    if (MibHeaderExact(row, name, *name_length, mode, value_length) != 0) {
        return nullptr;
    }
    uint32_t value = 0;
    switch (row->key) {
        case 0:
            value = g_DataBase.Get(dbo::dmsNumPermanentMsg);
            break;
        case 4:
            value = NumChangeable();
            break;
        case 8:
            // With bit 0x20 of brenSpecialFeatureSet set the maximum is reported as 25, whatever
            // dmsMaxChangeableMsg holds.
            value = (g_DataBase.Get(dbo::brenSpecialFeatureSet) & kMessageCompatibilityBit) != 0
                        ? 25
                        : g_DataBase.Get(dbo::dmsMaxChangeableMsg);
            break;
        case 12: {
            // 1500 octets a message; more valid messages than the memory holds leave none free.
            const uint32_t used = NumChangeable() * 1500u;
            // For example, 10 valid messages use 15000 octets and leave 735000; 500 or more leave
            // 0, and the guard keeps the subtraction from wrapping.
            value = used >= 750000u ? 0 : 750000u - used;
            break;
        }
        case 16:
            value = g_DataBase.Get(dbo::dmsNumVolatileMsg);
            break;
        case 20:
            value = g_DataBase.Get(dbo::dmsMaxVolatileMsg);
            break;
        case 24:
            value = g_DataBase.Get(dbo::dmsFreeVolatileMemory);
            break;
        case 28:
            value = g_DataBase.Get(dbo::dmsValidateMessageError);
            break;
        default:
            // Unknown keys clear the varbind value and answer nothing.
            pdu->varbinds[index].handler_value = 0;
            return nullptr;
    }
    return MibAnswerWord(pdu, index, value, value_length);
}

uintptr_t* var_dmsMessageEntry(MibVariable* row, uint32_t* name, uint32_t* name_length, int mode,
                               uint32_t* value_length, snmp_pdu* pdu, int index) {
    // The request name must be one sub-identifier longer than the registered row name, with the
    // memory type at the registered name's last position and the message number after it.
    const uint32_t column = row->name_length - 1u;
    if (*name_length != column + 2u) {
        return nullptr;
    }
    const uint32_t memory_type = name[column];
    const uint32_t number = name[column + 1u];
    // Upper bounds for the two indexes; the number bound is computed before the type is checked
    // and is 0 for an unknown type.
    const uint32_t bounds[2] = {kBlank, MessageTableMaxNumber(memory_type)};
    // The type check also turns away types 0 and 1, which the upper bound of 7 alone does not
    // exclude.
    if (MibHeaderIndexBounds(row, name, *name_length, mode, value_length, bounds, 2) != 0 ||
        !IsMessageTableMemoryType(memory_type)) {
        return nullptr;
    }
    // A set with mismatched syntax has already been reported as badValue; treating it as a get
    // stops the store but still answers the current value.
    if (MibRefuseWrongSyntax(row, mode, pdu, index)) {
        mode = kMibGet;
    }
    const bool commit = MibCommitting(mode);
    const RowPlace place = Place(memory_type, number);
    switch (row->key) {
        // Memory type and number answer the placed identity, which differs from the request for
        // permanent numbers above 2.
        case kMemoryTypeKey:
            return MibAnswerWord(pdu, index, place.memory_type, value_length);
        case kNumberKey:
            return MibAnswerWord(pdu, index, place.number, value_length);
        case kTextKey:
        case kOwnerKey:
        case kCrcKey:
        case kBeaconKey:
        case kPixelServiceKey:
        case kPriorityKey:
        case kMessageStatusKey:
            break;
        default:
            pdu->varbinds[index].handler_value = 0;
            return nullptr;
    }
    if (place.columns == nullptr) {
        return ServeBlank(row->key, number, commit, pdu, index, value_length);
    }
    // Text at key 8 gives position 0, owner at 12 gives 1, up to status at 32 giving 6.
    const uint32_t cell = (row->key - kTextKey) / 4u;
    const DbObject& stored = *place.columns->column[cell];
    if (commit) {
        // Permanent rows, including those mapped onto changeable slots, refuse every committed set
        // with kDbGenError; other rows store into their own row and report the result.
        MibReportStore(pdu, index, place.permanent ? kDbGenError : MibStore(stored, place.row));
    }
    // While the copy holds text, reads come from it, even right after a store into the main
    // current buffer.
    if (memory_type == kCurrentBuffer && CurrentBufferCopyInUse()) {
        return AnswerCell(*kCurrentBufferCopyColumns.column[cell], 0, pdu, index, value_length);
    }
    return AnswerCell(stored, place.row, pdu, index, value_length);
}
