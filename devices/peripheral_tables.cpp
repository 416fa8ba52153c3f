/*
 * Keeps the peripheral tables of the data store: aux io ports, fan failure bits, climate control
 * rows, light sensor rows and temperature sensor rows. Which rows are held is tracked in 64-bit
 * masks kept here, while counts, descriptions, statuses and octet bitmaps live in the store.
 * Climate, light and temperature registrations take the lowest free row, raise the count column
 * and clear the row's map bit; releases undo that. Error setters raise a bit of shortErrorStatus,
 * and clearers drop it only when the matching map has no set bit left. Every store write first
 * passes Live.
 */
#include "devices/peripheral_tables.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "runtime/debug_print.h"

namespace {

using namespace sensor_objects;

constexpr uint32_t kMapOctets = 8;  // 64 bits, the largest map
constexpr const char* kUnused = "UNUSED";
constexpr uint8_t kNoTest = 2;
constexpr uint8_t kFreeClimateKind = 1;
// Only used climate rows whose type is 5, 6 or 7 enter the one-octet summary, at most eight of
// them, one bit each.
constexpr uint8_t kSummaryKindLow = 5;
constexpr uint8_t kSummaryKindHigh = 7;
constexpr uint32_t kSummaryRows = 8;
// A released temperature row gets the widest limits an octet can hold, 127 high and -128 low.
constexpr int kHighLimitFree = 127;
constexpr int kLowLimitFree = -128;

// Temperatures and limits are stored as one octet in two's complement: a stored 246 reads back as
// -10.
int Signed(uint32_t octet) {
    return static_cast<int8_t>(octet);
}

// Keeps only the low eight bits: -10 is stored as 246 and 300 as 44.
uint32_t Octet(int value) {
    return static_cast<uint8_t>(value);
}

}  // namespace

CPeripheralTables::CPeripheralTables(CDataBase& store, int (*sendTrap)(uint32_t specific))
    : store_(store), sendTrap_(sendTrap) {}

// The first call records the id of the kernel current then (0 if none) and passes; later calls
// pass only while a kernel with that id is current. A first call with no kernel leaves the id at
// 0, so the next call records again.
bool CPeripheralTables::Live() const {
    const kernel::Kernel* now = kernel::Kernel::Current();
    if (kernelId_ == 0) {
        kernelId_ = now != nullptr ? now->id() : 0;
        return true;
    }
    return now != nullptr && now->id() == kernelId_;
}

// Scans the low rows bits of used for the first clear one: used 0b1011 gives row 2; all set gives
// kNone. rows must be 64 or fewer.
uint32_t CPeripheralTables::LowestFree(uint64_t used, uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) {
        if ((used & (uint64_t(1) << r)) == 0) {
            return r;
        }
    }
    return kNone;
}

void CPeripheralTables::SetText(const DbObject& column, uint32_t row, const char* text) {
    if (!Live()) {
        return;
    }
    const char* t = text != nullptr ? text : "";
    store_.SetText(column, t, uint32_t(std::strlen(t)), kDbNotify, row);
}

void CPeripheralTables::SetInt(const DbObject& column, uint32_t row, uint32_t value) {
    if (!Live()) {
        return;
    }
    store_.Set(column, value, kDbNotify, row);
}

void CPeripheralTables::SetErrorBit(uint32_t bit, bool on) {
    if (!Live()) {
        return;
    }
    // Read-modify-write of the status word; nothing is written, and no notification raised, when
    // the bit already has the wanted state.
    const uint32_t status = store_.Get(dbo::shortErrorStatus);
    const uint32_t next = on ? status | bit : status & ~bit;
    if (next != status) {
        store_.Set(dbo::shortErrorStatus, next, kDbNotify);
    }
}

void CPeripheralTables::SetMapBit(const DbObject& map, uint32_t bit, bool on, uint32_t count) {
    if (bit >= kMapOctets * 8 || !Live()) {
        return;
    }
    // The map is read whole, one bit changed, then written back; octets the store does not return
    // stay zero.
    uint8_t octets[kMapOctets] = {};
    store_.ReadText(map, octets, sizeof octets);
    const uint8_t mask = uint8_t(1u << (bit % 8));
    octets[bit / 8] = on ? uint8_t(octets[bit / 8] | mask) : uint8_t(octets[bit / 8] & ~mask);
    // The octets the count asks for, and any further one that still holds a set bit.
    uint32_t length = (count + 7) / 8;
    // Example: count 10 asks for 2 octets; if bit 30 is set, octet 3 is non-zero, the scan from
    // octet 7 down stops there and 4 octets are written. A clear bit beyond the count never
    // lengthens the map.
    for (uint32_t i = kMapOctets; i > length; --i) {
        if (octets[i - 1] != 0) {
            length = i;
            break;
        }
    }
    if (length > kMapOctets) {
        length = kMapOctets;
    }
    store_.SetText(map, octets, length, kDbNotify);
}

bool CPeripheralTables::MapEmpty(const DbObject& map) const {
    // Answers not empty when Live fails, so callers that clear an error bit on an empty map leave
    // it alone.
    if (!Live()) {
        return false;
    }
    uint8_t octets[kMapOctets] = {};
    const uint32_t length = store_.ReadText(map, octets, sizeof octets);
    for (uint32_t i = 0; i < length && i < kMapOctets; ++i) {
        if (octets[i] != 0) {
            return false;
        }
    }
    return true;
}

// Aux io table

bool CPeripheralTables::RegisterAuxIoPort(uint32_t* row, uint8_t portType, uint8_t direction,
                                          uint8_t resolution, const char* format, ...) {
    if (row == nullptr) {
        return false;
    }
    // The formatted description is cut to kDescriptionChars characters; a null format leaves it
    // empty.
    char description[kDescriptionChars + 1] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(description, sizeof description, format, args);
        va_end(args);
    }
    // Any call with a recorded row or kNone ends the start-up phase for good; after that, a
    // kNewRow call is refused below.
    if (*row != kNewRow) {
        auxPhase_ = 1;
    }
    uint32_t r = *row;
    bool keepDescription = false;
    // Start-up phase: rows are handed out in call order whatever *row held, digital ports from
    // nextDigital_ below kDigitalRows and analog ports from nextAnalog_ below kAuxRows; type 1 and
    // unknown types are refused.
    if (auxPhase_ == 0) {
        if (portType == 1) {
            DebugPrint("Attempted to register other port type\n");
            return false;
        }
        if (portType != kDigitalPort && portType != kAnalogPort) {
            DebugPrint("Invalid port type registration attempt\n");
            return false;
        }
        uint32_t& next = portType == kDigitalPort ? nextDigital_ : nextAnalog_;
        const uint32_t end = portType == kDigitalPort ? kDigitalRows : kAuxRows;
        if (next >= end) {
            return false;  // every row of the type taken at start-up
        }
        r = next++;
    } else if (r == kNewRow) {
        DebugPrint("ERROR: Hardcoded peripheral tried to register after db peripherals\n");
        return false;
    } else if (r == kNone) {
        // kNone: the first row already typed for this port type whose description is UNUSED, so a
        // released row returns to a port of its own type.
        for (uint32_t candidate = 0; candidate < kAuxRows && r == kNone; ++candidate) {
            if (store_.Get(dbo::auxIOPortTypeCode, candidate) == portType &&
                AuxRowUnused(candidate)) {
                r = candidate;
            }
        }
        if (r == kNone) {
            return false;
        }
    } else {
        if (r >= kAuxRows) {
            return false;  // a recorded row from outside the table
        }
        // A recorded row that is still in use keeps its description; one marked UNUSED takes the
        // new one.
        keepDescription = !AuxRowUnused(r);
    }
    if (!keepDescription) {
        SetText(dbo::auxIOPortDescription, r, description);
    }
    // Every path that reaches here resets value and last commanded state to 0 and stores the given
    // resolution and direction.
    SetInt(dbo::auxIOPortResolution, r, resolution);
    SetInt(dbo::auxIOPortValue, r, 0);
    SetInt(dbo::auxIOPortDirection, r, direction);
    SetInt(dbo::auxIOPortLastCommandedState, r, 0);
    *row = r;
    return true;
}

bool CPeripheralTables::AuxRowUnused(uint32_t row) const {
    if (!Live()) {
        return false;
    }
    // A match needs the store to return exactly the six characters of UNUSED.
    char text[sizeof "UNUSED"] = {};
    const uint32_t length = store_.ReadText(dbo::auxIOPortDescription, text, sizeof text, row);
    return length == std::strlen(kUnused) && std::memcmp(text, kUnused, length) == 0;
}

void CPeripheralTables::UnregisterAuxIoPort(uint32_t row) {
    if (row >= kAuxRows) {
        return;
    }
    // The port type is left as it was, so a later kNone registration of that type can find this
    // row again.
    SetText(dbo::auxIOPortDescription, row, kUnused);
    SetInt(dbo::auxIOPortResolution, row, 0);
    SetInt(dbo::auxIOPortDirection, row, 0);
    SetInt(dbo::auxIOPortValue, row, 0);
    SetInt(dbo::auxIOPortLastCommandedState, row, 0);
}

bool CPeripheralTables::SetAuxIoValue(uint32_t row, uint32_t value) {
    if (row >= kAuxRows) {
        return false;
    }
    SetInt(dbo::auxIOPortValue, row, value);
    const uint32_t direction = store_.Get(dbo::auxIOPortDirection, row);
    // For directions 1 and 3 the value is also stored as the last commanded state.
    if (direction == 1 || direction == 3) {
        SetInt(dbo::auxIOPortLastCommandedState, row, value);
    }
    return true;
}

// Fan failure map

bool CPeripheralTables::AllocFanBit(uint32_t* bit) {
    // *bit must be kNone; bits are handed out in order, each new one equal to the count of bits
    // given before it, at most kFanBits.
    if (bit == nullptr || *bit != kNone || fanCount_ >= kFanBits) {
        return false;
    }
    *bit = fanCount_++;
    // The new count sizes the fan failure map so it covers the new bit, written clear.
    SetMapBit(dbo::fanFailures, *bit, false, fanCount_);
    return true;
}

void CPeripheralTables::ReleaseFanBit(uint32_t* bit) {
    if (bit == nullptr || *bit == kNone) {
        return;
    }
    // The count drops by one whichever bit is released, and the next AllocFanBit hands out the
    // lowered count as its bit.
    if (fanCount_ > 0) {
        --fanCount_;
    }
    SetMapBit(dbo::fanFailures, *bit, false, fanCount_);
    *bit = kNone;
}

void CPeripheralTables::SetFanError(uint32_t fanBit, uint32_t climateRow, const char* text) {
    // The trap goes once the failure is recorded, on the first climate error.
    const bool trap = fanBit != kNone && sendTrap_ != nullptr &&
                      (store_.Get(dbo::shortErrorStatus) & kClimateError) == 0;
    // The climate bit was tested above, before SetErrorBit raises it here, which limits the trap
    // to the first climate error.
    if (fanBit != kNone) {
        SetMapBit(dbo::fanFailures, fanBit, true, fanCount_);
        SetErrorBit(kClimateError, true);
    }
    SetClimateRowError(climateRow, text);
    if (trap) {
        sendTrap_(kFanFailureTrap);
    }
}

void CPeripheralTables::ClearFanError(uint32_t fanBit, uint32_t climateRow, const char* text) {
    if (fanBit != kNone) {
        // The fan bit is cleared first, so the map tests in ClearClimateRowError below see it
        // gone.
        SetMapBit(dbo::fanFailures, fanBit, false, fanCount_);
        if (MapEmpty(dbo::dmsClimateCtrlStatusMap)) {
            SetErrorBit(kClimateError, false);
        }
    }
    ClearClimateRowError(climateRow, text);
}

// Climate control table

void CPeripheralTables::RebuildClimateSummary() {
    if (!Live()) {
        return;
    }
    // Bit n of the summary octet is the n-th used row of kind 5 to 7, counted from row 0, set when
    // that row is in error: used rows 2 (kind 5, ok) and 4 (kind 6, error) give 0b10.
    uint8_t summary = 0;
    uint32_t counted = 0;
    for (uint32_t r = 0; r < kClimateRows && counted < kSummaryRows; ++r) {
        const uint32_t kind = store_.Get(dbo::dmsClimateCtrlType, r);
        if ((climateUsed_ & (uint64_t(1) << r)) == 0 || kind < kSummaryKindLow ||
            kind > kSummaryKindHigh) {
            continue;
        }
        if (store_.Get(dbo::dmsClimateCtrlErrorStatus, r) == kError) {
            summary = uint8_t(summary | 1u << counted);
        }
        ++counted;
    }
    store_.SetText(kClimateSummary, &summary, 1, kDbNotify);
}

bool CPeripheralTables::RegisterClimateRow(uint32_t* row, const char* mfrStatus, uint8_t kind,
                                           const char* description) {
    if (row == nullptr || *row != kNone) {
        return false;
    }
    const uint32_t r = LowestFree(climateUsed_, kClimateRows);
    if (r == kNone) {
        return false;
    }
    climateUsed_ |= uint64_t(1) << r;
    // The count column is raised before the map bit is written, so the map length covers the new
    // row.
    const uint32_t count = Count(dbo::dmsClimateCtrlNumRows) + 1;
    SetInt(dbo::dmsClimateCtrlNumRows, 0, count);
    SetMapBit(dbo::dmsClimateCtrlStatusMap, r, false, count);
    SetInt(dbo::dmsClimateCtrlOnStatus, r, 0);
    SetText(dbo::dmsClimateCtrlDescription, r, description);
    SetText(dbo::dmsClimateCtrlMfrStatus, r, mfrStatus);
    SetInt(dbo::dmsClimateCtrlType, r, kind);
    *row = r;
    RebuildClimateSummary();
    return true;
}

void CPeripheralTables::UnregisterClimateRow(uint32_t* row) {
    if (row == nullptr || *row >= kClimateRows) {
        return;
    }
    const uint32_t r = *row;
    // The count drops only when the row was really held, so a second release of the same row
    // leaves it.
    const bool held = (climateUsed_ & (uint64_t(1) << r)) != 0;
    climateUsed_ &= ~(uint64_t(1) << r);
    SetText(dbo::dmsClimateCtrlDescription, r, "");
    // A released row is typed 1 and so never counts in the summary; its on status, test activation
    // and abort reason are reset too.
    SetInt(dbo::dmsClimateCtrlType, r, kFreeClimateKind);
    uint32_t count = Count(dbo::dmsClimateCtrlNumRows);
    if (held && count > 0) {
        --count;
        SetInt(dbo::dmsClimateCtrlNumRows, 0, count);
    }
    SetText(dbo::dmsClimateCtrlMfrStatus, r, "");
    SetInt(dbo::dmsClimateCtrlErrorStatus, r, kOk);
    SetInt(dbo::dmsClimateCtrlOnStatus, r, 0);
    SetInt(dbo::dmsClimateCtrlTestActivation, r, kNoTest);
    SetText(dbo::dmsClimateCtrlAbortReason, r, "");
    SetMapBit(dbo::dmsClimateCtrlStatusMap, r, false, count);
    // Releasing the last row in error clears the climate error bit.
    if (MapEmpty(dbo::dmsClimateCtrlStatusMap)) {
        SetErrorBit(kClimateError, false);
    }
    RebuildClimateSummary();
    *row = kNone;
}

void CPeripheralTables::SetClimateRowError(uint32_t row, const char* mfrStatus) {
    if (row >= kClimateRows) {
        return;
    }
    SetMapBit(dbo::dmsClimateCtrlStatusMap, row, true, Count(dbo::dmsClimateCtrlNumRows));
    SetText(dbo::dmsClimateCtrlMfrStatus, row, mfrStatus);
    SetInt(dbo::dmsClimateCtrlErrorStatus, row, kError);
    SetErrorBit(kClimateError, true);
    RebuildClimateSummary();
}

void CPeripheralTables::ClearClimateRowError(uint32_t row, const char* mfrStatus) {
    if (row >= kClimateRows) {
        return;
    }
    SetMapBit(dbo::dmsClimateCtrlStatusMap, row, false, Count(dbo::dmsClimateCtrlNumRows));
    SetText(dbo::dmsClimateCtrlMfrStatus, row, mfrStatus);
    SetInt(dbo::dmsClimateCtrlErrorStatus, row, kOk);
    // The climate error bit stays set while any fan failure bit or any other row's error bit
    // remains.
    if (MapEmpty(dbo::dmsClimateCtrlStatusMap) && MapEmpty(dbo::fanFailures)) {
        SetErrorBit(kClimateError, false);
    }
    RebuildClimateSummary();
}

bool CPeripheralTables::SetClimateColumn(const DbObject& column, uint32_t row, uint32_t value) {
    if (row >= kClimateRows) {
        return false;
    }
    SetInt(column, row, value);
    return true;
}

uint32_t CPeripheralTables::ClimateColumn(const DbObject& column, uint32_t row) const {
    return row < kClimateRows ? store_.Get(column, row) : kNone;
}

bool CPeripheralTables::SetClimateText(const DbObject& column, uint32_t row, const char* text) {
    if (row >= kClimateRows) {
        return false;
    }
    SetText(column, row, text);
    return true;
}

// Light sensor table

bool CPeripheralTables::RegisterLightSensor(uint32_t* row, const char* description) {
    // *row must be kNone; the row is the lowest free of kLightRows, and the sensor count column
    // grows by one.
    if (row == nullptr || *row != kNone) {
        return false;
    }
    const uint32_t r = LowestFree(lightUsed_, kLightRows);
    if (r == kNone) {
        return false;
    }
    lightUsed_ |= uint64_t(1) << r;
    const uint32_t count = Count(kLightSensorCount) + 1;
    SetInt(kLightSensorCount, 0, count);
    SetMapBit(kLightSensorMap, r, false, count);
    SetText(dbo::lightSensorDescription, r, description);
    SetInt(dbo::lightSensorLevel, r, 0);
    SetInt(dbo::lightSensorStatus, r, kOk);
    *row = r;
    return true;
}

void CPeripheralTables::UnregisterLightSensor(uint32_t* row) {
    if (row == nullptr || *row >= kLightRows) {
        return;
    }
    const uint32_t r = *row;
    const bool held = (lightUsed_ & (uint64_t(1) << r)) != 0;
    lightUsed_ &= ~(uint64_t(1) << r);
    uint32_t count = Count(kLightSensorCount);
    if (held && count > 0) {
        --count;
        SetInt(kLightSensorCount, 0, count);
    }
    SetText(dbo::lightSensorDescription, r, "");
    SetInt(dbo::lightSensorLevel, r, 0);
    SetInt(dbo::lightSensorStatus, r, kFree);
    SetMapBit(kLightSensorMap, r, false, count);
    // The light sensor error bit clears once no other row is in error.
    if (MapEmpty(kLightSensorMap)) {
        SetErrorBit(kLightSensorError, false);
    }
    *row = kNone;
}

void CPeripheralTables::SetLightSensorError(uint32_t row) {
    if (row >= kLightRows) {
        return;
    }
    SetMapBit(kLightSensorMap, row, true, Count(kLightSensorCount));
    // The level is zeroed with the error, so a failed sensor reads 0 until a new level is written.
    SetInt(dbo::lightSensorLevel, row, 0);
    SetInt(dbo::lightSensorStatus, row, kError);
    SetErrorBit(kLightSensorError, true);
}

void CPeripheralTables::ClearLightSensorError(uint32_t row) {
    if (row >= kLightRows) {
        return;
    }
    SetMapBit(kLightSensorMap, row, false, Count(kLightSensorCount));
    SetInt(dbo::lightSensorStatus, row, kOk);
    if (MapEmpty(kLightSensorMap)) {
        SetErrorBit(kLightSensorError, false);
    }
}

void CPeripheralTables::SetLightSensorLevel(uint32_t row, uint16_t level) {
    if (row < kLightRows) {
        SetInt(dbo::lightSensorLevel, row, level);
    }
}

uint32_t CPeripheralTables::LightSensorStatus(uint32_t row) const {
    return row < kLightRows ? store_.Get(dbo::lightSensorStatus, row) : kNone;
}

// Temperature sensor table

bool CPeripheralTables::TakeTemperatureRow(uint32_t* row, const char* description) {
    if (row == nullptr || *row != kNone) {
        return false;
    }
    // Takes the lowest free row and clears its bit in all three maps, sensor, warning and
    // critical, sized by the new count.
    const uint32_t r = LowestFree(temperatureUsed_, kTemperatureRows);
    if (r == kNone) {
        return false;
    }
    temperatureUsed_ |= uint64_t(1) << r;
    const uint32_t count = Count(kTemperatureSensorCount) + 1;
    SetInt(kTemperatureSensorCount, 0, count);
    SetMapBit(kTemperatureSensorMap, r, false, count);
    SetMapBit(kTemperatureWarningMap, r, false, count);
    SetMapBit(kCriticalTemperatureMap, r, false, count);
    SetText(dbo::temperatureSensorDescription, r, description);
    SetInt(dbo::temperatureSensorValue, r, 0);
    SetInt(dbo::temperatureSensorStatus, r, kOk);
    *row = r;
    return true;
}

void CPeripheralTables::ReleaseTemperatureRow(uint32_t* row) {
    if (row == nullptr || *row >= kTemperatureRows) {
        return;
    }
    const uint32_t r = *row;
    const bool held = (temperatureUsed_ & (uint64_t(1) << r)) != 0;
    temperatureUsed_ &= ~(uint64_t(1) << r);
    SetText(dbo::temperatureSensorDescription, r, "");
    SetInt(dbo::temperatureSensorValue, r, 0);
    SetInt(dbo::temperatureSensorStatus, r, kFree);
    SetInt(dbo::temperatureSensorHighWarning, r, Octet(kHighLimitFree));
    SetInt(dbo::temperatureSensorHighCritical, r, Octet(kHighLimitFree));
    SetInt(dbo::temperatureSensorLowWarning, r, Octet(kLowLimitFree));
    SetInt(dbo::temperatureSensorLowCritical, r, Octet(kLowLimitFree));
    uint32_t count = Count(kTemperatureSensorCount);
    if (held && count > 0) {
        --count;
        SetInt(kTemperatureSensorCount, 0, count);
    }
    // The row has already left the used mask, so the recomputed highest and lowest critical limits
    // ignore it.
    RecomputeTemperatureSummary();
    SetMapBit(kTemperatureSensorMap, r, false, count);
    SetMapBit(kTemperatureWarningMap, r, false, count);
    SetMapBit(kCriticalTemperatureMap, r, false, count);
    if (MapEmpty(kTemperatureWarningMap)) {
        SetErrorBit(kTemperatureWarning, false);
    }
    if (MapEmpty(kCriticalTemperatureMap)) {
        SetErrorBit(kCriticalTemperature, false);
    }
    *row = kNone;
}

void CPeripheralTables::RecomputeTemperatureSummary() {
    bool any = false;
    int highest = 0;
    int lowest = 0;
    for (uint32_t r = 0; r < kTemperatureRows; ++r) {
        if ((temperatureUsed_ & (uint64_t(1) << r)) == 0) {
            continue;
        }
        const int high = TemperatureLimit(dbo::temperatureSensorHighCritical, r);
        const int low = TemperatureLimit(dbo::temperatureSensorLowCritical, r);
        // Rows with critical limits 60/-20 and 70/-10 give highest 70 and lowest -20; the first
        // used row seeds both, and with no used row both stay 0.
        highest = !any || high > highest ? high : highest;
        lowest = !any || low < lowest ? low : lowest;
        any = true;
    }
    SetInt(kHighestCriticalTemperature, 0, Octet(highest));
    SetInt(kLowestCriticalTemperature, 0, Octet(lowest));
}

void CPeripheralTables::SetTemperatureLimits(uint32_t row, int highWarning, int lowWarning,
                                             int highCritical, int lowCritical) {
    if (row >= kTemperatureRows) {
        return;
    }
    SetInt(dbo::temperatureSensorHighWarning, row, Octet(highWarning));
    SetInt(dbo::temperatureSensorLowWarning, row, Octet(lowWarning));
    SetInt(dbo::temperatureSensorHighCritical, row, Octet(highCritical));
    SetInt(dbo::temperatureSensorLowCritical, row, Octet(lowCritical));
    // The summary only widens here; lowering a row's high critical limit leaves the old highest
    // until RecomputeTemperatureSummary runs at a release.
    if (highCritical > Signed(store_.Get(kHighestCriticalTemperature))) {
        SetInt(kHighestCriticalTemperature, 0, Octet(highCritical));
    }
    if (lowCritical < Signed(store_.Get(kLowestCriticalTemperature))) {
        SetInt(kLowestCriticalTemperature, 0, Octet(lowCritical));
    }
}

int CPeripheralTables::TemperatureLimit(const DbObject& column, uint32_t row) const {
    return Signed(store_.Get(column, row));
}

void CPeripheralTables::SetTemperatureValue(uint32_t row, int value) {
    if (row < kTemperatureRows) {
        // Stored as one octet: -5 becomes 251.
        SetInt(dbo::temperatureSensorValue, row, Octet(value));
    }
}

uint32_t CPeripheralTables::TemperatureSensorStatus(uint32_t row) const {
    return row < kTemperatureRows ? store_.Get(dbo::temperatureSensorStatus, row) : kNone;
}

// Sets only the sensor map and the row; no bit of shortErrorStatus changes.
void CPeripheralTables::SetTemperatureSensorError(uint32_t row) {
    if (row >= kTemperatureRows) {
        return;
    }
    SetMapBit(kTemperatureSensorMap, row, true, Count(kTemperatureSensorCount));
    SetInt(dbo::temperatureSensorValue, row, 0);
    SetInt(dbo::temperatureSensorStatus, row, kError);
}

void CPeripheralTables::ClearTemperatureSensorError(uint32_t row) {
    if (row >= kTemperatureRows) {
        return;
    }
    SetMapBit(kTemperatureSensorMap, row, false, Count(kTemperatureSensorCount));
    SetInt(dbo::temperatureSensorValue, row, 0);
    SetInt(dbo::temperatureSensorStatus, row, kOk);
}

void CPeripheralTables::SetTemperatureAlarm(const DbObject& map, uint32_t bit, uint32_t row,
                                            bool on) {
    if (row >= kTemperatureRows) {
        return;
    }
    SetMapBit(map, row, on, Count(kTemperatureSensorCount));
    // Turning an alarm on always raises the given error bit; turning it off clears the bit only
    // once the map has no set bit left.
    if (on || MapEmpty(map)) {
        SetErrorBit(bit, on);
    }
}
