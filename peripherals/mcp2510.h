#pragma once
// CMCP2510: the register-level driver of the board's MCP2510 CAN controller (device 0 of the SPI
// port): reset, bit timing, filters and masks, modes, the transmit buffers, receive service in
// the interrupt and recovery from repeated receive failures.

#include <cstdint>

#include "peripherals/spi.h"

class CMCP2510 {
public:
    // Registers.
    static constexpr uint8_t kCanstat = 0x0E, kCanctrl = 0x0F;
    static constexpr uint8_t kCnf3 = 0x28, kCnf2 = 0x29, kCnf1 = 0x2A;
    static constexpr uint8_t kCaninte = 0x2B, kCanintf = 0x2C, kEflg = 0x2D;
    static constexpr uint8_t kTxb0ctrl = 0x30, kTxb1ctrl = 0x40, kTxb2ctrl = 0x50;
    static constexpr uint8_t kRxb0ctrl = 0x60, kRxb1ctrl = 0x70;
    // The interrupt controller source of the chip's INT pin.
    static constexpr uint32_t kIrqMask = 0x4;
    // Consecutive failures before this one after which the chip is re-initialised.
    static constexpr uint8_t kOverflowLimit = 6;
    static constexpr uint8_t kEmptyLimit = 4;
    static constexpr int kConfigModeTries = 50;
    static constexpr uint32_t kConfigModeSleep = 10;

    // One step of receive service.
    enum class Step {
        kFrame,         // a frame was read
        kOverflow,      // a receive buffer overflowed; its frame is dropped
        kTransmitDone,  // a transmit-complete flag was cleared
        kNothing,       // nothing pending
    };

    CMCP2510() = default;
    virtual ~CMCP2510() = default;

    // idMode 1 extended identifiers, 0 standard; timingIndex 0-8; interruptSetting non-zero
    // programs and enables the INT line.
    bool Init(uint8_t idMode, uint8_t timingIndex, uint32_t interruptSetting);
    void SetBitTiming(uint8_t index);
    bool Transmit(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data);
    // One event per call; true when a frame was read (length at most 8).
    bool Receive(uint32_t* identifier, uint8_t* remote, uint8_t* length, uint8_t* data);
    // The same with the kind of step. countEmpty false: a step that finds nothing pending (the
    // end of a drain after a frame) is no failure.
    Step ReceiveStep(uint32_t* identifier, uint8_t* remote, uint8_t* length, uint8_t* data,
                     bool countEmpty);
    bool IsBusOff();

    uint8_t ReadRegister(uint8_t reg);
    void WriteRegister(uint8_t reg, uint8_t value);
    void BitModify(uint8_t reg, uint8_t mask, bool set);
    uint8_t ReadStatus();
    void Reset();

    // The 13-byte transmit image: SIDH, SIDL, EID8, EID0, eight data bytes, DLC.
    static void BuildImage(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data,
                           bool extended, uint8_t image[13]);

    bool IsInitialised() const { return initialised_ != 0; }
    uint8_t IdMode() const { return idMode_; }
    uint8_t TimingIndex() const { return timingIndex_; }
    uint8_t Failures() const { return failures_; }
    uint32_t InterruptSetting() const { return interruptSetting_; }
    // Times the chip was re-initialised by receive failures.
    uint32_t Recoveries() const { return recoveries_; }

private:
    // A failure of the receive service: re-initialises the chip past the limit.
    void CountFailure(uint8_t limit);
    void LoadTxBuffer(uint8_t control, const uint8_t image[13]);
    bool ReadFrame(uint8_t base, uint32_t* identifier, uint8_t* remote, uint8_t* length,
                   uint8_t* data);

    CSPI spi_;
    uint8_t initialised_ = 0;
    uint8_t idMode_ = 1;
    uint8_t timingIndex_ = 0;
    uint8_t failures_ = 0;
    uint32_t interruptSetting_ = 0;
    uint32_t recoveries_ = 0;
};
