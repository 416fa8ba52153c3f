/*
 * Implements the typed access of CDataBase over two byte images. Integers are stored big-endian at
 * their offset, string objects as 4-byte slots holding string-pool handles, and globalTime lives
 * in the time registers. The integer and string setters share one path: range and kind checks,
 * then validation (which may itself write related objects with notify and skip-validation flags),
 * then capture into the thread's open write group, the image write, the NV journal record, and the
 * change notice. A per-offset unjournalled flag, shared by both setters, makes a write of an
 * unchanged value still record when the earlier record failed. String reads go through per-thread
 * rotating copy buffers, and a lazily built bitmap marks which NV slots hold strings.
 */
#include "store/data_base.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/debug_print.h"
#include "store/db_write_group.h"
#include "store/object_ids.h"
#include "store/write_mode_scope.h"

namespace {
// Status column of the message tables and where each column starts.
struct MessageColumns {
    // Start offsets of the message-table columns in one image, plus the row count. As the
    // validators' MessageRow calls assume, crc is 2 bytes per row, text and owner are 4-byte
    // string slots, and beacon, pixelService, priority and status are 1 byte per row.
    uint32_t text, owner, crc, beacon, pixelService, priority, status, rows;
};
// The same layout exists once in each image; ValidateInt and ValidateString pick the set by the
// image of the write being checked.
constexpr MessageColumns kNvMessages{
    dbo::dmsMessageMultiString.id,  dbo::dmsMessageOwner.id,
    dbo::dmsMessageCRC.id,          dbo::dmsMessageBeacon.id,
    dbo::dmsMessagePixelService.id, dbo::dmsMessageRunTimePriority.id,
    dbo::dmsMessageStatus.id,       dbo::dmsMessageStatus.rows};
constexpr MessageColumns kVolatileMessages{
    dbo::dmsMessageMultiStringVolatile.id,  dbo::dmsMessageOwnerVolatile.id,
    dbo::dmsMessageCRCVolatile.id,          dbo::dmsMessageBeaconVolatile.id,
    dbo::dmsMessagePixelServiceVolatile.id, dbo::dmsMessageRunTimePriorityVolatile.id,
    dbo::dmsMessageStatusVolatile.id,       dbo::dmsMessageStatusVolatile.rows};

constexpr uint32_t kDaylightSaving = dbo::globalDaylightSaving.id;
constexpr uint32_t kDstBeginMonth = dbo::dstBeginMonth.id;
// The daylight-saving rules treat dstBeginMonth as this many consecutive 1-byte rows.
constexpr uint32_t kDstRows = 10;
constexpr uint32_t kBrightnessValues = dbo::dmsIllumBrightnessValues.id;
constexpr uint32_t kBrightnessValuesError = dbo::dmsIllumBrightnessValuesError.id;
constexpr uint32_t kMaxPhotocellLevel = dbo::dmsIllumMaxPhotocellLevel.id;
constexpr uint32_t kBrightnessGap = 3;  // dmsIllumBrightnessValuesError: photocellGap
constexpr uint32_t kSpecialFeatureSet = dbo::brenSpecialFeatureSet.id;
constexpr uint32_t kShutOffTemp = dbo::brenShutOffTemp.id;
constexpr uint32_t kControlMode = dbo::dmsControlMode.id;
// Inclusive range, tested only for writes to the volatile image.
constexpr uint32_t kPeripheralStatusFirst = dbo::peripheralStatus.id;
constexpr uint32_t kPeripheralStatusLast = dbo::peripheralStatus.LastId();

// Flags of the writes a rule makes to other objects: notify, skip validation.
constexpr uint32_t kRuleWriteFlags = kDbNotify | kDbSkipValidation;

// Status codes of the message tables.
constexpr uint32_t kModifying = 2;
constexpr uint32_t kValidating = 3;

// Row of a message-table column holding `id`, or -1.
int MessageRow(uint32_t id, uint32_t first, uint32_t width, uint32_t rows) {
    // The column spans first through first + (rows - 1) * width. With first 100, width 2 and rows
    // 4, ids 100..106 are accepted; id 104 gives row 2, and id 105, inside that row's bytes, gives
    // row 2 as well.
    if (id < first || id > first + (rows - 1) * width) {
        return -1;
    }
    return static_cast<int>((id - first) / width);
}

// Most significant byte first. Bytes 0x01 0x02 with width 2 read as 0x0102, which is 258.
uint32_t ReadBe(const uint8_t* p, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

// Fills from the last byte back, so bits above the width are dropped. The value 0x12345 with width
// 2 stores 0x23 0x45.
void WriteBe(uint8_t* p, uint32_t width, uint32_t value) {
    for (uint32_t i = width; i-- > 0;) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Each thread reading strings keeps a few copies so that two texts can be compared.
struct StringCopies {
    // GetString takes these slots in turn, so a returned pointer is reused by the same thread's
    // fourth later read.
    static constexpr unsigned kCount = 4;
    std::unique_ptr<char[]> buffer[kCount];
    uint32_t capacity[kCount] = {};
    unsigned next = 0;
};
kernel::ThreadLocal<StringCopies> g_copies;  // per firmware thread

// Grows the slot by doubling from 256 and never shrinks it. A request of 700 gives 256, then 512,
// then 1024. A replaced buffer is new, and its old content is not kept.
char* CopyBuffer(uint32_t size, unsigned slot) {
    StringCopies& copies = g_copies.get();
    if (copies.capacity[slot] < size) {
        uint32_t capacity = copies.capacity[slot] == 0 ? 256 : copies.capacity[slot];
        while (capacity < size) {
            capacity *= 2;
        }
        copies.buffer[slot] = std::make_unique<char[]>(capacity);
        copies.capacity[slot] = capacity;
    }
    return copies.buffer[slot].get();
}

// Returned for absent, refused and empty strings, so callers always receive a NUL-terminated text.
char g_emptyText[1] = {0};
}  // namespace

// Notification starts off because kDbControlNotify is not among the initial flags.
CDataBase::CDataBase(uint32_t poolSize)
    : pool_(std::make_unique<StringPool>("dynamic database", poolSize)),
      control_(kDbControlJournalOn | kDbControlValidate) {}

bool CDataBase::UseStringPool(std::unique_ptr<StringPool> pool) {
    // Refused while the current pool holds blocks, because the image slots would keep handles into
    // the old pool.
    if (pool == nullptr || pool_->BlockCount() != 0) {
        return false;
    }
    pool_ = std::move(pool);
    return true;
}

// Any image other than volatile maps to the NV bytes, kNone included. Callers reject kNone through
// InRange or an explicit check before using the pointer.
uint8_t* CDataBase::ImageBytes(DbImage image) {
    return image == DbImage::kVolatile ? volatile_.data() : nv_.data();
}

const uint8_t* CDataBase::ImageBytes(DbImage image) const {
    return image == DbImage::kVolatile ? volatile_.data() : nv_.data();
}

bool CDataBase::InRange(uint32_t id, uint32_t width, DbImage image) {
    // The sum is taken in 64 bits so that a large id cannot wrap. For example, 0xFFFFFFFE + 4
    // would wrap to 2 in 32 bits and pass the test.
    return image != DbImage::kNone &&
           static_cast<uint64_t>(id) + width <= static_cast<uint64_t>(ImageSize(image));
}

// An integer write that would overwrite (part of) an NV string slot would leave a stray handle.
bool CDataBase::TouchesNvString(uint32_t id, uint32_t width) {
    // Starts at the 4-byte slot holding the first byte of the write and steps through every slot
    // the write covers. For id 6 and width 4, slots 4 and 8 are checked.
    for (uint32_t slot = id & ~3u; slot < id + width; slot += 4) {
        if (IsStringObject(slot)) {
            return true;
        }
    }
    return false;
}

// The handle is kept big-endian in the slot. Writes of a handle go through the pool's SetSlot
// rather than WriteBe.
StringHandle CDataBase::SlotHandle(uint32_t id, DbImage image) const {
    return ReadBe(ImageBytes(image) + id, 4);
}

void CDataBase::SetSlotHandle(uint32_t id, DbImage image, StringHandle handle) {
    pool_->SetSlot(ImageBytes(image) + id, handle);
}

// Only NV writes are journalled, and only when they are not flagged kDbNoFlashWrite, journal
// writing is on and a journal is wired.
bool CDataBase::Journalled(DbImage image, uint32_t flags) const {
    return image != DbImage::kVolatile && (flags & kDbNoFlashWrite) == 0 && JournalWriting() &&
           journal_ != nullptr;
}

// Needs both the database-wide control bit and the absence of a suppression by the calling thread.
bool CDataBase::NotificationActive() const {
    return (control_ & kDbControlNotify) != 0 && (DbThreadSuppressed() & kDbSwapNotify) == 0;
}

bool CDataBase::ValidationActive() const {
    return (control_ & kDbControlValidate) != 0 && (DbThreadSuppressed() & kDbSwapValidate) == 0;
}

bool CDataBase::Validating(uint32_t flags) const {
    return (flags & kDbSkipValidation) == 0 && ValidationActive();
}

void CDataBase::SetJournalWriting(bool on) {
    // Clears the whole journal mask before setting the on bit, so turning it on leaves exactly
    // kDbControlJournalOn within the mask.
    control_ = (control_ & ~kDbControlJournalMask) | (on ? kDbControlJournalOn : 0);
}

void CDataBase::SetNotificationEnabled(bool on) {
    if (on) {
        control_ |= kDbControlNotify;
    } else {
        control_ &= ~kDbControlNotify;
    }
}

void CDataBase::SetValidationEnabled(bool on) {
    if (on) {
        control_ |= kDbControlValidate;
    } else {
        control_ &= ~kDbControlValidate;
    }
}

namespace {
// The NV string objects of the catalogue as one bit per 4-byte slot of the NV image.
class StringSlotMap {
public:
    // Walks the whole catalogue once and marks every row of every NV string object.
    StringSlotMap() {
        for (const DbObject& object : dbo::kAll) {
            if (object.image != DbImage::kNv || !object.IsString()) {
                continue;
            }
            for (uint32_t row = 0; row < object.rows; ++row) {
                Mark(object.Row(row));
            }
        }
    }
    bool Has(uint32_t id) const {
        // One bit per 4-byte slot, eight slots per byte: id 40 is byte 1, bit 2. Unaligned or
        // out-of-image ids are never strings.
        return id % 4 == 0 && id < kNvImageSize && (bits_[id / 32] >> (id / 4 % 8) & 1) != 0;
    }

private:
    void Mark(uint32_t id) { bits_[id / 32] |= static_cast<uint8_t>(1u << (id / 4 % 8)); }
    // The extra byte covers a remainder of the image that is shorter than 32 bytes.
    uint8_t bits_[kNvImageSize / 32 + 1] = {};
};

const StringSlotMap& StringSlots() {
    // Built on first use. A function-local static is initialised once even when several threads
    // reach it first.
    static const StringSlotMap map;
    return map;
}
}  // namespace

int CDataBase::IsStringObject(uint32_t id) {
    return StringSlots().Has(id) ? 1 : 0;
}

uint32_t CDataBase::GetInt(uint32_t id, uint32_t width, DbImage image, uint32_t) const {
    // The trailing parameter is ignored. A bad width or range reads as 0, the same as a stored
    // zero.
    if (width != 1 && width != 2 && width != 4) {
        return 0;
    }
    if (!InRange(id, width, image)) {
        return 0;
    }
    return ReadBe(ImageBytes(image) + id, width);
}

DbResult CDataBase::SetInt(uint32_t id, uint32_t width, uint32_t value, DbImage image,
                           uint32_t flags) {
    if (image == DbImage::kNone || !InRange(id, width, image)) {
        return kDbGenError;
    }
    if (image != DbImage::kVolatile && TouchesNvString(id, width)) {
        return kDbGenError;
    }
    // Validation runs before any byte changes. A validator may write other objects, and a refusal
    // leaves this object untouched.
    if (Validating(flags)) {
        const DbResult result = ValidateInt(id, width, value, image);
        if (result != kDbOk) {
            return result;
        }
    }
    const bool storable = width == 1 || width == 4 || (width == 2 && value <= 0xFFFF);
    if (storable) {
        if (width == 1) {
            // Masking makes the comparison below match what WriteBe stores: 0x1FF written at width
            // 1 compares and stores as 0xFF.
            value &= 0xFF;
        }
        uint8_t* p = ImageBytes(image) + id;
        const bool journalled = Journalled(image, flags);
        // An unchanged value writes nothing and captures nothing. It is journalled only if the
        // last record of this offset failed, and it posts an unchanged notice when notify is
        // asked.
        if (ReadBe(p, width) == value) {
            if (journalled && unjournalled_[id]) {
                Capture(id, width);
                JournalInt(id, width, value);
            }
            if (flags & kDbNotify) {
                NotifyChange(id, image, kNoticeUnchanged);
            }
            return kDbOk;
        }
        // The capture precedes the write so that an open group sees the old bytes.
        if (journalled) {
            Capture(id, width);
        }
        WriteBe(p, width, value);
        if (journalled) {
            JournalInt(id, width, value);
        }
    }
    if (flags & kDbNotify) {
        NotifyChange(id, image, kNoticeChanged);
    }
    return kDbOk;
}

// Returns the length the pool reports for the whole string, whatever the capacity.
// StoredStringLength relies on this with a capacity of 0.
uint32_t CDataBase::CopyFromSlot(uint32_t id, DbImage image, void* out, uint32_t capacity) const {
    uint32_t length = 0;
    pool_->CopyOutSlot(ImageBytes(image) + id, out, capacity, &length);
    return length;
}

uint32_t CDataBase::StoredStringLength(uint32_t id, DbImage image) const {
    if (!InRange(id, 4, image)) {
        return 0;
    }
    uint8_t none = 0;
    return CopyFromSlot(id, image, &none, 0);
}

uint32_t CDataBase::ReadString(uint32_t id, DbImage image, void* out, uint32_t capacity) const {
    if (!InRange(id, 4, image)) {
        return 0;
    }
    // NV reads pass through a 2001-byte stack probe. Up to min(length, capacity) bytes reach
    // `out`, but the full length is returned, so a caller can detect truncation by comparing.
    if (image != DbImage::kVolatile) {
        // Copy one byte more than allowed so that an over-long string is recognised.
        uint8_t probe[kMaxNvStringRead + 1];
        const uint32_t length = CopyFromSlot(id, image, probe, sizeof probe);
        if (length > kMaxNvStringRead) {
            DebugPrintLevel1("DB Error! Dynamic Object Too Long!\n");
            return 0;
        }
        if (length != 0) {
            std::memcpy(out, probe, length < capacity ? length : capacity);
        }
        return length;
    }
    return CopyFromSlot(id, image, out, capacity);
}

// The size parameter is ignored. For NV strings over 2000 bytes, ReadString answers 0, so this
// returns the empty text.
const char* CDataBase::GetString(uint32_t id, uint32_t, DbImage image, uint32_t* length) const {
    if (length != nullptr) {
        *length = 0;
    }
    if (!InRange(id, 4, image)) {
        return g_emptyText;
    }
    StringCopies& copies = g_copies.get();
    // The slot is claimed before reading, so a nested read on this thread gets the next slot.
    const unsigned slot = copies.next;
    copies.next = (slot + 1) % StringCopies::kCount;
    uint32_t capacity = copies.capacity[slot] == 0 ? 256 : copies.capacity[slot];
    for (;;) {
        char* buffer = CopyBuffer(capacity, slot);
        // One byte is held back for the terminator. Example: capacity 256 and a 300-byte string
        // give n = 300, so capacity becomes 301; CopyBuffer grows the slot to 512, the second read
        // returns 300, which is below 301, and the text is terminated.
        const uint32_t n = ReadString(id, image, buffer, capacity - 1);
        if (n < capacity) {
            buffer[n] = 0;
            if (length != nullptr) {
                *length = n;
            }
            return n == 0 ? g_emptyText : buffer;
        }
        // The string is longer than the copy: grow and read again (it may have been replaced
        // meanwhile, so the second read decides).
        capacity = n + 1;
    }
}

// Does nothing unless this thread has a write group open on this database. The string setter
// passes width 0.
void CDataBase::Capture(uint32_t id, uint32_t width) {
    if (DbWriteGroup* group = DbWriteGroup::Open(this)) {
        group->Capture(id, width);
    }
}

// A failed record is reported by the journal and counted; the write stands, and the object is
// marked until a record of it is written. In a group the record waits for the group's commit.
void CDataBase::JournalInt(uint32_t id, uint32_t width, uint32_t value) {
    // Inside an open group, the group writes the record at its commit, so nothing is written here.
    if (DbWriteGroup::Open(this) != nullptr) {
        return;
    }
    int written = 0;
    if (width == 1) {
        written = journal_->WriteInt8(id, static_cast<uint8_t>(value), nullptr);
    } else if (width == 2) {
        written = journal_->WriteInt16(id, static_cast<uint16_t>(value), nullptr);
    } else {
        written = journal_->WriteInt32(id, value, nullptr);
    }
    NoteJournalResult(id, written != 0);
}

void CDataBase::JournalString(uint32_t id, const uint8_t* bytes, uint32_t length) {
    if (DbWriteGroup::Open(this) != nullptr) {
        return;
    }
    // Lengths beyond 16 bits are handed over as 0xFFFF, which the journal does not record,
    // rather than wrapped to a short length (0 would retire the object's records).
    const uint16_t journalLength = length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length);
    NoteJournalResult(id, journal_->WriteString(id, bytes, journalLength, nullptr) != 0);
}

// Every failed record adds to the counter. A success clears the offset's flag, so later writes of
// the same value skip the journal again.
void CDataBase::NoteJournalResult(uint32_t id, bool written) {
    journalFailures_ += written ? 0 : 1;
    unjournalled_[id] = !written;
}

DbResult CDataBase::SetString(uint32_t id, uint32_t, const void* text, uint32_t length,
                              DbImage image, uint32_t flags) {
    // The size parameter is ignored.
    if (image == DbImage::kNone || !InRange(id, 4, image)) {
        return kDbGenError;
    }
    // A null text is accepted only with length 0, which clears the string.
    if (text == nullptr && length != 0) {
        return kDbGenError;
    }
    // An NV string that the string map does not list could not be replayed from the journal.
    if (image != DbImage::kVolatile && !IsStringObject(id)) {
        return kDbGenError;
    }
    const auto* bytes = static_cast<const uint8_t*>(text);
    if (Validating(flags)) {
        const DbResult result = ValidateString(id, bytes, length, image);
        if (result != kDbOk) {
            DebugPrint("SetString invalid value\r\n");
            return result;
        }
    }
    const StringHandle old = SlotHandle(id, image);
    const bool journalled = Journalled(image, flags);
    // Handle 0 means an empty slot, so an empty old string never compares equal here and goes
    // through the store path below.
    if (old != 0 && pool_->Equals(old, bytes, length)) {
        if (journalled && unjournalled_[id]) {
            Capture(id, 0);
            JournalString(id, bytes, length);
        }
        if (flags & kDbNotify) {
            NotifyChange(id, image, kNoticeUnchanged);
        }
        return kDbOk;
    }
    // A block of the same length is rewritten in place. Otherwise the new block is filled before
    // the slot is switched to it, so readers see the old or the new string; only when the pool
    // cannot hold both is the old block given back first.
    if (journalled) {
        Capture(id, 0);
    }
    if (old == 0 || !pool_->Overwrite(old, bytes, length)) {
        StringHandle handle = 0;
        uint32_t status = 0;
        // With no old block there is nothing to release.
        bool released = old == 0;
        // Length 0 stores no block: the slot ends with handle 0 and the old block is released.
        if (length != 0) {
            status = pool_->Store(bytes, length, &handle);
            // The first store failed while the old block is still held. The slot is cleared before
            // the release so that no reader is left holding a freed handle, and then the store is
            // retried.
            if (status != 0 && !released) {
                SetSlotHandle(id, image, 0);
                pool_->Release(old);
                released = true;
                status = pool_->Store(bytes, length, &handle);
            }
        }
        SetSlotHandle(id, image, handle);
        if (!released) {
            pool_->Release(old);
        }
        // On a failed store, the old block has already been released. The function returns before
        // any journal record or notice is written.
        if (status != 0) {
            DebugPrintLevel1(image == DbImage::kVolatile
                                 ? "V Allocation Error:%d! Ptr:%08x, Size:%d\n"
                                 : "NV Allocation Error:%d! Ptr:%08x, Size:%d\n",
                             static_cast<int>(status), handle, static_cast<int>(length + 5));
            const StringPoolInfo info = pool_->Info();
            DebugPrintLevel1("Byte Pool Info for %s 0x%08x Avail %d Frag\n", info.name,
                             info.firstFree, static_cast<int>(info.available));
            return kDbGenError;
        }
    }
    if (journalled) {
        JournalString(id, bytes, length);
    }
    if (flags & kDbNotify) {
        NotifyChange(id, image, kNoticeChanged);
    }
    return kDbOk;
}

// The catalogue accessors turn an object and row into an image offset with Row, and check the row
// bound and kind before any access.
uint32_t CDataBase::Get(const DbObject& object, uint32_t row) const {
    if (row >= object.rows || object.IsString()) {
        return 0;
    }
    return GetInt(object.Row(row), object.width, object.image);
}

DbResult CDataBase::Set(const DbObject& object, uint32_t value, uint32_t flags, uint32_t row) {
    if (row >= object.rows || object.IsString()) {
        return kDbGenError;
    }
    return SetInt(object.Row(row), object.width, value, object.image, flags);
}

// Validation runs with flags 0, so only a database-wide or per-thread switch skips it. ValidateInt
// can still write related objects, such as the DST rows, although the checked value itself is
// never stored.
DbResult CDataBase::Check(const DbObject& object, uint32_t value, uint32_t row) {
    if (row >= object.rows || object.IsString() ||
        !InRange(object.Row(row), object.width, object.image)) {
        return kDbGenError;
    }
    return Validating(0) ? ValidateInt(object.Row(row), object.width, value, object.image) : kDbOk;
}

// Zeroes the length on refusal, as GetString does for its own failures.
const char* CDataBase::GetText(const DbObject& object, uint32_t* length, uint32_t row) const {
    if (row >= object.rows || !object.IsString()) {
        if (length != nullptr) {
            *length = 0;
        }
        return g_emptyText;
    }
    return GetString(object.Row(row), 4, object.image, length);
}

DbResult CDataBase::SetText(const DbObject& object, const void* text, uint32_t length,
                            uint32_t flags, uint32_t row) {
    if (row >= object.rows || !object.IsString()) {
        return kDbGenError;
    }
    return SetString(object.Row(row), 4, text, length, object.image, flags);
}

uint32_t CDataBase::ReadText(const DbObject& object, void* out, uint32_t capacity,
                             uint32_t row) const {
    if (row >= object.rows || !object.IsString()) {
        return 0;
    }
    return ReadString(object.Row(row), object.image, out, capacity);
}

uint32_t CDataBase::StoredTextLength(const DbObject& object, uint32_t row) const {
    if (row >= object.rows || !object.IsString()) {
        return 0;
    }
    return StoredStringLength(object.Row(row), object.image);
}

uint32_t CDataBase::GetRegisterTime(const DbObject& object) const {
    return GetRegisterTime(object.id, object.width, object.image);
}

DbResult CDataBase::SetRegisterTime(const DbObject& object, uint32_t value, uint32_t flags) {
    return SetRegisterTime(object.id, object.width, value, object.image, flags);
}

// A row beyond the object's rows posts nothing.
void CDataBase::NotifyChange(const DbObject& object, uint32_t kind, uint32_t row) {
    if (row < object.rows) {
        NotifyChange(object.Row(row), object.image, kind);
    }
}

// The id is ignored, and without wired registers this reads 0. The first address of
// kGlobalTimeRegisters is the most significant byte: register bytes 0x00 0x01 0x02 0x03 read as
// 0x00010203.
uint32_t CDataBase::GetRegisterTime(uint32_t, uint32_t width, DbImage image, uint32_t) const {
    if (image == DbImage::kNone || width != 4 || registers_ == nullptr) {
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t address : kGlobalTimeRegisters) {
        value = value << 8 | registers_->Read(address);
    }
    return value;
}

DbResult CDataBase::SetRegisterTime(uint32_t id, uint32_t width, uint32_t value, DbImage image,
                                    uint32_t flags) {
    if (image == DbImage::kNone || width != 4) {
        return kDbGenError;
    }
    // A value equal to the current one writes no register and posts only an unchanged notice.
    if (GetRegisterTime(id, width, image) == value) {
        if (flags & kDbNotify) {
            NotifyChange(id, image, kNoticeUnchanged);
        }
        return kDbOk;
    }
    // Index 3 receives the lowest byte and index 0 the highest, which matches the read order.
    // Without registers, the write still returns kDbOk and posts a changed notice.
    if (registers_ != nullptr) {
        for (int i = 3; i >= 0; --i) {
            registers_->Write(kGlobalTimeRegisters[i],
                              static_cast<uint8_t>(value >> (8 * (3 - i))));
        }
    }
    if (flags & kDbNotify) {
        NotifyChange(id, image, kNoticeChanged);
    }
    return kDbOk;
}

// Nothing is posted without a sink or while notification is inactive for this thread.
void CDataBase::NotifyChange(uint32_t id, DbImage image, uint32_t kind) {
    if (image == DbImage::kNone || sink_ == nullptr || !NotificationActive()) {
        return;
    }
    PostChangeNotices(id, image, kind, *sink_);
}

// --- validation ---

DbResult CDataBase::ValidateStatusTransition(uint32_t id, uint32_t width, uint32_t value,
                                             DbImage image) const {
    // A current status outside 1..8 is treated as 1. Example: a stored 0 counts as 1, so a write
    // of 6 or 8 is accepted, while 7 is refused with kDbBadValue. A value outside 1..8 is a
    // general error.
    uint32_t current = GetInt(id, width, image);
    if (current < 1 || current > 8) {
        current = 1;
    }
    bool accepted = false;
    switch (value) {
        case 1:
            accepted = current == 8;
            break;
        case 2:
            accepted = current == 6;
            break;
        case 3:
            accepted = current == 7;
            break;
        case 4:
        case 5:
            accepted = current == 3;
            break;
        case 6:
            accepted = current == 1 || current == 2 || current == 4 || current == 5;
            break;
        case 7:
            accepted = current == 2;
            break;
        case 8:
            accepted = current == 1 || current == 2 || current == 4 || current == 5 || current == 8;
            break;
        default:
            return kDbGenError;
    }
    return accepted ? kDbOk : kDbBadValue;
}

// Value 1 is refused. Value 20 is accepted only while the first DST row is 13 or less. Any other
// value first writes month 14 (for value 2) or 15 (otherwise) into all ten rows. The
// daylightSaving write itself lands afterwards, in SetInt.
DbResult CDataBase::ValidateDaylightSaving(uint32_t value) {
    if (value == 1) {
        return kDbGenError;
    }
    if (value == 20) {
        // The table rule needs a real first row.
        return GetInt(kDstBeginMonth, 1, DbImage::kNv) > 13 ? kDbGenError : kDbOk;
    }
    const uint32_t month = value == 2 ? 14 : 15;
    for (uint32_t row = 0; row < kDstRows; ++row) {
        // The skip-validation flag keeps these row writes out of ValidateDstBeginMonth, which
        // would otherwise write daylightSaving back and re-enter this rule.
        SetInt(kDstBeginMonth + row, 1, month, DbImage::kNv, kRuleWriteFlags);
    }
    return kDbOk;
}

// Writing 14 to any row sets daylightSaving to 2, and any other accepted month sets it to 1. For
// the same reason as above, that write skips validation.
DbResult CDataBase::ValidateDstBeginMonth(uint32_t value) {
    if (value == 15) {
        return kDbGenError;
    }
    SetInt(kDaylightSaving, 1, value == 14 ? 2 : 1, DbImage::kNv, kRuleWriteFlags);
    return kDbOk;
}

DbResult CDataBase::ValidateInt(uint32_t id, uint32_t width, uint32_t value, DbImage image) {
    const bool isVolatile = image == DbImage::kVolatile;
    const MessageColumns& m = isVolatile ? kVolatileMessages : kNvMessages;
    // Message columns are tested first, in the image of the write. A crc is accepted while its
    // row's status is modifying or validating; beacon, pixel service and priority are accepted
    // only while it is modifying.
    int row = MessageRow(id, m.crc, 2, m.rows);
    if (row >= 0) {
        const uint32_t status = GetInt(m.status + row, 1, image);
        return status == kModifying || status == kValidating ? kDbOk : kDbGenError;
    }
    for (uint32_t column : {m.beacon, m.pixelService, m.priority}) {
        row = MessageRow(id, column, 1, m.rows);
        if (row >= 0) {
            return GetInt(m.status + row, 1, image) == kModifying ? kDbOk : kDbGenError;
        }
    }
    if (MessageRow(id, m.status, 1, m.rows) >= 0) {
        // An out-of-range volatile status is only printed here; the transition table then answers
        // it with a general error.
        if (isVolatile && (value < 1 || value > 8)) {
            DebugPrint("Vol MsgStatus9 error\n");
        }
        return ValidateStatusTransition(id, width, value, image);
    }
    if (isVolatile) {
        if (id >= kPeripheralStatusFirst && id <= kPeripheralStatusLast) {
            return value == 4 ? kDbBadValue : kDbOk;
        }
        // Only a write of 5 while the current mode is 2 passes; every other volatile control-mode
        // write is refused.
        if (id == kControlMode) {
            return GetInt(kControlMode, width, image) == 2 && value == 5 ? kDbOk : kDbBadValue;
        }
        return kDbOk;
    }
    if (id == kDaylightSaving) {
        return ValidateDaylightSaving(value);
    }
    if (id >= kDstBeginMonth && id < kDstBeginMonth + kDstRows) {
        return ValidateDstBeginMonth(value);
    }
    if (id == kShutOffTemp) {
        if (value == 0) {
            return kDbOk;
        }
        // A missing bound counts as 0. With neither callback wired, every non-zero shut-off
        // temperature is refused.
        const int64_t lowest = criticalTempMin_ != nullptr ? criticalTempMin_() : 0;
        const int64_t highest = criticalTempMax_ != nullptr ? criticalTempMax_() : 0;
        const auto v = static_cast<int64_t>(value);
        return v >= lowest && v <= highest ? kDbOk : kDbBadValue;
    }
    return kDbOk;
}

// Layout: one count byte, then count 6-byte entries with big-endian low and high photocell levels
// at entry bytes 2-3 and 4-5. Success writes 2 into the error object. Every refusal returns a
// general error, so the offered table is not stored.
DbResult CDataBase::ValidateBrightnessTable(const uint8_t* text, uint32_t length) {
    auto refuse = [this](uint32_t error) {
        // The error object is written with notify only; ValidateInt has no rule for its id.
        SetInt(kBrightnessValuesError, 1, error, DbImage::kNv, kDbNotify);
        // A table with a gap in its photocell ranges is replaced by the default, as the display
        // replaces a stored one; a table that cannot be read at all leaves the stored one.
        if (error == kBrightnessGap && brightnessDefault_ != nullptr) {
            const bool eight = (GetInt(kSpecialFeatureSet, 4, DbImage::kNv) & 0x8) != 0;
            const std::vector<uint8_t> table = brightnessDefault_(eight);
            // The default is stored with validation skipped, so it is not checked again through
            // this function before the refusal returns.
            SetString(kBrightnessValues, 4, table.data(), static_cast<uint32_t>(table.size()),
                      DbImage::kNv, kDbNotify | kDbSkipValidation);
        }
        return kDbGenError;
    };
    // An empty text counts as zero entries and is refused with 6.
    const uint32_t count = length == 0 ? 0 : text[0];
    // The length must be exact: a count of 2 needs 13 bytes.
    if (count == 0 || length != 6 * count + 1) {
        return refuse(6);
    }
    // The limit is read from the volatile image.
    const uint32_t limit = GetInt(kMaxPhotocellLevel, 2, DbImage::kVolatile);
    auto level = [text](uint32_t entry, uint32_t octet) {
        const uint8_t* p = text + 1 + 6 * entry + octet;
        return static_cast<uint32_t>(p[0]) << 8 | p[1];
    };
    for (uint32_t entry = 0; entry < count; ++entry) {
        const uint32_t low = level(entry, 2);
        const uint32_t high = level(entry, 4);
        if (low > high || low > limit || high > limit) {
            return refuse(6);
        }
    }
    for (uint32_t entry = 1; entry < count; ++entry) {
        // Each low level may be at most one above the previous high. After a high of 100, a low of
        // 101 passes and 102 is refused as a gap.
        if (level(entry, 2) > level(entry - 1, 4) + 1) {
            return refuse(kBrightnessGap);
        }
    }
    SetInt(kBrightnessValuesError, 1, 2, DbImage::kNv, kDbNotify);
    return kDbOk;
}

DbResult CDataBase::ValidateString(uint32_t id, const uint8_t* text, uint32_t length,
                                   DbImage image) {
    const bool isVolatile = image == DbImage::kVolatile;
    const MessageColumns& m = isVolatile ? kVolatileMessages : kNvMessages;
    // Text and owner slots are accepted only while their row's status is modifying. Volatile
    // refusals print which of the two columns was refused.
    int row = MessageRow(id, m.text, 4, m.rows);
    const char* error = "Vol MsgString error\n";
    if (row < 0) {
        row = MessageRow(id, m.owner, 4, m.rows);
        error = "Vol MsgOwner error\n";
    }
    if (row >= 0) {
        if (GetInt(m.status + row, 1, image) == kModifying) {
            return kDbOk;
        }
        if (isVolatile) {
            DebugPrint("%s", error);
        }
        return kDbGenError;
    }
    // Only the NV brightness table has a content rule; every other string passes.
    if (!isVolatile && id == kBrightnessValues) {
        return ValidateBrightnessTable(text, length);
    }
    return kDbOk;
}
