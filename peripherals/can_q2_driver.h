#pragma once
// CCANQ2Driver: the driver of the board's own CAN controller (the MCP2510 behind the display
// EPLD). Frames arrive in the controller's interrupt and go to the listening buses; writes are
// serialised by the mutex "canq2drv" and paced by a 2-tick pause. Nothing touches the chip while
// the EPLD is not programmed (g_EpldReady 0).

#include <cstdint>

#include "peripherals/can_driver.h"
#include "peripherals/mcp2510.h"
#include "platform/kernel/tx_api.h"
#include "runtime/interrupts.h"

class CCANQ2Driver : public can_driver, public Interrupt {
public:
    static constexpr uint32_t kIrqMask = CMCP2510::kIrqMask;
    static constexpr uint8_t kTimingIndex = 6;
    static constexpr ULONG kWritePause = 2;
    // Receive steps one interrupt serves at most (two buffers, and what arrives meanwhile).
    static constexpr int kDrainLimit = 16;

    // Records the process-wide instance; touches nothing.
    CCANQ2Driver();
    // Unregisters the interrupt source; the chip is not touched.
    ~CCANQ2Driver() override;

    bool WritePacket(uint32_t identifier, uint8_t flags, uint8_t length, const uint8_t* data,
                     uint8_t subAddress) override;
    // This driver only receives by interrupt.
    bool ReadPacket(uint32_t* identifier, uint8_t* flags, uint8_t* length, uint8_t* data) override;
    bool Initialize(uint32_t a, uint32_t b, uint32_t c) override;
    virtual void OnInterrupt();

    void Handler() override { OnInterrupt(); }

    CMCP2510& Chip() { return chip_; }
    static CCANQ2Driver* Instance() { return instance_; }
    static bool Initialised() { return initialised_; }

private:
    struct ReceiveBuffer {
        uint32_t identifier = 0;
        uint8_t flags = 0;
        uint8_t length = 0;
        uint8_t data[8] = {};
    };

    ReceiveBuffer rx_;
    CMCP2510 chip_;
    TX_MUTEX mutex_{};

    static CCANQ2Driver* instance_;
    static bool initialised_;
};
