#pragma once
// CPeripheralTables: the status tables the peripherals fill (aux io table, fan failure map,
// climate control table, light sensor table, temperature sensor table), each operation keeping
// its failure map and its bit of shortErrorStatus. Rows and bits of -1 (kNone) name none: a
// setter given none, or a row past its table, changes nothing. All writes notify; the tables
// are changed on the peripheral task's thread only.
//
// Bit maps: octet n holds rows 8n..8n+7, row r in bit 1 << (r mod 8); a map is written with
// (count + 7) / 8 octets for the rows or bits in use, longer while a set bit lies beyond.
//
// Rows are taken lowest free first and handed back on release, so that a row stays with one
// owner (the count alone would hand a row still in use to a newcomer after an earlier release).

#include <cstdarg>
#include <cstdint>

#include "store/data_base.h"

// Objects of the sensor tables that the catalogue names by their place only.
namespace sensor_objects {
inline constexpr DbObject kLightSensorMap = dbo::statusSpareText.At(0);
inline constexpr DbObject kLightSensorCount = dbo::statusSpareWord.At(0);
inline constexpr DbObject kTemperatureSensorMap = dbo::statusSpareText.At(2);
inline constexpr DbObject kTemperatureSensorCount = dbo::statusSpareByte.At(0);
inline constexpr DbObject kHighestCriticalTemperature = dbo::statusSpareByte.At(1);
inline constexpr DbObject kLowestCriticalTemperature = dbo::statusSpareByte.At(2);
inline constexpr const DbObject& kTemperatureWarningMap = dbo::temperatureSensorMap;
inline constexpr const DbObject& kCriticalTemperatureMap = dbo::secondTemperatureSensorMap;
// The customer branch's climate summary: bit u for the u-th row of kind 5-7 in error.
inline constexpr const DbObject& kClimateSummary = dbo::nvdotStatusByte;
}  // namespace sensor_objects

class CPeripheralTables {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // A fixed peripheral's request for a new aux io row at start-up.
    static constexpr uint32_t kNewRow = 0xFFFF;

    static constexpr uint32_t kAuxRows = 136;
    static constexpr uint32_t kDigitalRows = 112;  // rows 0..111; analog 112..135
    static constexpr uint8_t kAnalogPort = 2;
    static constexpr uint8_t kDigitalPort = 3;
    static constexpr uint32_t kFanBits = 64;
    static constexpr uint32_t kClimateRows = 32;
    static constexpr uint32_t kLightRows = 6;
    static constexpr uint32_t kTemperatureRows = 6;
    static constexpr size_t kDescriptionChars = 99;

    // Bits of shortErrorStatus kept here.
    static constexpr uint32_t kLightSensorError = 0x40;
    static constexpr uint32_t kTemperatureWarning = 0x200;
    static constexpr uint32_t kClimateError = 0x400;
    static constexpr uint32_t kCriticalTemperature = 0x800;

    // Light sensor and temperature sensor statuses; climate error statuses.
    static constexpr uint8_t kFree = 0;
    static constexpr uint8_t kOk = 2;
    static constexpr uint8_t kError = 3;

    // The enterprise-specific trap of a first fan failure.
    static constexpr uint32_t kFanFailureTrap = 15;

    // sendTrap: enterprise-specific trap with sysLocation and globalTime (null: none sent).
    explicit CPeripheralTables(CDataBase& store, int (*sendTrap)(uint32_t specific) = nullptr);

    CDataBase& Store() { return store_; }
    // False once the kernel the tables were first used under has ended: the store's strings
    // lived in its pool, so the peripherals' destruction at the end of a boot writes nothing.
    // Tables used with no kernel running are always live.
    bool Live() const;

    // Aux io table.
    bool RegisterAuxIoPort(uint32_t* row, uint8_t portType, uint8_t direction, uint8_t resolution,
                           const char* format, ...) __attribute__((format(printf, 6, 7)));
    void UnregisterAuxIoPort(uint32_t row);
    bool SetAuxIoValue(uint32_t row, uint32_t value);
    uint8_t AuxIoPhase() const { return auxPhase_; }

    // Fan failure map.
    bool AllocFanBit(uint32_t* bit);
    void ReleaseFanBit(uint32_t* bit);
    void SetFanError(uint32_t fanBit, uint32_t climateRow, const char* text);
    void ClearFanError(uint32_t fanBit, uint32_t climateRow, const char* text);

    // Climate control table.
    bool RegisterClimateRow(uint32_t* row, const char* mfrStatus, uint8_t kind,
                            const char* description);
    void UnregisterClimateRow(uint32_t* row);
    void SetClimateRowError(uint32_t row, const char* mfrStatus);
    void ClearClimateRowError(uint32_t row, const char* mfrStatus);
    // Column accessors: setters false and getters kNone for a row of none.
    bool SetClimateCurrentState(uint32_t row, uint32_t state) {
        return SetClimateColumn(dbo::dmsClimateCtrlOnStatus, row, state);
    }
    uint32_t GetClimateCurrentState(uint32_t row) const {
        return ClimateColumn(dbo::dmsClimateCtrlOnStatus, row);
    }
    bool SetClimateTestActivation(uint32_t row, uint32_t value) {
        return SetClimateColumn(dbo::dmsClimateCtrlTestActivation, row, value);
    }
    uint32_t GetClimateTestActivation(uint32_t row) const {
        return ClimateColumn(dbo::dmsClimateCtrlTestActivation, row);
    }
    bool SetClimateErrorStatus(uint32_t row, uint32_t value) {
        return SetClimateColumn(dbo::dmsClimateCtrlErrorStatus, row, value);
    }
    uint32_t GetClimateErrorStatus(uint32_t row) const {
        return ClimateColumn(dbo::dmsClimateCtrlErrorStatus, row);
    }
    // Null writes an empty text.
    bool SetClimateMfrStatus(uint32_t row, const char* text) {
        return SetClimateText(dbo::dmsClimateCtrlMfrStatus, row, text);
    }
    bool SetClimateAbortReason(uint32_t row, const char* text) {
        return SetClimateText(dbo::dmsClimateCtrlAbortReason, row, text);
    }

    // Light sensor table.
    bool RegisterLightSensor(uint32_t* row, const char* description);
    void UnregisterLightSensor(uint32_t* row);
    void SetLightSensorError(uint32_t row);
    void ClearLightSensorError(uint32_t row);
    void SetLightSensorLevel(uint32_t row, uint16_t level);
    uint32_t LightSensorStatus(uint32_t row) const;

    // Temperature sensor table. TakeTemperatureRow: a row (description, value 0, status 2,
    // bits cleared) while fewer than six are in use; ReleaseTemperatureRow hands a held row
    // back (description empty, value and status 0, limits 127 / -128, summary limits and the
    // warning and critical bits recomputed).
    bool TakeTemperatureRow(uint32_t* row, const char* description);
    void ReleaseTemperatureRow(uint32_t* row);
    // The row's four limits; the summary's highest high critical and lowest low critical
    // limits follow when this row's pass them.
    void SetTemperatureLimits(uint32_t row, int highWarning, int lowWarning, int highCritical,
                              int lowCritical);
    int TemperatureLimit(const DbObject& column, uint32_t row) const;
    void SetTemperatureValue(uint32_t row, int value);
    uint32_t TemperatureSensorStatus(uint32_t row) const;
    void SetTemperatureSensorError(uint32_t row);
    void ClearTemperatureSensorError(uint32_t row);
    // The row's bit of the warning or critical-temperature map, and its bit of
    // shortErrorStatus (cleared when no row's bit is left).
    void SetTemperatureWarning(uint32_t row) {
        SetTemperatureAlarm(sensor_objects::kTemperatureWarningMap, kTemperatureWarning, row, true);
    }
    void ClearTemperatureWarning(uint32_t row) {
        SetTemperatureAlarm(sensor_objects::kTemperatureWarningMap, kTemperatureWarning, row,
                            false);
    }
    void SetCriticalTemperature(uint32_t row) {
        SetTemperatureAlarm(sensor_objects::kCriticalTemperatureMap, kCriticalTemperature, row,
                            true);
    }
    void ClearCriticalTemperature(uint32_t row) {
        SetTemperatureAlarm(sensor_objects::kCriticalTemperatureMap, kCriticalTemperature, row,
                            false);
    }

    // shortErrorStatus: the bit set or cleared (written only when it changes).
    void SetErrorBit(uint32_t bit, bool on);

private:
    bool SetClimateColumn(const DbObject& column, uint32_t row, uint32_t value);
    uint32_t ClimateColumn(const DbObject& column, uint32_t row) const;
    bool SetClimateText(const DbObject& column, uint32_t row, const char* text);
    void SetTemperatureAlarm(const DbObject& map, uint32_t bit, uint32_t row, bool on);
    // A map's bit; the map written with the octets its count asks for.
    void SetMapBit(const DbObject& map, uint32_t bit, bool on, uint32_t count);
    bool MapEmpty(const DbObject& map) const;
    // The row's description is "UNUSED" (no peripheral and no user gave it another).
    bool AuxRowUnused(uint32_t row) const;
    void RebuildClimateSummary();
    void RecomputeTemperatureSummary();
    uint32_t Count(const DbObject& object) const { return store_.Get(object); }
    void SetText(const DbObject& column, uint32_t row, const char* text);
    void SetInt(const DbObject& column, uint32_t row, uint32_t value);
    // The lowest free row of a table in use mask, kNone when all `rows` are taken.
    static uint32_t LowestFree(uint64_t used, uint32_t rows);

    CDataBase& store_;
    int (*sendTrap_)(uint32_t specific);
    mutable uint64_t kernelId_ = 0;
    uint8_t auxPhase_ = 0;
    uint32_t nextDigital_ = 0;
    uint32_t nextAnalog_ = kDigitalRows;
    uint32_t fanCount_ = 0;
    uint64_t climateUsed_ = 0;
    uint64_t lightUsed_ = 0;
    uint64_t temperatureUsed_ = 0;
};
