/*
 * Drives the CAN controller over SPI one register at a time: each primitive is a single SPI
 * transaction under an interrupt mask, and everything else is built from them. Init resets the
 * chip, waits for configuration mode, loads timing, masks and filters, then programs the interrupt
 * controller. Transmit packs a frame into a 13-byte image and loads the first idle transmit
 * buffer. ReceiveStep serves one pending event per call and counts failures in failures_; past a
 * limit it re-initialises the chip with the settings Init last stored.
 */
#include "peripherals/mcp2510.h"

#include <algorithm>
#include <iterator>

#include "peripherals/interrupt_mask.h"
#include "runtime/debug_print.h"
#include "runtime/os_wrappers.h"
#include "runtime/register_access.h"

namespace {

constexpr uint8_t kChip = 0;
constexpr uint8_t kInstructionReset = 0xC0, kInstructionRead = 0x03, kInstructionWrite = 0x02,
                  kInstructionBitModify = 0x05, kInstructionReadStatus = 0xA0;
constexpr uint8_t kTxreq = 0x08;
constexpr uint8_t kExtendedBit = 0x08;
constexpr uint8_t kRemoteDlc = 0x40;
constexpr unsigned kResetPause = 10000;

struct Timing {
    uint8_t cnf1;
    uint8_t cnf2;
};
constexpr Timing kTimings[9] = {{0x01, 0x90}, {0x01, 0xA0}, {0x03, 0x90},
                                {0x04, 0x90}, {0x04, 0xA0}, {0x07, 0x90},
                                {0x09, 0x90}, {0x09, 0xA0}, {0x13, 0x90}};
constexpr uint8_t kCnf3Value = 0x02;

// Receive buffers: frame registers from base (SIDH), overflow bit in EFLG, flag in CANINTF.
struct RxBuffer {
    uint8_t base;
    uint8_t overflow;
    uint8_t flag;
    uint8_t statusBit;
};
constexpr RxBuffer kRx[2] = {{0x61, 0x40, 0x01, 0x01}, {0x71, 0x80, 0x02, 0x02}};

}  // namespace

// Instruction, address and returned byte all run under one mask, so the interrupt-time receive
// service cannot start its own transaction between them; the other primitives below do the same.
uint8_t CMCP2510::ReadRegister(uint8_t reg) {
    InterruptMask masked;
    spi_.WriteByte(kChip, kInstructionRead);
    spi_.WriteByte(kChip, reg);
    const uint8_t value = spi_.ReadByte(kChip);
    spi_.Deselect();
    return value;
}

void CMCP2510::WriteRegister(uint8_t reg, uint8_t value) {
    InterruptMask masked;
    spi_.WriteByte(kChip, kInstructionWrite);
    spi_.WriteByte(kChip, reg);
    spi_.WriteByte(kChip, value);
    spi_.Deselect();
}

void CMCP2510::BitModify(uint8_t reg, uint8_t mask, bool set) {
    InterruptMask masked;
    spi_.WriteByte(kChip, kInstructionBitModify);
    spi_.WriteByte(kChip, reg);
    spi_.WriteByte(kChip, mask);
    spi_.WriteByte(kChip, set ? 0xFF : 0x00);
    spi_.Deselect();
}

uint8_t CMCP2510::ReadStatus() {
    InterruptMask masked;
    spi_.WriteByte(kChip, kInstructionReadStatus);
    const uint8_t value = spi_.ReadByte(kChip);
    spi_.Deselect();
    return value;
}

void CMCP2510::Reset() {
    InterruptMask masked;
    spi_.WriteByte(kChip, kInstructionReset);
    spi_.Deselect();
}

void CMCP2510::SetBitTiming(uint8_t index) {
    // An index of 9 or more writes nothing, which leaves the chip's previous timing in place.
    if (index >= std::size(kTimings)) {
        return;
    }
    WriteRegister(kCnf1, kTimings[index].cnf1);
    WriteRegister(kCnf2, kTimings[index].cnf2);
    WriteRegister(kCnf3, kCnf3Value);
}

bool CMCP2510::Init(uint8_t idMode, uint8_t timingIndex, uint32_t interruptSetting) {
    // These are stored before anything can fail, so a recovery re-init from CountFailure reuses
    // them even when this call returns false.
    idMode_ = idMode;
    timingIndex_ = timingIndex;
    // The chip's source stays disabled in the interrupt controller while the chip is reset and
    // reprogrammed. It is enabled again only at the end, and only when interruptSetting is
    // non-zero, so Init with 0 leaves it off.
    uic_write_enable(uic_read_enable() & ~kIrqMask);

    Reset();
    CSPI::Pause(kResetPause);
    bool configuration = false;
    for (int i = 0; i < kConfigModeTries && !configuration; ++i) {
        // Returns at once in interrupt context, where the kernel refuses to sleep.
        os_thread_sleep(kConfigModeSleep);
        // Per the failure message below, the top three CANSTAT bits read 0x80 in configuration
        // mode; the loop gives up after kConfigModeTries reads.
        configuration = (ReadRegister(kCanstat) & 0xE0) == 0x80;
    }
    if (!configuration) {
        DebugPrint("failed to reach configuration mode\n");
        return false;
    }

    SetBitTiming(timingIndex);
    for (uint8_t reg = 0x20; reg <= 0x27; ++reg) {
        WriteRegister(reg, 0x00);  // RXM0, RXM1: every identifier passes
    }
    for (uint8_t reg = 0x08; reg <= 0x0B; ++reg) {
        WriteRegister(reg, 0xFF);  // RXF2
    }
    for (uint8_t reg = 0x10; reg <= 0x1B; ++reg) {
        WriteRegister(reg, 0xFF);  // RXF3-RXF5
    }

    // Requests the mode whose CANSTAT bits read 0, retrying through 0x8F at most three times. Init
    // goes on and returns true whatever mode the chip ends in.
    WriteRegister(kCanctrl, 0x0F);
    for (int i = 0; i < 3 && (ReadRegister(kCanstat) & 0xE0) != 0; ++i) {
        WriteRegister(kCanctrl, 0x8F);
        WriteRegister(kCanctrl, 0x0F);
    }

    WriteRegister(kCaninte, 0x03);
    WriteRegister(kRxb0ctrl, 0x04);
    ReadRegister(kRxb0ctrl);
    WriteRegister(kRxb1ctrl, 0x00);
    ReadRegister(kRxb1ctrl);
    WriteRegister(kCanintf, 0x00);
    WriteRegister(kTxb0ctrl, 0x03);
    WriteRegister(kTxb1ctrl, 0x03);
    WriteRegister(kTxb2ctrl, 0x03);

    // A setting of 0 leaves interruptSetting_ at its previous value, and CountFailure passes that
    // value back, so a recovery re-init enables the line again.
    if (interruptSetting != 0) {
        interruptSetting_ = interruptSetting;
        uic_write_critical(uic_read_critical() & ~kIrqMask);
        uic_write_polarity(uic_read_polarity() & ~kIrqMask);
        uic_write_trigger(uic_read_trigger() | kIrqMask);
        uic_write_status(kIrqMask);
        uic_write_enable(uic_read_enable() | kIrqMask);
    }
    initialised_ = 1;
    return true;
}

void CMCP2510::BuildImage(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data,
                          bool extended, uint8_t image[13]) {
    if (extended) {
        // The 29-bit identifier is split as follows: bits 28-21 go to SIDH, and bits 20-18 go to
        // the top of SIDL beside the extended bit and bits 17-16. Bits 15-8 go to EID8 and bits
        // 7-0 to EID0.
        image[0] = uint8_t(identifier >> 21);
        image[1] =
            uint8_t(((identifier >> 18) & 0x07) << 5 | kExtendedBit | ((identifier >> 16) & 0x03));
        image[2] = uint8_t(identifier >> 8);
        image[3] = uint8_t(identifier);
    } else {
        // Standard identifier 0x123 gives SIDH 0x123 >> 3 = 0x24 and SIDL (0x123 & 7) << 5 = 0x60;
        // ReadFrame turns these back into 0x123.
        image[0] = uint8_t(identifier >> 3);
        image[1] = uint8_t((identifier & 0x07) << 5);
        image[2] = 0;
        image[3] = 0;
    }
    // Eight bytes are copied whatever the length, so a non-null data must hold eight; null sends
    // zeros.
    for (int i = 0; i < 8; ++i) {
        image[4 + i] = data != nullptr ? data[i] : 0;
    }
    // Every bit of length except 0x40 is kept, and 0x40 is set for any non-zero flags: length 8
    // with flags 1 gives 0x48.
    image[12] = uint8_t((length & ~kRemoteDlc) | (flags != 0 ? kRemoteDlc : 0));
}

void CMCP2510::LoadTxBuffer(uint8_t control, const uint8_t image[13]) {
    for (int i = 0; i < 4; ++i) {
        WriteRegister(uint8_t(control + 1 + i), image[i]);
    }
    WriteRegister(uint8_t(control + 5), image[12]);
    for (int i = 0; i < 8; ++i) {
        WriteRegister(uint8_t(control + 6 + i), image[4 + i]);
    }
    // TXREQ is set last, by read-modify-write, after the identifier, DLC and data registers are
    // loaded.
    WriteRegister(control, uint8_t(ReadRegister(control) | kTxreq));
}

bool CMCP2510::Transmit(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data) {
    if (initialised_ == 0) {
        return false;
    }
    // The whole transmit with interrupts masked: a re-initialisation from the interrupt between
    // the buffer writes would otherwise send a half-loaded frame.
    InterruptMask masked;
    uint8_t image[13];
    BuildImage(identifier, flags, length, data, idMode_ != 0, image);
    // The first buffer without TXREQ pending takes the frame. With all three busy, nothing is sent
    // and false is returned.
    for (uint8_t control : {kTxb0ctrl, kTxb1ctrl, kTxb2ctrl}) {
        if ((ReadRegister(control) & kTxreq) == 0) {
            LoadTxBuffer(control, image);
            return true;
        }
    }
    return false;
}

bool CMCP2510::ReadFrame(uint8_t base, uint32_t* identifier, uint8_t* remote, uint8_t* length,
                         uint8_t* data) {
    const uint8_t sidh = ReadRegister(base);
    const uint8_t sidl = ReadRegister(uint8_t(base + 1));
    const uint8_t dlc = ReadRegister(uint8_t(base + 4));
    // Remote is returned as the raw masked bit (0x40 from DLC or 0x10 from SIDL), not as 1.
    if ((sidl & kExtendedBit) != 0) {
        const uint8_t eid8 = ReadRegister(uint8_t(base + 2));
        const uint8_t eid0 = ReadRegister(uint8_t(base + 3));
        *identifier = uint32_t(eid0) | uint32_t(eid8) << 8 | uint32_t(sidl & 0x03) << 16 |
                      uint32_t(sidl & 0xE0) << 13 | uint32_t(sidh) << 21;
        *remote = dlc & 0x40;
    } else {
        *identifier = uint32_t(sidl >> 5) | uint32_t(sidh) << 3;
        *remote = sidl & 0x10;
    }
    for (int i = 0; i < 8; ++i) {
        data[i] = ReadRegister(uint8_t(base + 5 + i));
    }
    // The chip reports a length up to 15; the frame holds eight bytes.
    *length = std::min<uint8_t>(dlc & 0x0F, 8);
    return true;
}

void CMCP2510::CountFailure(uint8_t limit) {
    // The count from before this failure is compared with the limit, so with limit 6 the seventh
    // consecutive failure (before = 6) re-initialises. Init leaves failures_ as it is, so every
    // further failure re-initialises again until a frame resets the count, which saturates at 255.
    const uint8_t before = failures_;
    if (failures_ < 0xFF) {
        ++failures_;
    }
    if (before >= limit) {
        ++recoveries_;
        Init(idMode_, timingIndex_, interruptSetting_);
    }
}

CMCP2510::Step CMCP2510::ReceiveStep(uint32_t* identifier, uint8_t* remote, uint8_t* length,
                                     uint8_t* data, bool countEmpty) {
    // Null outputs return kNothing without touching the chip or the failure count.
    if (identifier == nullptr || remote == nullptr || length == nullptr || data == nullptr) {
        return Step::kNothing;
    }
    const uint8_t eflg = ReadRegister(kEflg);
    const uint8_t status = ReadStatus();
    // Buffer 0 is served before buffer 1, and only one event is handled per call.
    for (const RxBuffer& rx : kRx) {
        if ((status & rx.statusBit) == 0) {
            continue;
        }
        if ((eflg & rx.overflow) == 0) {
            ReadFrame(rx.base, identifier, remote, length, data);
            BitModify(kCanintf, rx.flag, false);
            failures_ = 0;
            return Step::kFrame;
        }
        // The overflowed frame is never read. Both its interrupt flag and its overflow bit are
        // cleared, and the overflow counts as a failure.
        BitModify(kCanintf, rx.flag, false);
        BitModify(kEflg, rx.overflow, false);
        CountFailure(kOverflowLimit);
        return Step::kOverflow;
    }
    static constexpr struct {
        uint8_t statusBit;
        uint8_t flag;
    } kTx[3] = {{0x08, 0x04}, {0x20, 0x08}, {0x80, 0x10}};
    // Only the first set transmit flag is cleared per call; a transmit completion neither counts
    // as a failure nor resets the count.
    for (const auto& tx : kTx) {
        if ((status & tx.statusBit) != 0) {
            BitModify(kCanintf, tx.flag, false);
            return Step::kTransmitDone;
        }
    }
    // With kEmptyLimit 4, the fifth consecutive empty step re-initialises the chip.
    if (countEmpty) {
        CountFailure(kEmptyLimit);
    }
    return Step::kNothing;
}

bool CMCP2510::Receive(uint32_t* identifier, uint8_t* remote, uint8_t* length, uint8_t* data) {
    return ReceiveStep(identifier, remote, length, data, true) == Step::kFrame;
}

bool CMCP2510::IsBusOff() {
    return (ReadRegister(kEflg) & (0x20 | 0x10 | 0x08)) != 0;
}
