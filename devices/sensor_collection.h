#pragma once
// CSensorCollection: the peripheral task's sensor steps of a pass. CollectTemperatures turns the
// live, VALID temperature sensors into the NTCIP temperature objects (sign housing 13-15,
// cabinet 11 or else 10, ambient 12) and runs the overheat protection: near brenShutOffTemp the
// sign is dimmed (limit 50), at it blanked through activation request slot 2 with a trap, and
// both are undone as the sign cools, or at once when the protection is switched off
// (brenShutOffTemp 0 or bit 0x80 of brenSpecialFeatureSet). A lost sensor is not a reading:
// with no VALID sign-housing sensor the overheat state holds, whatever it is, until the next
// reading. CollectLight turns the VALID light sensors into the ambient, front and rear light
// levels and dmsIllumPhotocellLevelStatus, the highest of them; that one moves only in a pass
// in which a sensor delivered a data reply, so that a stale level never lowers it. It is kept in
// the board's battery-backed RAM and stands again after a start until the first reading.

#include <cstdint>
#include <functional>

#include "peripherals/peripheral_task.h"
#include "store/data_base.h"

class CTemperature;
class CLight;

class CSensorCollection {
public:
    enum OverheatState : uint8_t { kNormal = 0, kWarning = 1, kShutDown = 2 };

    static constexpr uint32_t kBlankSlot = 2;
    static constexpr uint8_t kBlankRequest = 1;
    static constexpr uint8_t kBlankSource = 5;
    static constexpr uint8_t kLimitNormal = 100;
    static constexpr uint8_t kLimitWarning = 50;
    static constexpr uint8_t kLimitShutDown = 0;
    static constexpr uint32_t kShutdownTrap = 2;
    static constexpr uint32_t kBackToWarningTrap = 8;
    // Messages of this run-time priority or above are never dimmed or blanked.
    static constexpr uint32_t kExemptPriority = 200;
    static constexpr uint32_t kProtectionOff = 0x80;       // bit of brenSpecialFeatureSet
    static constexpr uint8_t kNoHousingTemperature = 0x1;  // bit of the climate flags

    CSensorCollection(CDataBase& store, CPeripheralTask& task);

    void CollectTemperatures();
    void OverheatStep();
    void RequestBlankSign();
    void ReleaseBlankSign();
    void CollectLight();
    // Letter 87: the sign sensors' limits from brenShutOffTemp again.
    void ShutOffTempChanged();

    // The climate step, run from the temperature collection (none set: nothing).
    void SetClimateStep(std::function<void()> step) { climateStep_ = std::move(step); }
    uint8_t State() const { return state_; }

private:
    CTemperature* ValidTemperature(uint16_t id);
    CLight* ValidLight(uint16_t id);
    // Writes a one-octet temperature (signed) when the stored one differs.
    void Put(const DbObject& object, uint32_t value, uint32_t row = 0);
    void SendTrap(uint32_t specific);
    // Back to normal: the blank request released (from shut down), full brightness, no trap.
    void ToNormal();
    void Climate();

    CDataBase& store_;
    CPeripheralTask& task_;
    std::function<void()> climateStep_;
    uint8_t state_ = kNormal;
    // A VALID sign-housing sensor was read by the last temperature collection.
    bool housingReading_ = false;
    // A light sensor delivered a data reply since the collection was made.
    bool lightRead_ = false;
};
