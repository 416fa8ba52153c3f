/*
 * Emulates the board's SPI port as two big-endian half-word registers, control at offset 0 and
 * status at offset 2. Attach maps the control register. The status register is mapped either by
 * the board id Nvram, which shares its register, or by a StatusRegister that reads back this port.
 * Control writes select one of two devices and, on a new start bit, exchange one byte whose MISO
 * result lands in status. Every connected device then gets AccessEnded.
 */
#include "platform/sim/spi_port.h"

#include "platform/sim/nvram.h"

namespace sim {

// The status register on the bus when no board id strap shares it.
class SpiPort::StatusRegister : public hw::Device {
public:
    explicit StatusRegister(SpiPort* port) : port_(port) {}
    // Reads offset 2 of the port, which is its status register.
    uint32_t Read(uint32_t, unsigned width) override { return port_->Read(2, width); }
    void Write(uint32_t, unsigned, uint32_t) override {}

private:
    SpiPort* port_;
};

SpiPort::~SpiPort() {
    Detach();
}

// A second call does nothing and reports success; if the control register cannot be mapped,
// nothing else is set up.
bool SpiPort::Attach(Nvram* boardId) {
    if (attached_) {
        return true;
    }
    if (!hw::Register(kControl, 2, this)) {
        return false;
    }
    boardId_ = boardId;
    if (boardId_ != nullptr) {
        boardId_->ShareBoardIdRegister(this);
    } else {
        ownStatus_ = new StatusRegister(this);
        hw::Register(kStatus, 2, ownStatus_);
    }
    attached_ = true;
    return true;
}

// Returns at once when not attached, so the destructor may follow an explicit Detach.
void SpiPort::Detach() {
    if (!attached_) {
        return;
    }
    hw::Unregister(this);
    if (boardId_ != nullptr) {
        boardId_->ShareBoardIdRegister(nullptr);
        boardId_ = nullptr;
    }
    if (ownStatus_ != nullptr) {
        hw::Unregister(ownStatus_);
        delete ownStatus_;
        ownStatus_ = nullptr;
    }
    attached_ = false;
}

void SpiPort::Connect(int select, SpiDevice* device) {
    if (select >= 0 && select < kDevices) {
        devices_[select] = device;
    }
}

void SpiPort::FailDone(uint32_t transfers) {
    failDone_ = transfers;
}

void SpiPort::StickMiso(bool stuck) {
    misoStuck_ = stuck;
}

uint32_t SpiPort::Transfers() const {
    return transfers_;
}

uint32_t SpiPort::PortResets() const {
    return resets_;
}

uint32_t SpiPort::Read(uint32_t offset, unsigned width) {
    const uint16_t value = offset == 0 ? control_ : status_;
    if (width == 1) {
        // Byte lanes of a big-endian half-word.
        return (offset & 1) == 0 ? value >> 8 : value & 0xFF;
    }
    return value;
}

void SpiPort::Write(uint32_t offset, unsigned width, uint32_t value) {
    // Only half-word writes to control act. AccessEnded runs after the control update, so the
    // devices see the port settled.
    if (offset == 0 && width == 2) {
        WriteControl(uint16_t(value));
        for (SpiDevice* device : devices_) {
            if (device != nullptr) {
                device->AccessEnded();
            }
        }
    }
}

SpiDevice* SpiPort::Selected(uint16_t control) const {
    // Bits 8–9 choose the device: 0x000 selects device 0 and 0x100 device 1. 0x200 and 0x300
    // select none.
    switch (control & 0x300) {
        case 0x000:
            return devices_[0];
        case 0x100:
            return devices_[1];
        default:
            return nullptr;
    }
}

void SpiPort::WriteControl(uint16_t value) {
    const uint16_t before = control_;
    control_ = value;
    // A reset deselects the device chosen before the write, clears status and forces control to
    // kDeselect; nothing is transferred.
    if ((value & kPortReset) != 0) {
        ++resets_;
        status_ = 0;
        if (SpiDevice* device = Selected(before)) {
            device->Deselect();
        }
        control_ = kDeselect;
        return;
    }
    SpiDevice* was = Selected(before);
    SpiDevice* now = Selected(value);
    if (was != now || ((before & 0x300) != (value & 0x300))) {
        if (was != nullptr) {
            was->Deselect();
        }
        if (now != nullptr) {
            now->Select();
        }
    }
    // A transfer starts only when kStart goes from clear to set; further writes with kStart held
    // start nothing.
    if ((value & kStart) == 0 || (before & kStart) != 0) {
        return;
    }
    ++transfers_;
    status_ = 0;
    // With kReceive the device is clocked with 0xFF instead of the control's low byte.
    const uint8_t mosi = (value & kReceive) != 0 ? 0xFF : uint8_t(value);
    uint8_t miso = now != nullptr ? now->Exchange(mosi) : 0xFF;
    if (misoStuck_) {
        miso = 0xFF;
    }
    status_ = miso;
    // After FailDone(n), the next n transfers leave kDone clear, while status still holds the MISO
    // byte.
    if (failDone_ > 0) {
        --failDone_;
    } else {
        status_ |= kDone;
    }
}

}  // namespace sim
