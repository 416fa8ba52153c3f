#pragma once
// can_device: one endpoint on a CAN bus (a sensor, a board, a detector) with a receive queue of
// 10 frames that the interrupt side fills and the owning peripheral empties.

#include <cstdint>

#include "peripherals/can_packet.h"
#include "peripherals/fifo.h"

class can_bus;
class can_core;

class can_device {
public:
    static constexpr uint32_t kQueueCapacity = 10;
    static constexpr uint32_t kReplyOffset = 128;

    // Opens the receive queue.
    can_device();
    // Leaves the core it is registered with, then closes the queue.
    virtual ~can_device();
    can_device(const can_device&) = delete;
    can_device& operator=(const can_device&) = delete;

    virtual void AttachBus(can_bus* attached);
    // Does nothing: the bus pointer stays.
    virtual void DetachBus();
    // The identifier, less 128 when replies arrive at the request identifier + 128, is the own
    // identifier or in the range, and the sub-address is the device's.
    virtual bool Accept(const can_packet& packet);
    // PreReceive, then a copy into the queue.
    virtual bool Receive(const can_packet& packet);
    virtual bool PreReceive(const can_packet& packet);

    // Through the attached bus, with this device's sub-address.
    bool Send(const can_packet& packet);
    // Re-initialises the controller driver under the attached bus.
    void ResetBus();
    // The oldest queued frame, taken with external interrupts masked; false when none.
    bool PopReceived(can_packet* out);

    uint32_t framesSent = 0;
    uint32_t framesQueued = 0;
    uint32_t queueOverflows = 0;
    uint32_t framesRefused = 0;
    uint32_t sendFailures = 0;
    const char* deviceName = nullptr;
    const char* busName = nullptr;
    uint8_t subAddress = 0;
    // 4 the control-panel network, 8 the controller network, any other value the sensor network.
    uint8_t busKind = 1;
    uint8_t replyOffset = 1;
    uint32_t ownId = 0;
    // Inclusive; empty unless the owner sets it.
    uint32_t rangeLow = 1;
    uint32_t rangeHigh = 0;
    impl::fifo<can_packet> queue;
    can_bus* bus = nullptr;
    // The core it is registered with; set and cleared by the core.
    can_core* core = nullptr;
};
