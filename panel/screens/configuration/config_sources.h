#pragma once
// PanelConfigSources: what the configuration screens read and ask for beyond the object
// database: the addresses the network came up with, the modem task's events and identity, the
// live peripherals, the radio link's parameters and the event bus. The program's wiring fills
// them; each one left empty falls back to the plain source named below.

#include <cstdint>
#include <functional>

#include "peripherals/peripheral_objects.h"
#include "platform/kernel/tx_api.h"

class CPeripheral;
class pl_mediator;

// The modem as the modem task identified it.
struct PanelModemIdentity {
    const char* model = "";
    const char* esn = "";
    const char* phone = "";
    // 1 Verizon, 2 Sprint, 6 AT&T.
    uint8_t carrier = 0;
    const char* carrierName = "Unknown";
};

struct PanelConfigSources {
    enum RunningValue : uint8_t { kAddress = 0, kMask = 1, kGateway = 2, kTimeServer = 3 };
    // What a peripheral class of the devices keeps: a light sensor's reading, a temperature
    // sensor's degrees Celsius, an I/O-based peripheral's io state and message number, the mode
    // of a DC I/O board's bank 3.
    enum PeripheralFact : uint8_t {
        kLightReading = 0,
        kTemperature = 1,
        kIoState = 2,
        kMessageNumber = 3,
        kBank3Mode = 4,
    };

    // A running value of the network; empty: the volatile address objects and brenNTPIPAddress.
    std::function<uint32_t(RunningValue which)> running;
    // The modem task's event group; empty or null: no modem task.
    std::function<TX_EVENT_FLAGS_GROUP*()> modemEvents;
    std::function<PanelModemIdentity()> modemIdentity;
    // The registry of live peripherals; empty: the peripheral task's.
    std::function<pl_mediator*()> mediator;
    // The peripheral list's objects; empty: the peripheral task's, else the object database.
    std::function<PeripheralObjects()> listObjects;
    // A fact of a live peripheral; empty: 0.
    std::function<int32_t(CPeripheral& peripheral, PeripheralFact fact)> peripheralFact;
    // The radio link's parameters, applied at once; empty: the serial port's PMPP interface.
    std::function<void(uint32_t ack2Timeout, uint32_t retries, uint32_t remote, uint32_t logicalId)>
        setRdiParameters;
    // A letter on the event bus; empty: the post office.
    std::function<void(uint32_t letterId)> postLetter;

    uint32_t Running(RunningValue which) const;
    TX_EVENT_FLAGS_GROUP* ModemEvents() const;
    PanelModemIdentity ModemIdentity() const;
    pl_mediator* Mediator() const;
    PeripheralObjects ListObjects() const;
    int32_t Fact(CPeripheral& peripheral, PeripheralFact fact) const {
        return peripheralFact ? peripheralFact(peripheral, fact) : 0;
    }
    void SetRdiParameters(uint32_t ack2Timeout, uint32_t retries, uint32_t remote,
                          uint32_t logicalId) const;
    void PostLetter(uint32_t letterId) const;
};

// The program's sources.
PanelConfigSources& ConfigSources();
