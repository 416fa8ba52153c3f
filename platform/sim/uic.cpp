/*
 * Models an interrupt controller on the DCR bus: sources latch bits into a status word (pulses,
 * levels, and wires with a polarity and trigger), and the enable mask gates them into one output.
 * A hook runs when that output rises. A level source keeps its status bit set while asserted, so
 * writing ones to the status register clears only bits whose level has dropped. Methods that may
 * raise the output call Notify once their own lock is let go; DriveLevels leaves that to a later
 * Notify.
 */
#include "platform/sim/uic.h"

namespace sim {

Uic::~Uic() {
    Detach();
}

bool Uic::Attach() {
    if (attached_) {
        return true;
    }
    attached_ = hw::RegisterDcr(kFirstDcr, kDcrCount, this);
    return attached_;
}

void Uic::Detach() {
    if (attached_) {
        hw::UnregisterDcr(this);
        attached_ = false;
    }
}

void Uic::SetAssertHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
    // Clearing output_ makes the next Notify that finds enabled status pending count as a rise, so
    // a newly set hook is called for an interrupt already pending.
    output_ = false;
}

void Uic::Pulse(uint32_t mask) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ |= mask;
    }
    Notify();
}

void Uic::SetLevel(uint32_t mask, bool asserted) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (asserted) {
            levels_ |= mask;
            status_ |= mask;
        } else {
            // Dropping a level leaves its status bit latched until the firmware acknowledges it.
            levels_ &= ~mask;
        }
    }
    Notify();
}

// Sets several levels at once without calling the hook; a later Notify raises the output. Example:
// mask 0x3 with asserted 0x1 sets bit 0's level and status and clears bit 1's level.
void Uic::DriveLevels(uint32_t mask, uint32_t asserted) {
    std::lock_guard<std::mutex> lock(mutex_);
    levels_ = (levels_ & ~mask) | (asserted & mask);
    status_ |= asserted & mask;
}

void Uic::SetWire(uint32_t mask, bool high) {
    DriveWire(mask, high);
    Notify();
}

void Uic::DriveWire(uint32_t mask, bool high) {
    std::lock_guard<std::mutex> lock(mutex_);
    if ((wires_ & mask) != mask) {
        // A pin first driven was high (pulled up) until now.
        wireHigh_ |= mask & ~wires_;
        wires_ |= mask;
    }
    // An edge-triggered source (its trigger_ bit set) latches status only when its active state
    // goes from off to on; level-triggered wires are handled in UpdateWireLevels.
    const uint32_t before = ActiveWires() & mask;
    wireHigh_ = high ? (wireHigh_ | mask) : (wireHigh_ & ~mask);
    const uint32_t after = ActiveWires() & mask;
    status_ |= after & ~before & trigger_;
    UpdateWireLevels();
}

// Replaces the levels the level-triggered wires gave before with the current ones, so a wire that
// goes inactive drops its level and its status can then be acknowledged.
void Uic::UpdateWireLevels() {
    const uint32_t active = ActiveWires() & ~trigger_;
    levels_ = (levels_ & ~wireLevels_) | active;
    wireLevels_ = active;
    status_ |= active;
}

uint32_t Uic::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

uint32_t Uic::Enable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enable_;
}

uint32_t Uic::MaskedStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_ & enable_;
}

uint32_t Uic::Acknowledged(unsigned bit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts of acknowledging writes per status bit; a bit number of 32 or more reads 0.
    return bit < 32 ? acks_[bit] : 0;
}

uint32_t Uic::DcrRead(uint32_t reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (reg) {
        case kStatus:
            return status_;
        case kEnable:
            return enable_;
        case kCritical:
            return critical_;
        case kPolarity:
            return polarity_;
        case kTrigger:
            return trigger_;
        case kMaskedStatus:
            return status_ & enable_;
        case kVectorConfig:
            return vectorConfig_;
        default:
            return 0;
    }
}

void Uic::DcrWrite(uint32_t reg, uint32_t value) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (reg) {
            case kStatus:
                for (unsigned bit = 0; bit < 32; ++bit) {
                    if ((value & (1u << bit)) != 0) {
                        ++acks_[bit];
                    }
                }
                // Example: with status 0x3, levels 0x1 and value 0x3, bit 1 clears and bit 0
                // stays, because its level is still up.
                status_ &= ~(value & ~levels_);
                UpdateOutput();  // an acknowledgement can only lower it
                break;
            case kEnable:
                enable_ = value;
                changed = true;
                break;
            case kCritical:
                critical_ = value;
                break;
            case kPolarity:
                polarity_ = value;
                UpdateWireLevels();
                changed = true;
                break;
            case kTrigger:
                trigger_ = value;
                UpdateWireLevels();
                changed = true;
                break;
            case kVectorConfig:
                vectorConfig_ = value;
                break;
            default:
                break;
        }
    }
    // The hook runs only through Notify, after the lock here is let go.
    if (changed) {
        Notify();
    }
}

// Returns true only on a rise of status & enable, so the hook is called once per rise.
bool Uic::UpdateOutput() {
    const bool asserted = (status_ & enable_) != 0;
    const bool rises = asserted && !output_;
    output_ = asserted;
    return rises;
}

void Uic::Notify() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A source that asserts while the output is up is found by the handler, which reads
        // the status until it is zero.
        if (!UpdateOutput() || !hook_) {
            return;
        }
        hook = hook_;
    }
    // Called outside the lock so that the hook may call back into the controller (read or
    // acknowledge) without blocking on the non-recursive mutex.
    hook();
}

}  // namespace sim
