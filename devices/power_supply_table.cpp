/*
 * Keeps the power supply table in the store. Registering hands out a 16-bit handle bound to a row,
 * and rows stay packed because unregistering copies each later row down one. Each change either
 * rebuilds or patches the failure status map, the power bit of shortErrorStatus and a two-octet
 * type summary. Every public operation runs under the table's mutex through Lock, which is created
 * by Init or at first use. A failure trap is sent once per episode, and `latch_` holds it off
 * until the rows still marked are only module communication errors.
 */
#include "devices/power_supply_table.h"

#include <cstring>

#include "ntcip/snmp_pdu.h"
#include "runtime/debug_print.h"

namespace {

// A supply whose description starts with kModule and whose manufacturer status starts with
// kCommError neither sends the failure trap nor keeps the latch set.
constexpr const char* kModule = "MODULE";
constexpr const char* kCommError = "COMM ERROR";
// Name of the failure trap's one extra varbind, which carries shortErrorStatus.
constexpr uint32_t kShortErrorStatusOid[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 9, 7, 1, 0};

// Octet 1 of the type summary for a failed supply of a type.
uint8_t TypeBit(uint32_t type) {
    // Several types share a bit: a failed type 6 and a failed type 1 both give 0x01. Any other
    // type adds nothing, so a failed supply of type 8 leaves the summary at 0.
    switch (type) {
        case 1:
        case 6:
        case 7:
            return 0x01;
        case 2:
            return 0x20;
        case 3:
        case 4:
            return 0x10;
        case 5:
            return 0x02;
        default:
            return 0;
    }
}

}  // namespace

class CPowerSupplyTable::Lock {
public:
    // A table whose Init came before the kernel ran creates its mutex at its first use.
    Lock(CPowerSupplyTable& table, const char* operation) : table_(table) {
        // Init runs only when no mutex exists yet, so a failed creation is tried again at the next
        // lock. If creation or get fails, held_ stays false, and each operation then returns
        // without touching the store.
        held_ = (table.created_ || table.Init()) &&
                tx_mutex_get(&table.mutex_, TX_WAIT_FOREVER) == TX_SUCCESS;
        if (!held_) {
            DebugPrint("CPowerSupplyTable::%s: tx_mutex_get failed\n", operation);
        }
    }
    // Releases only a mutex this lock actually got.
    ~Lock() {
        if (held_) {
            tx_mutex_put(&table_.mutex_);
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return held_; }

private:
    CPowerSupplyTable& table_;
    bool held_ = false;
};

CPowerSupplyTable::CPowerSupplyTable(CDataBase& store, SendTrapFn sendTrap)
    : store_(store), sendTrap_(sendTrap) {}

CPowerSupplyTable::~CPowerSupplyTable() {
    // Deletes only a mutex that creation succeeded for.
    if (created_) {
        tx_mutex_delete(&mutex_);
    }
}

bool CPowerSupplyTable::Init() {
    if (!created_) {
        created_ =
            tx_mutex_create(&mutex_, "Power Supply Table Mutex", TX_NO_INHERIT) == TX_SUCCESS;
        if (!created_) {
            DebugPrint("mutex_create failed CPowerSupplyTable\n");
        }
    }
    return created_;
}

// Linear scan over the records. The returned pointer stays valid only until records_ grows or
// shrinks.
CPowerSupplyTable::Record* CPowerSupplyTable::Find(uint16_t handle) {
    for (Record& r : records_) {
        if (r.handle == handle) {
            return &r;
        }
    }
    return nullptr;
}

bool CPowerSupplyTable::InUse(uint16_t handle) const {
    for (const Record& r : records_) {
        if (r.handle == handle) {
            return true;
        }
    }
    return false;
}

int CPowerSupplyTable::RowOf(uint16_t handle) const {
    for (const Record& r : records_) {
        if (r.handle == handle) {
            return r.row;
        }
    }
    // -1 stands for an unregistered handle.
    return -1;
}

void CPowerSupplyTable::SetText(const DbObject& column, uint32_t row, const char* text) {
    // Null is written as an empty text.
    const char* t = text != nullptr ? text : "";
    store_.SetText(column, t, uint32_t(std::strlen(t)), kDbNotify, row);
}

// The compare is bounded by the stored length. For example, "MODULE 3" starts with "MODULE", but a
// stored "MOD" is too short, and a missing text gives false.
bool CPowerSupplyTable::TextStarts(const DbObject& column, uint32_t row, const char* prefix) const {
    uint32_t length = 0;
    const char* text = store_.GetText(column, &length, row);
    const size_t n = std::strlen(prefix);
    return text != nullptr && length >= n && std::memcmp(text, prefix, n) == 0;
}

// Always returns (Rows() + 7) / 8 octets, so 10 rows give 2. Stored octets beyond that are
// dropped, and missing ones read as 0.
std::vector<uint8_t> CPowerSupplyTable::ReadMap() const {
    const uint32_t octets = (Rows() + 7) / 8;
    std::vector<uint8_t> map(octets, 0);
    uint32_t length = 0;
    const char* stored = store_.GetText(dbo::dmsPowerFailureStatusMap, &length);
    for (uint32_t i = 0; stored != nullptr && i < length && i < octets; ++i) {
        map[i] = uint8_t(stored[i]);
    }
    return map;
}

void CPowerSupplyTable::WriteMap(std::vector<uint8_t> map) {
    // Pads with zeros or trims to the same length ReadMap uses.
    map.resize((Rows() + 7) / 8, 0);
    store_.SetText(dbo::dmsPowerFailureStatusMap, map.data(), uint32_t(map.size()), kDbNotify);
}

void CPowerSupplyTable::SetErrorBit(bool on) {
    const uint32_t bits = store_.Get(dbo::shortErrorStatus);
    const uint32_t wanted = on ? bits | kPowerError : bits & ~kPowerError;
    // Writes only on a change, so unchanged calls send no notification.
    if (wanted != bits) {
        store_.Set(dbo::shortErrorStatus, wanted, kDbNotify);
    }
}

// Rebuilt from every row's status, with octet 0 always 0. SetPowerSupplyError instead ORs a bit
// into the stored value.
void CPowerSupplyTable::WriteTypeSummary() {
    uint8_t summary[2] = {0, 0};
    for (uint32_t row = 0; row < Rows(); ++row) {
        if (store_.Get(dbo::dmsPowerStatus, row) != kStatusOk) {
            summary[1] |= TypeBit(store_.Get(dbo::dmsPowerType, row));
        }
    }
    store_.SetText(dbo::nvdotSupplyStatus, summary, 2, kDbNotify);
}

void CPowerSupplyTable::RefreshSummaries() {
    // Rebuilt from statuses. For example, row 9 not ok sets bit 0x02 of octet 1.
    std::vector<uint8_t> map((Rows() + 7) / 8, 0);
    bool failed = false;
    for (uint32_t row = 0; row < Rows(); ++row) {
        if (store_.Get(dbo::dmsPowerStatus, row) != kStatusOk) {
            map[row / 8] |= uint8_t(1u << (row % 8));
            failed = true;
        }
    }
    WriteMap(std::move(map));
    SetErrorBit(failed);
    WriteTypeSummary();
}

bool CPowerSupplyTable::RegisterPowerSupply(uint16_t* handle, const char* description,
                                            const char* mfrStatus, uint8_t type) {
    Lock lock(*this, "RegisterPowerSupply");
    // Fails without the lock, with a null handle, or when the table already holds kMaxRows rows.
    if (!lock.Held() || handle == nullptr || Rows() >= kMaxRows) {
        return false;
    }
    // The next handle from 1, past 0xFFFF back to 1, skipping one still registered.
    do {
        // After 0xFFFF comes 1, so 0 is never issued. If 1 is still registered, 2 is tried, and so
        // on.
        lastHandle_ = lastHandle_ == 0xFFFF ? 1 : uint16_t(lastHandle_ + 1);
    } while (InUse(lastHandle_));
    // The new row is appended at the end, keeping records in row order.
    const uint32_t row = Rows();
    records_.push_back({lastHandle_, uint16_t(row)});
    *handle = lastHandle_;
    store_.Set(dbo::dmsPowerVoltage, 0, kDbNotify, row);
    SetText(dbo::dmsPowerDescription, row, description);
    SetText(dbo::dmsPowerMfrStatus, row, mfrStatus);
    store_.Set(dbo::dmsPowerStatus, kStatusOk, kDbNotify, row);
    store_.Set(dbo::dmsPowerType, type, kDbNotify, row);
    store_.Set(dbo::dmsPowerNumRows, Rows(), kDbNotify);
    RefreshSummaries();
    return true;
}

// Copies all five columns, writing a missing text as empty.
void CPowerSupplyTable::CopyRow(uint32_t from, uint32_t to) {
    uint32_t length = 0;
    const char* text = store_.GetText(dbo::dmsPowerDescription, &length, from);
    store_.SetText(dbo::dmsPowerDescription, text != nullptr ? text : "", text ? length : 0,
                   kDbNotify, to);
    store_.Set(dbo::dmsPowerVoltage, store_.Get(dbo::dmsPowerVoltage, from), kDbNotify, to);
    text = store_.GetText(dbo::dmsPowerMfrStatus, &length, from);
    store_.SetText(dbo::dmsPowerMfrStatus, text != nullptr ? text : "", text ? length : 0,
                   kDbNotify, to);
    store_.Set(dbo::dmsPowerStatus, store_.Get(dbo::dmsPowerStatus, from), kDbNotify, to);
    store_.Set(dbo::dmsPowerType, store_.Get(dbo::dmsPowerType, from), kDbNotify, to);
}

void CPowerSupplyTable::ClearRow(uint32_t row) {
    SetText(dbo::dmsPowerDescription, row, "");
    store_.Set(dbo::dmsPowerVoltage, 0, kDbNotify, row);
    SetText(dbo::dmsPowerMfrStatus, row, "");
    store_.Set(dbo::dmsPowerStatus, kStatusOk, kDbNotify, row);
    store_.Set(dbo::dmsPowerType, 0, kDbNotify, row);
}

void CPowerSupplyTable::UnRegisterPowerSupply(uint16_t handle) {
    Lock lock(*this, "UnRegisterPowerSupply");
    if (!lock.Held()) {
        return;
    }
    size_t at = 0;
    while (at < records_.size() && records_[at].handle != handle) {
        ++at;
    }
    // An unknown handle changes nothing.
    if (at == records_.size()) {
        return;
    }
    const uint32_t freed = records_[at].row;
    // Records are in row order, so rows move down lowest first and none is overwritten before it
    // is copied. For example, with rows 0, 1 and 2, removing row 1 copies row 2 to row 1. Handles
    // keep their values; only the row changes.
    for (Record& r : records_) {
        if (r.row > freed) {
            CopyRow(r.row, r.row - 1u);
            --r.row;
        }
    }
    records_.erase(records_.begin() + std::ptrdiff_t(at));
    // Blanks the row at Rows() after the erase with the same defaults a new row starts from.
    ClearRow(Rows());
    store_.Set(dbo::dmsPowerNumRows, Rows(), kDbNotify);
    RefreshSummaries();
}

void CPowerSupplyTable::SendFailureTrap() {
    // Without a sender, no trap goes out and the latch is still kept.
    if (sendTrap_ == nullptr) {
        return;
    }
    const uint32_t status = store_.Get(dbo::shortErrorStatus);
    trap_varbind extra = {};
    std::memcpy(extra.name, kShortErrorStatusOid, sizeof kShortErrorStatusOid);
    extra.name_length = std::size(kShortErrorStatusOid);
    extra.syntax = kSnmpInteger;
    extra.value_length = 4;
    // Points at the local copy, which lives through the call.
    extra.value = &status;
    sendTrap_(kFailureTrap, &extra, 1);
}

void CPowerSupplyTable::SetPowerSupplyError(uint16_t handle, uint8_t status,
                                            const char* mfrStatus) {
    Lock lock(*this, "SetPowerSupplyError");
    const Record* record = lock.Held() ? Find(handle) : nullptr;
    if (record == nullptr) {
        return;
    }
    const uint32_t row = record->row;
    // Patches this row's bit rather than rebuilding the map from statuses.
    std::vector<uint8_t> map = ReadMap();
    map[row / 8] |= uint8_t(1u << (row % 8));
    WriteMap(std::move(map));
    SetText(dbo::dmsPowerMfrStatus, row, mfrStatus);
    store_.Set(dbo::dmsPowerStatus, status, kDbNotify, row);
    // For example, description "MODULE 2" with status "COMM ERROR 5" sends no trap and leaves the
    // latch as it is.
    const bool moduleCommError = TextStarts(dbo::dmsPowerDescription, row, kModule) &&
                                 mfrStatus != nullptr &&
                                 std::strncmp(mfrStatus, kCommError, std::strlen(kCommError)) == 0;
    // While latched, further failures send no trap until ClearPowerSupplyError resets the latch.
    const bool trap = !moduleCommError && latch_ == 0;
    if (trap) {
        latch_ = 1;
    }
    SetErrorBit(true);
    uint8_t summary[2] = {0, 0};
    store_.ReadText(dbo::nvdotSupplyStatus, summary, 2);
    // Octet 0 is forced to 0, and only this row's type bit is ORed in.
    summary[0] = 0;
    summary[1] |= TypeBit(store_.Get(dbo::dmsPowerType, row));
    store_.SetText(dbo::nvdotSupplyStatus, summary, 2, kDbNotify);
    // After the error bit: the trap carries shortErrorStatus with this failure in it.
    if (trap) {
        SendFailureTrap();
    }
}

void CPowerSupplyTable::ClearPowerSupplyError(uint16_t handle, const char* mfrStatus) {
    Lock lock(*this, "ClearPowerSupplyError");
    const Record* record = lock.Held() ? Find(handle) : nullptr;
    if (record == nullptr) {
        return;
    }
    const uint32_t row = record->row;
    std::vector<uint8_t> map = ReadMap();
    map[row / 8] &= uint8_t(~(1u << (row % 8)));
    WriteMap(map);
    store_.Set(dbo::dmsPowerStatus, kStatusOk, kDbNotify, row);
    SetText(dbo::dmsPowerMfrStatus, row, mfrStatus);
    // Counts the rows still marked in the map just written, against how many of them are module
    // communication errors by their stored texts.
    uint32_t marked = 0;
    uint32_t moduleCommErrors = 0;
    for (uint32_t r = 0; r < Rows(); ++r) {
        if ((map[r / 8] & (1u << (r % 8))) != 0) {
            ++marked;
            moduleCommErrors += TextStarts(dbo::dmsPowerDescription, r, kModule) &&
                                        TextStarts(dbo::dmsPowerMfrStatus, r, kCommError)
                                    ? 1
                                    : 0;
        }
    }
    // Also true when none are marked, so the next failure of another kind traps again.
    if (marked == moduleCommErrors) {
        latch_ = 0;
    }
    // Module communication errors still marked keep the power bit set.
    if (marked == 0) {
        SetErrorBit(false);
    }
    WriteTypeSummary();
}

void CPowerSupplyTable::SetPowerSupplyVoltage(uint16_t handle, uint16_t voltage) {
    Lock lock(*this, "SetPowerSupplyVoltage");
    const Record* record = lock.Held() ? Find(handle) : nullptr;
    if (record != nullptr) {
        // Only the voltage changes; the map and summaries are untouched.
        store_.Set(dbo::dmsPowerVoltage, voltage, kDbNotify, record->row);
    }
}
