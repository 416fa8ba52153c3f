/*
 * Holds one bus endpoint: Accept filters frames on the identifier and sub-address, Receive queues
 * accepted frames for the owner to take with PopReceived, and Send goes out through the attached
 * bus. The destructor leaves the core before the queue closes, so the core no longer points at a
 * device that is going away.
 */
#include "peripherals/can_device.h"

#include "peripherals/can_bus.h"
#include "peripherals/can_core.h"
#include "peripherals/interrupt_mask.h"

can_device::can_device() {
    queue.Open(kQueueCapacity);
}

can_device::~can_device() {
    if (core != nullptr) {
        core->ForgetDevice(this);
    }
    queue.Close();
}

void can_device::AttachBus(can_bus* attached) {
    bus = attached;
}

void can_device::DetachBus() {}

bool can_device::Accept(const can_packet& packet) {
    // With a reply offset, identifier 200 matches an own identifier of 72; identifiers below 128
    // wrap around to very large values.
    const uint32_t id = replyOffset != 0 ? packet.identifier - kReplyOffset : packet.identifier;
    // With the defaults rangeLow 1 and rangeHigh 0 no identifier is in range, so only ownId
    // matches.
    return (id == ownId || (rangeLow <= id && id <= rangeHigh)) && packet.subAddress == subAddress;
}

bool can_device::PreReceive(const can_packet&) {
    return true;
}

bool can_device::Receive(const can_packet& packet) {
    if (!PreReceive(packet)) {
        ++framesRefused;
        return false;
    }
    // Push fails once 10 frames wait in the queue; the frame is lost and counted as an overflow.
    const bool queued = queue.Push(packet);
    if (queued) {
        ++framesQueued;
    } else {
        ++queueOverflows;
    }
    return queued;
}

bool can_device::Send(const can_packet& packet) {
    // Both having no bus and a refused send count as one failure.
    if (bus != nullptr && bus->Send(&packet, this)) {
        ++framesSent;
        return true;
    }
    ++sendFailures;
    return false;
}

void can_device::ResetBus() {
    if (bus != nullptr) {
        bus->Reset();
    }
}

bool can_device::PopReceived(can_packet* out) {
    // Masking keeps an interrupt-side Push from running in the middle of this Pop.
    InterruptMask masked;
    return queue.Pop(out);
}
