#pragma once
// PanelConfigSources: what the configuration screens read and ask for beyond the object
// database: the addresses the network came up with, the modem task's events and identity, the
// live peripherals, the radio link's parameters and the event bus. The program's wiring fills
// them; each one left empty falls back to the plain source named below.

#include <cstdint>
#include <functional>

#include "platform/kernel/tx_api.h"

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

    // A running value of the network; empty: the volatile address objects and brenNTPIPAddress.
    std::function<uint32_t(RunningValue which)> running;
    // The modem task's event group; empty or null: no modem task.
    std::function<TX_EVENT_FLAGS_GROUP*()> modemEvents;
    std::function<PanelModemIdentity()> modemIdentity;
    // The registry of live peripherals; empty: the peripheral task's.
    std::function<pl_mediator*()> mediator;
    // The radio link's parameters, applied at once; empty: the serial port's PMPP interface.
    std::function<void(uint32_t ack2Timeout, uint32_t retries, uint32_t remote, uint32_t logicalId)>
        setRdiParameters;
    // A letter on the event bus; empty: the post office.
    std::function<void(uint32_t letterId)> postLetter;

    uint32_t Running(RunningValue which) const;
    TX_EVENT_FLAGS_GROUP* ModemEvents() const;
    PanelModemIdentity ModemIdentity() const;
    pl_mediator* Mediator() const;
    void SetRdiParameters(uint32_t ack2Timeout, uint32_t retries, uint32_t remote,
                          uint32_t logicalId) const;
    void PostLetter(uint32_t letterId) const;
};

// The program's sources.
PanelConfigSources& ConfigSources();
