/*
 * Simulates the PHY's registers behind one mutex: Read and Write serve MDIO accesses, while the
 * Set methods let tests change link, partner and fault state. Auto-negotiation is a countdown
 * started by a restart write, or by the link coming up while auto-negotiation is enabled. Status
 * reads advance it only while the link is up. Write calls the observer after the lock is released,
 * and only when control or advertisement changed.
 */
#include "platform/sim/phy.h"

#include <utility>

namespace sim {

// Called with the lock held. With 3 reads configured, the third status read after a restart
// reports completion; with 0, the first read does, since the countdown only stops at zero.
uint16_t Phy::Status() {
    ++statusReads_;
    if (negotiating_ && link_) {
        if (readsLeft_ > 0) {
            --readsLeft_;
        }
        if (readsLeft_ == 0) {
            negotiating_ = false;
            complete_ = true;
        }
    }
    uint16_t status = uint16_t(capabilities_ | kAutoNegAbility);
    status |= link_ ? kLinkUp : 0;
    status |= complete_ ? kAutoNegComplete : 0;
    status |= remoteFault_ ? kRemoteFault : 0;
    return status;
}

bool Phy::Read(unsigned address, unsigned reg, uint16_t* value) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (absent_ || address != 1) {
        return false;
    }
    switch (reg) {
        case 0:
            *value = control_;
            return true;
        case 1:
            *value = Status();
            return true;
        case 4:
            *value = advertisement_;
            return true;
        // The partner's abilities show only once negotiation has completed on a live link;
        // otherwise 0.
        case 5:
            *value = complete_ && link_ ? partner_ : 0;
            return true;
        case 0x10:
            *value = vendor_;
            return true;
        default:
            return false;
    }
}

bool Phy::Write(unsigned address, unsigned reg, uint16_t value) {
    Observer observer;
    uint16_t control = 0;
    uint16_t advertisement = 0;
    bool written = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Registers are compared before and after, so a refused write or one storing the same
        // value does not notify.
        const uint16_t before[2] = {control_, advertisement_};
        written = WriteLocked(address, reg, value);
        control = control_;
        advertisement = advertisement_;
        if (control != before[0] || advertisement != before[1]) {
            // Copied so it can be called after the lock is released, which lets it call back into
            // the PHY.
            observer = observer_;
        }
    }
    if (observer) {
        observer(control, advertisement);
    }
    return written;
}

bool Phy::WriteLocked(unsigned address, unsigned reg, uint16_t value) {
    if (absent_ || address != 1) {
        return false;
    }
    switch (reg) {
        case 0:
            // Restores the power-on control and advertisement, clears the vendor register and any
            // negotiation, but leaves link, partner and counters as they are; the reset bit itself
            // is never stored.
            if (value & 0x8000) {  // reset (self-clearing)
                control_ = 0x1000;
                advertisement_ = 0x01E1;
                vendor_ = 0;
                complete_ = false;
                negotiating_ = false;
                return true;
            }
            // Bit 9 (restart) is never kept, and a restart counts only when bit 12
            // (auto-negotiation enable) is written with it: 0x1200 starts a countdown, 0x0200
            // alone does not.
            control_ = uint16_t(value & ~0x0200);
            if ((value & 0x1200) == 0x1200) {
                ++negotiations_;
                negotiating_ = true;
                complete_ = false;
                readsLeft_ = negotiationReads_;
            }
            return true;
        case 4:
            advertisement_ = value;
            return true;
        case 0x10:
            vendor_ = value;
            return true;
        case 1:
        case 5:
            return true;  // read only
        default:
            return false;
    }
}

void Phy::SetLink(bool up) {
    std::lock_guard<std::mutex> guard(mutex_);
    link_ = up;
    // Link loss drops completion; link up with auto-negotiation enabled restarts the countdown
    // without counting in Negotiations.
    if (!up) {
        complete_ = false;
    } else if (control_ & 0x1000) {
        negotiating_ = true;
        readsLeft_ = negotiationReads_;
    }
}

void Phy::SetPartnerAbility(uint16_t ability) {
    std::lock_guard<std::mutex> guard(mutex_);
    partner_ = ability;
}

void Phy::SetCapabilities(uint16_t status) {
    std::lock_guard<std::mutex> guard(mutex_);
    capabilities_ = uint16_t(status & kCapabilities);
}

void Phy::SetAutoNegReads(unsigned reads) {
    std::lock_guard<std::mutex> guard(mutex_);
    negotiationReads_ = reads;
}

void Phy::SetRemoteFault(bool fault) {
    std::lock_guard<std::mutex> guard(mutex_);
    remoteFault_ = fault;
}

void Phy::SetAbsent(bool absent) {
    std::lock_guard<std::mutex> guard(mutex_);
    absent_ = absent;
}

void Phy::SetObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    observer_ = std::move(observer);
}

uint16_t Phy::Control() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return control_;
}

uint16_t Phy::Advertisement() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return advertisement_;
}

uint16_t Phy::Vendor() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return vendor_;
}

unsigned Phy::Negotiations() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return negotiations_;
}

unsigned Phy::StatusReads() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return statusReads_;
}

}  // namespace sim
