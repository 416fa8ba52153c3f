#pragma once
// can_driver: the abstract driver of one CAN controller, with the buses that listen to it (in
// registration order) and its frame counts.

#include <cstdint>
#include <vector>

#include "peripherals/can_packet.h"

class can_bus;

class can_driver {
public:
    can_driver();
    // Empties the listener list.
    virtual ~can_driver();
    can_driver(const can_driver&) = delete;
    can_driver& operator=(const can_driver&) = delete;

    // flags non-zero: remote frame; data points to 8 bytes.
    virtual bool WritePacket(uint32_t identifier, uint8_t flags, uint8_t length,
                             const uint8_t* data, uint8_t subAddress) = 0;
    // Polled read.
    virtual bool ReadPacket(uint32_t* identifier, uint8_t* flags, uint8_t* length,
                            uint8_t* data) = 0;
    // Every bus passes (0, 1, 100).
    virtual bool Initialize(uint32_t a, uint32_t b, uint32_t c) = 0;

    // False for a null bus, a bus without a name or one whose name a listener has already;
    // appended with external interrupts masked.
    bool RegisterListener(can_bus* bus);
    bool IsUniqueName(const char* name) const;
    const std::vector<can_bus*>& Listeners() const { return listeners_; }

    uint32_t framesWritten = 0;
    uint32_t framesReceived = 0;
    uint32_t errors = 0;

protected:
    // can_bus::OnReceive on every listener in registration order.
    void Deliver(const can_packet& packet);

private:
    std::vector<can_bus*> listeners_;
};
