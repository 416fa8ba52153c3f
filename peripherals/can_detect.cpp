/*
 * Registers this device with the core while a run is in progress, sends an identification request
 * to each probe identifier, and lets the interrupt side record every distinct answer through
 * Accept and Receive into fixed arrays. The results can be read only after Stop has unregistered
 * the device.
 */
#include "peripherals/can_detect.h"

#include <cstdio>

#include "peripherals/can_core.h"
#include "runtime/os_wrappers.h"

// Shared by all instances, so each one gets a different number in its name.
int can_detect::counter_ = 0;

can_detect::can_detect(can_core* core) : core_(core) {
    // snprintf truncates to the 24 characters that fit in name_, so a number with five or more
    // digits is cut short.
    std::snprintf(name_, sizeof name_, "auto detect utility %d", counter_++);
    deviceName = name_;
}

can_detect::~can_detect() {
    Stop();
    count_ = position_ = 0;
}

bool can_detect::Accept(const can_packet& packet) {
    // Unsigned arithmetic: an answer at 144 is matched as 16, and an identifier below 128 wraps
    // around to a very large value.
    const uint32_t id = packet.identifier - kReplyOffset;
    // Unlike can_device::Accept, the sub-address is not checked, so answers from every sub-address
    // are kept apart in Receive.
    return id == ownId || (rangeLow <= id && id <= rangeHigh);
}

bool can_detect::Receive(const can_packet& packet) {
    const uint32_t id = packet.identifier - kReplyOffset;
    for (uint32_t i = 0; i < count_; ++i) {
        // A linear scan, so a repeated answer is acknowledged but stored only once.
        if (ids_[i] == id && subs_[i] == packet.subAddress) {
            return true;
        }
    }
    // When all 64 slots are full, a new pair is counted in resultsDropped and refused.
    if (count_ == kMaxResults) {
        ++resultsDropped;
        return false;
    }
    ids_[count_] = id;
    subs_[count_] = packet.subAddress;
    ++count_;
    return true;
}

bool can_detect::Start(uint8_t kind, const char* name, uint32_t low, uint32_t high,
                       const uint32_t* probeIds, uint32_t count) {
    if (running_ != 0 || probeIds == nullptr) {
        return false;
    }
    busKind = kind;
    busName = name;
    rangeLow = low;
    rangeHigh = high;
    count_ = position_ = 0;
    resultsDropped = 0;
    // Results are reset before registration, so a failed start leaves them empty and the device
    // not running.
    if (core_ == nullptr || !core_->RegisterDevice(this)) {
        return false;
    }
    running_ = 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Reset on every probe so each request goes out with sub-address 0 through Send.
        subAddress = 0;
        can_packet probe;
        probe.identifier = probeIds[i];
        probe.length = 8;
        for (int b = 0; b < 8; ++b) {
            probe.data[b] = kIdentificationRequest[b];
        }
        Send(probe);
        os_thread_sleep(1);
    }
    // True once registration has succeeded, since nothing in between clears the flag.
    return running_ != 0;
}

bool can_detect::Stop() {
    // The flag stays set if the core refuses to unregister, so Stop then reports true.
    if (running_ != 0 && core_ != nullptr && core_->UnregisterDevice(this)) {
        running_ = 0;
    }
    return running_ != 0;
}

bool can_detect::FirstResult(uint32_t* id, uint8_t* sub) {
    position_ = 0;
    return NextResult(id, sub);
}

bool can_detect::NextResult(uint32_t* id, uint8_t* sub) {
    // Results are readable only after a stop, because Receive may add to them from the interrupt
    // side while running.
    if (running_ != 0 || position_ >= count_ || id == nullptr || sub == nullptr) {
        return false;
    }
    *id = ids_[position_];
    *sub = subs_[position_];
    ++position_;
    return true;
}
