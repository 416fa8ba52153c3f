/*
 * Keeps the controller's global and local time in seconds. Poll takes a pending central set from
 * the database event flags, reads the board clock into the global time, and stores the local time
 * as the standard zone plus a daylight shift when the computed windows put the present time in
 * daylight time. Evaluate runs on each poll; Reevaluate makes the windows again and applies
 * pending zone, differential and adjust requests when the evaluation period has passed, a request
 * has aged or a rule has changed. The first poll turns the saved power-off time into the seconds
 * the board was off, and the getters answer only after that poll.
 */
#include "peripherals/clock.h"

#include <cstring>
#include <new>

#include "peripherals/peripheral_catalog.h"
#include "platform/monitor/mon.h"
#include "platform/sim/hw.h"
#include "runtime/debug_print.h"

namespace {

constexpr const char* kName = "CLOCK01";
constexpr int kYear1970 = 70;  // tm_year
// The rule rows that RuleFingerprint hashes, so a change in any of them forces a reevaluation.
constexpr const DbObject* kRuleColumns[] = {&dbo::dstBeginMonth,
                                            &dbo::dstBeginOccurrences,
                                            &dbo::dstBeginDayOfWeek,
                                            &dbo::dstBeginDayOfMonth,
                                            &dbo::dstBeginSecondsToTransition,
                                            &dbo::dstEndMonth,
                                            &dbo::dstEndOccurrences,
                                            &dbo::dstEndDayOfWeek,
                                            &dbo::dstEndDayOfMonth,
                                            &dbo::dstEndSecondsToTransition};

}  // namespace

CClock::CClock(uint16_t id, CDataBase& store, TX_EVENT_FLAGS_GROUP* databaseEvents)
    : CPeripheral(peripheral_class::kClock, id),
      store_(store),
      databaseEvents_(databaseEvents),
      windows_(store) {
    // The peripheral's name comes from the catalog by id, not from kName.
    name = PeripheralCatalog::NameOf(id);
}

const char* CClock::NameOf() {
    return kName;
}

// Null or any other text gives id 0.
uint16_t CClock::IdOf(const char* text) {
    return text != nullptr && std::strcmp(text, kName) == 0 ? kId : 0;
}

CPeripheral* CClock::Create(const pl_list_entry& entry, CDataBase& store,
                            TX_EVENT_FLAGS_GROUP* databaseEvents) {
    // Only the clock's own id builds a clock; any other entry gives null.
    if (entry.id != kId) {
        return nullptr;
    }
    auto* clock = new (std::nothrow) CClock(entry.id, store, databaseEvents);
    if (clock == nullptr) {
        return nullptr;
    }
    clock->pollDivider = 1;
    clock->pollCounter = 0;
    clock->listSlot = entry.slot;
    // Init always returns true, so in practice the clock is always enabled.
    if (!clock->Init()) {
        delete clock;
        return nullptr;
    }
    clock->SetEnabled(1);
    return clock;
}

bool CClock::Init() {
    // Clears bit 0 of the control register and keeps the other bits.
    hw::Write8(kControlRegister, uint8_t(hw::Read8(kControlRegister) & ~1u));
    local_ = store_.Get(dbo::controllerLocalTime);
    const uint32_t code = store_.Get(dbo::globalDaylightSaving);
    // A daylight-saving code of 0 or above the highest code is replaced with the USA rule, and the
    // database is notified.
    if (code < 1 || code > dst::kMaxCode) {
        store_.Set(dbo::globalDaylightSaving, dst::kCodeUsa, kDbNotify);
    }
    // The register time saved before power-off is kept until the first poll turns it into a
    // duration.
    powerOff_ = store_.GetRegisterTime(dbo::globalTime);
    global_ = powerOff_;  // until the board clock is read
    state = kReading;
    return true;
}

// Takes the central-set event and clears it, so each set is applied once.
bool CClock::TakeCentralSet() {
    ULONG actual = 0;
    return databaseEvents_ != nullptr &&
           tx_event_flags_get(databaseEvents_, kCentralSetEvent, TX_OR_CLEAR, &actual,
                              TX_NO_WAIT) == TX_SUCCESS;
}

// Only peeks: TX_OR without clear leaves the event for the next TakeCentralSet.
bool CClock::CentralSetPending() const {
    ULONG actual = 0;
    return databaseEvents_ != nullptr &&
           tx_event_flags_get(databaseEvents_, kCentralSetEvent, TX_OR, &actual, TX_NO_WAIT) ==
               TX_SUCCESS;
}

// A board clock outside the 32-bit seconds counts as the nearest end of them; one that cannot
// be read leaves the global time as it was.
void CClock::ReadBoardClock() {
    std::tm now{};
    if (mon_get_time(&now) != 0) {
        return;
    }
    const std::tm copy = now;
    uint32_t seconds = 0;
    // A copy is passed, so the converter cannot change `now`, which the fallback still reads.
    if (DateTimeToSeconds(&copy, &seconds)) {
        global_ = seconds;
    } else {
        // A year before 1970 gives 0 and a year past the range gives UINT32_MAX.
        global_ = now.tm_year < kYear1970 ? 0 : UINT32_MAX;
    }
}

void CClock::Poll() {
    // Nothing runs until Init has moved the state to reading.
    if (state < kReading) {
        return;
    }
    // The board clock is set from the database time, and the rules are reevaluated on this same
    // poll.
    if (TakeCentralSet()) {
        DebugPrintLevel1("Reload GlobalTime due to central set\n");
        std::tm set{};
        SecondsToDateTime(store_.GetRegisterTime(dbo::globalTime), &set);
        evaluateNow_ = 1;
        mon_set_time(&set);
    }
    ReadBoardClock();
    // Runs on the first poll only: with 1000 saved before power-off and a board clock at 1600,
    // powerOff_ becomes 600 seconds.
    if (valid_ == 0) {
        powerOff_ = global_ - powerOff_;
        valid_ = 1;
    }
    Evaluate();
    // A central set that came in meanwhile stays in the registers for the next poll to take.
    if (!CentralSetPending()) {
        store_.SetRegisterTime(dbo::globalTime, global_, 0);
    }
    // The local time is stored and notified on every poll, even while a central set is waiting.
    store_.Set(dbo::controllerLocalTime, local_, kDbNotify);
    state = kValid;
}

int32_t CClock::Zone() const {
    return int32_t(store_.Get(dbo::controllerStandardTimeZone));
}

// A negative zone keeps its bit pattern in the unsigned column, so Zone reads it back as the same
// value.
void CClock::SetZone(int64_t zone) {
    store_.Set(dbo::controllerStandardTimeZone, uint32_t(zone), 0);
}

// FNV-1a over the four bytes of each value, low byte first, starting from the standard offset
// basis.
uint32_t CClock::RuleFingerprint() const {
    uint32_t hash = 2166136261u;  // FNV-1a over the values
    auto add = [&hash](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((value >> shift) & 0xFF)) * 16777619u;
        }
    };
    add(store_.Get(dbo::globalDaylightSaving));
    add(store_.Get(dbo::maxDaylightSavingEvents));
    // Every row of every rule column, in a fixed order, so the same rules always give the same
    // hash.
    for (const DbObject* column : kRuleColumns) {
        for (uint32_t row = 0; row < column->rows; ++row) {
            add(store_.Get(*column, row));
        }
    }
    return hash;
}

void CClock::Evaluate() {
    const uint32_t code = store_.Get(dbo::globalDaylightSaving);
    // Code 0 or an unknown code leaves the local time and the daylight status as they were.
    if (code == 0 || code > dst::kMaxCode) {
        DebugPrint("Clock DST Error\n");
        return;
    }
    // With daylight saving off, a pending differential is applied and both pending counters are
    // cleared at once, with no windows involved.
    if (code == dst::kCodeOff) {
        if (differentialSet_ != 0) {
            SetZone(int32_t(store_.Get(dbo::globalLocalTimeDifferential)));
        }
        differentialSet_ = 0;
        zoneChanged_ = 0;
        // Unsigned addition wraps, so a zone of -3600 on global 100000 gives 96400.
        local_ = global_ + uint32_t(Zone());
        store_.Set(dbo::daylightTimeStatus, kStandardTime, 0);
        return;
    }
    // Once set elsewhere, each counter goes up by one per poll and forces a reevaluation when it
    // reaches 3.
    if (differentialSet_ != 0) {
        ++differentialSet_;
    }
    if (zoneChanged_ != 0) {
        ++zoneChanged_;
    }
    local_ = global_ + uint32_t(Zone());
    // A rule changed since the windows were made (the code, dstTable) makes them again at once.
    if (evaluateNow_ != 0 || int64_t(global_) >= nextEvaluation_ || differentialSet_ >= 3 ||
        zoneChanged_ >= 3 || RuleFingerprint() != evaluatedRule_) {
        Reevaluate();
    }
    // Checked after any reevaluation, so windows made on this poll already count.
    const bool daylight = windows_.InEffect(global_);
    if (daylight) {
        local_ += dst::kShift;
    }
    store_.Set(dbo::daylightTimeStatus, daylight ? kDaylightTime : kStandardTime, 0);
}

void CClock::Reevaluate() {
    // Read as signed, so a negative differential stays negative.
    const int64_t differential = int32_t(store_.Get(dbo::globalLocalTimeDifferential));
    if (differentialSet_ != 0) {
        SetZone(differential);
    }
    windows_.Compute(global_);
    // A DST adjust request moves the global time back by one shift only when it falls inside the
    // daylight window, and the request is cleared either way.
    if (adjustRequest_ != 0) {
        if (windows_.InEffect(global_)) {
            global_ -= dst::kShift;
            store_.SetRegisterTime(dbo::globalTime, global_, kDbNotify);
            local_ -= dst::kShift;
        }
        adjustRequest_ = 0;
    }
    if (differentialSet_ != 0) {
        // Inside daylight time the standard zone is one shift below the differential, and the
        // windows are made again with it.
        if (windows_.InEffect(global_)) {
            SetZone(differential - dst::kShift);
            windows_.Compute(global_);
        } else {
            SetZone(differential);
        }
        const int64_t g = global_;
        // True when the global time is less than one shift past the start or the end of the
        // window.
        const bool justAfterSwitch =
            (g >= windows_.Start() && g - windows_.Start() < dst::kShift) ||
            (g >= windows_.End() && g - windows_.End() < dst::kShift);
        if (justAfterSwitch) {
            DebugPrintLevel1("assume time is in DST prior to switch\n");
            SetZone(differential - dst::kShift);
            windows_.Compute(global_);
        }
        DebugPrintLevel1("Adjust local time\n");
        local_ = global_ + uint32_t(Zone());
        differentialSet_ = 0;
    }
    if (zoneChanged_ != 0) {
        DebugPrintLevel1("Time Zone Changed\n");
        local_ = global_ + uint32_t(Zone());
        zoneChanged_ = 0;
    }
    // The next scheduled evaluation is one period ahead of this global time.
    nextEvaluation_ = int64_t(global_) + kEvaluationPeriod;
    evaluateNow_ = 0;
    // Taken after every change above, so a rule change only forces the next reevaluation once.
    evaluatedRule_ = RuleFingerprint();
}

bool CClock::GetLocalTime(uint32_t* seconds) const {
    // False until the first poll has read the board clock.
    if (valid_ == 0 || seconds == nullptr) {
        return false;
    }
    *seconds = local_;
    return true;
}

bool CClock::GetLocalDateTime(std::tm* out) const {
    if (valid_ == 0 || out == nullptr) {
        return false;
    }
    SecondsToDateTime(local_, out);
    return true;
}

bool CClock::GetPowerOffTime(uint32_t* seconds) const {
    if (valid_ == 0 || seconds == nullptr) {
        return false;
    }
    *seconds = powerOff_;
    return true;
}

// The request is kept until the next reevaluation, and the call always returns true.
bool CClock::RequestDstAdjust() {
    adjustRequest_ = 1;
    return true;
}
