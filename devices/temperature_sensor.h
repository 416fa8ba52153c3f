#pragma once
// CTemperature: one temperature measuring point. The controller board's own (id 10) reads the
// boot monitor's board temperature; the others are sensors on a CAN network that answer a data
// request (00 01 01 ...) with 40 .. .. T at their identifier + 0x80. Each keeps a row of the
// temperature sensor table (value, status, limits), an analog row of the aux io table, and
// raises and clears warnings and critical temperatures with a hysteresis of 3 degrees.
//
// Three periodic timers: identification every 120 s, a CAN controller reset after 100 s
// without any frame from the node (bus kinds with bit 0x2), a communication error after 400 s
// without a data reply (an identification reply or a stray frame keeps no reading alive). They fire
// in timer context and only set flags; the next poll acts on them (a bus reset blocks, and the
// tables belong to the peripheral task's thread).

#include <cstdint>

#include "devices/can_sensor.h"

class CTemperature : public CCanSensor {
public:
    static constexpr uint8_t kClassCode = 38;
    static constexpr uint16_t kController = 10;
    static constexpr uint16_t kCabinet = 11;
    static constexpr uint16_t kAmbient = 12;
    static constexpr uint16_t kSign1 = 13;
    static constexpr uint16_t kSign2 = 14;
    static constexpr uint16_t kSign3 = 15;
    static constexpr uint16_t kSignModules = 16;
    // The controller sensor's own replies, as if from the board at 0x42100.
    static constexpr uint32_t kControllerReplyId = 0x42180;
    static constexpr uint8_t kControlPanelBusKind = 4;
    static constexpr uint8_t kBusResetKind = 0x2;

    // Timer codes and periods (ticks).
    static constexpr uint32_t kIdentificationTimer = 0;
    static constexpr uint32_t kBusResetTimer = 1;
    static constexpr uint32_t kCommLossTimer = 2;
    static constexpr uint32_t kIdentificationPeriod = 12000;
    static constexpr uint32_t kBusResetPeriod = 10000;
    static constexpr uint32_t kCommLossPeriod = 40000;

    // Limits of a sensor that is not a sign sensor, and of a free row.
    static constexpr int kNoHighLimit = 127;
    static constexpr int kNoLowLimit = -128;
    static constexpr int kSignLowWarning = -40;
    static constexpr int kSignHighWarning = 82;
    static constexpr int kSignHighCritical = 85;
    static constexpr int kHysteresis = 3;

    CTemperature(uint16_t id, CPeripheralTables& tables);
    // Removes its timers, hands back its table row and its aux io row.
    ~CTemperature() override;

    // The factory row's create function: descriptor CAN id, bus kind, sub-address.
    static CPeripheral* Create(const pl_list_entry& entry, CPeripheralTables& tables);
    static const char* NameOf(uint16_t id);
    static uint16_t IdOf(const char* name);
    static bool IsSignSensor(uint16_t id);

    // Device name, table row, CAN registration, aux io row, timers; false leaves state 1.
    bool Init();

    uint32_t GetSubAddress() override { return 0; }
    void Poll() override;
    void OnTimerEvent(uint32_t code) override;
    // The bus, and at once the identification request.
    void AttachBus(can_bus* attached) override;
    void DetachBus() override {}

    // The limits of a sign sensor again from brenShutOffTemp (its change, letter 87); at 0 its
    // warnings and critical temperatures are cleared.
    void ResetLimits();

    int8_t Temperature() const { return temperature_; }
    uint32_t SensorRow() const { return sensorRow_; }
    uint32_t AuxRow() const { return auxRow_; }
    bool Registered() const { return registered_ != 0; }
    bool HighWarning() const { return highWarning_; }
    bool LowWarning() const { return lowWarning_; }
    bool HighCritical() const { return highCritical_; }
    bool LowCritical() const { return lowCritical_; }

private:
    void SetUpRow();
    // True for a data reply.
    bool HandleFrame(const can_packet& frame);
    void CheckLimits();
    void LoseCommunication();
    // Its four alarms and its bits of the warning and critical-temperature maps.
    void ClearAlarms();
    int ShutOffTemperature() const;

    int8_t temperature_ = 0;
    uint32_t auxRow_ = CPeripheralTables::kNone;
    uint32_t sensorRow_ = CPeripheralTables::kNone;
    uint32_t identificationTimer_ = 0;
    uint32_t busResetTimer_ = 0;
    uint32_t commLossTimer_ = 0;
    uint8_t registered_ = 0;
    // Set by the timers, taken by the poll.
    bool sendIdentification_ = false;
    bool busResetDue_ = false;
    bool commLossDue_ = false;
    bool highWarning_ = false;
    bool lowWarning_ = false;
    bool highCritical_ = false;
    bool lowCritical_ = false;
};
