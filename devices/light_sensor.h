#pragma once
// CLight: one ambient-light sensor on a CAN network. Every poll (5 s) it asks for its two
// values (every eleventh request an identification request), scales them by its gain in percent
// (brenLightSensorScale, by CAN id) and writes the second into its row of the light sensor table
// and its analog row of the aux io table. After 80 data requests without a data reply it
// reports the sensor in error, once (an identification reply or a stray frame keeps no reading
// alive); a bus of kind bit 0x2 is re-initialised after 20, 40, 60 and 80 requests without any
// frame from the node (at most 10 times until one comes).

#include <cstdint>

#include "devices/can_sensor.h"

class CLight : public CCanSensor {
public:
    static constexpr uint8_t kClassCode = 27;
    static constexpr uint16_t kSilenceLimit = 80;
    static constexpr uint8_t kResetLimit = 10;
    static constexpr uint8_t kIdentificationEvery = 10;
    static constexpr uint8_t kBusResetKind = 0x2;

    CLight(uint16_t id, CPeripheralTables& tables);
    // Hands back its light table row and its aux io row.
    ~CLight() override;

    // The factory row's create function: descriptor CAN id, bus kind, sub-address.
    static CPeripheral* Create(const pl_list_entry& entry, CPeripheralTables& tables);
    static const char* NameOf(uint16_t id);
    static uint16_t IdOf(const char* name);
    // The gain's row of brenLightSensorScale for a CAN id.
    static uint32_t GainRow(uint32_t canId);
    // value x gain / 100, computed wide and cut to 65535.
    static uint16_t Scale(uint16_t value, uint32_t gain);

    // Device name, CAN registration, light table row, aux io row; false leaves state 1 (or 0
    // when the CAN core refused the device).
    bool Init();

    uint32_t GetSubAddress() override { return subAddress; }
    void Poll() override;

    uint16_t GetReading() const { return reading_; }
    uint16_t GetLevel() const { return level_; }
    // True once after each data reply: the level is fresh, not one kept from before a silence.
    bool TakeFreshLevel() {
        const bool fresh = freshLevel_;
        freshLevel_ = false;
        return fresh;
    }
    uint16_t Silence() const { return silence_; }
    uint8_t BusResets() const { return busResets_; }
    uint32_t SensorRow() const { return sensorRow_; }
    uint32_t AuxRow() const { return auxRow_; }

private:
    void HandleFrame(const can_packet& frame);
    void Request();
    void AskBusReset();

    uint16_t reading_ = 0;
    uint16_t level_ = 0;
    uint16_t silence_ = 0;     // data requests since the last data reply
    uint16_t busSilence_ = 0;  // data requests since the last frame of any kind
    uint32_t auxRow_ = CPeripheralTables::kNone;
    uint32_t sensorRow_ = CPeripheralTables::kNone;
    uint8_t busResets_ = 0;
    uint8_t started_ = 0;
    uint8_t requestCounter_ = kIdentificationEvery;
    bool freshLevel_ = false;
};
