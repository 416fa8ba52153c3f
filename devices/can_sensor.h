#pragma once
// CCanSensor: what the temperature and light sensors share. Each is a peripheral first and a
// device on a CAN bus second; it is made from its list entry (descriptor: CAN id, bus kind,
// sub-address; polled every tenth pass from a random phase, spread against the other sensors),
// keeps its aux io row in the list entry's aux-io index, and asks its sensor with eight-byte
// requests "code 01 01 00 00 00 00 00".

#include <cstdint>

#include "devices/peripheral_tables.h"
#include "peripherals/can_device.h"
#include "peripherals/peripheral.h"
#include "peripherals/pl_factory.h"

// A sensor's name by id, in a table of its class.
struct SensorName {
    uint16_t id;
    const char* name;
};

class CCanSensor : public CPeripheral, public can_device {
public:
    static constexpr uint16_t kPollDivider = 10;
    static constexpr uint8_t kDataRequest = 0x00;
    static constexpr uint8_t kIdentificationRequest = 0x02;
    static constexpr uint8_t kDataReply = 0x40;
    static constexpr uint8_t kIdentificationReply = 0x42;

    // Unregisters the device from the CAN core when it was registered.
    ~CCanSensor() override;

    // The name of the id in the table, or null; the id of the name, or 0.
    template <size_t N>
    static const char* NameIn(const SensorName (&names)[N], uint16_t id) {
        return NameIn(names, N, id);
    }
    template <size_t N>
    static uint16_t IdIn(const SensorName (&names)[N], const char* name) {
        return IdIn(names, N, name);
    }

    const char* GetBusName() override { return busName; }
    uint32_t GetCanId() override { return ownId; }

protected:
    CCanSensor(uint8_t classCode, uint16_t id, const char* name, CPeripheralTables& tables);

    // Identifier, bus kind and name, sub-address from the entry's descriptor; divider, random
    // phase, list slot, on-CAN.
    void Configure(const pl_list_entry& entry);
    // A sensor whose Init succeeded gets its phase spread and is enabled; one whose Init failed
    // is destroyed (null).
    static CPeripheral* Finish(CCanSensor* sensor, bool initialised);

    // The device registered with the CAN core under the sensor's name.
    bool RegisterDevice();
    // The first aux io row recorded for the list slot, or none.
    uint32_t RecordedAuxRow() const;
    // The row as the slot's first recorded one.
    void RecordAuxRow(uint32_t row) const;
    bool SendRequest(uint8_t code);

    CPeripheralTables& tables_;

private:
    static const char* NameIn(const SensorName* names, size_t count, uint16_t id);
    static uint16_t IdIn(const SensorName* names, size_t count, const char* name);

    bool deviceRegistered_ = false;
};
