#pragma once
// can_bus: a named, filtered view of one CAN controller driver. The bus mutex serialises sends,
// reads, resets and opening between threads; frames arrive from the driver (in the controller's
// interrupt) through OnReceive and go to the core's devices of this bus.

#include <cstdint>

#include "peripherals/can_packet.h"
#include "platform/kernel/tx_api.h"

class can_core;
class can_device;
class can_driver;

class can_bus {
public:
    can_bus() = default;
    // Touches no kernel object (the bus of a boot that ended outlives its kernel).
    virtual ~can_bus() = default;
    can_bus(const can_bus&) = delete;
    can_bus& operator=(const can_bus&) = delete;

    // Creates the mutex (named `name`), registers with the driver and initialises it.
    virtual bool Open(const char* busName, can_driver* busDriver);
    // The driver's write with the device's sub-address (0 without a device).
    virtual bool Send(const can_packet* packet, can_device* device);
    // The driver's polled read; the packet's sub-address is 0.
    virtual bool Read(can_packet* packet);
    // A frame from the driver: refused when not open or without a core, dropped when the
    // filter turns it down, else dispatched through the core.
    virtual void OnReceive(const can_packet& packet);
    virtual bool Close();
    // Re-initialises the driver (and with it every bus over it).
    virtual void Reset();
    virtual uint32_t Kind() const;
    virtual bool AcceptsId(const can_packet& packet) const;

    bool IsOpen() const { return open != 0; }

    uint32_t framesSent = 0;
    uint32_t framesReceived = 0;
    uint32_t framesRefused = 0;
    uint32_t sendFailures = 0;
    uint32_t resets = 0;
    const char* name = nullptr;
    can_core* core = nullptr;
    can_driver* driver = nullptr;
    TX_MUTEX mutex{};
    uint8_t open = 0;
};
