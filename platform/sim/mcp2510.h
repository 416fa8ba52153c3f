#pragma once
// The board's CAN controller, a Microchip MCP2510, as its data sheet describes it: the register
// file (0x00-0x7F, CANSTAT and CANCTRL mirrored at every xE / xF), the SPI instructions (reset
// 0xC0, read 0x03, write 0x02, bit modify 0x05, read status 0xA0, request-to-send 0x80-0x87),
// the operating modes, three transmit and two receive buffers, filters and masks, the error
// counters, and the INT pin (active low) on a wire input of the interrupt controller.
//
// - CNF1-3, the filters and the masks take writes only in configuration mode. A requested mode
//   reaches CANSTAT after the given number of further SPI instructions (0: the next one sees
//   it); a reset enters configuration mode the same way.
// - TXREQ in normal mode sends the buffer (highest TXP, then the higher buffer, first; one frame
//   on the wire at a time). Acknowledged: TXREQ clears and TXnIF is set. Not: TXERR, TEC + 8 and
//   another try next tick: error warning at 96, error-passive at 128, bus-off above 255 (no
//   sending until the bus-off recovery time or a reset).
// - A frame taken off the wire in normal or listen-only mode (acknowledged in normal mode only)
//   goes to RXB0 when its filters pass it and RX0IF is clear, to RXB1 when BUKT rolls it over or
//   RXB1's filters pass it and RX1IF is clear; otherwise RX0OVR / RX1OVR. A mask of 0 passes
//   every frame of either identifier width.
// - INT is low while CANINTE & CANINTF is not 0.
// - Within an SPI access, the INT pin's change, a transmission that starts and a request for the
//   network's ticks wait until the access has ended (AccessEnded): they may reach the kernel.
// Faults: mode changes never reach CANSTAT; received frames carry a forced DLC (up to 15); a
// spurious INT pulse; transmits that never end (TXREQ stays set, nothing goes out).

#include <cstdint>

#include "platform/sim/can_node.h"
#include "platform/sim/spi_device.h"

namespace sim {

class Uic;

class Mcp2510 : public SpiDevice, public CanNode {
public:
    // Registers.
    static constexpr uint8_t kTec = 0x1C, kRec = 0x1D;
    static constexpr uint8_t kCanstat = 0x0E, kCanctrl = 0x0F;
    static constexpr uint8_t kCnf3 = 0x28, kCnf2 = 0x29, kCnf1 = 0x2A;
    static constexpr uint8_t kCaninte = 0x2B, kCanintf = 0x2C, kEflg = 0x2D;
    static constexpr uint8_t kTxb0ctrl = 0x30, kTxb1ctrl = 0x40, kTxb2ctrl = 0x50;
    static constexpr uint8_t kRxb0ctrl = 0x60, kRxb1ctrl = 0x70;
    // Modes (CANSTAT / CANCTRL bits 7-5).
    static constexpr uint8_t kModeNormal = 0x00, kModeSleep = 0x20, kModeLoopback = 0x40,
                             kModeListen = 0x60, kModeConfig = 0x80;
    // EFLG bits.
    static constexpr uint8_t kEwarn = 0x01, kRxwar = 0x02, kTxwar = 0x04, kRxep = 0x08,
                             kTxep = 0x10, kTxbo = 0x20, kRx0ovr = 0x40, kRx1ovr = 0x80;
    // Bus-off lasts this many ticks (128 x 11 recessive bits at 100 kbit/s, rounded up).
    static constexpr uint32_t kBusOffTicks = 2;
    // The board's oscillator: the controller's timing index 6 (prescaler 9, 8 quanta a bit)
    // gives 100 kbit/s.
    static constexpr uint32_t kOscillatorHz = 16000000;

    // irqMask: the interrupt controller source the INT pin drives (null uic: none).
    Mcp2510(Uic* uic, uint32_t irqMask);

    // Power-up state (as a reset).
    void PowerUp();

    // The bit rate CNF1-3 give: the oscillator over 2 x (prescaler + 1) x quanta a bit. The
    // network takes it each time the controller leaves configuration mode.
    uint32_t BitRate() const;

    // Faults.
    void SetModeDelay(uint32_t instructions) { modeDelay_ = instructions; }
    void FreezeMode(bool frozen) { modeFrozen_ = frozen; }
    // 0: off; else every received frame's DLC reads this (0-15).
    void ForceReceiveDlc(uint8_t dlc) { forcedDlc_ = dlc; }
    void PulseSpuriousInterrupt();
    void HangTransmits(bool hang) { hangTransmits_ = hang; }

    // Inspection.
    uint8_t Register(uint8_t address) const { return regs_[address & 0x7F]; }
    uint8_t Mode() const { return regs_[kCanstat] & 0xE0; }
    bool IntLow() const { return intLow_; }
    uint32_t FramesSent() const { return framesSent_; }
    uint32_t FramesReceived() const { return framesReceived_; }
    uint32_t Overflows() const { return overflows_; }
    uint32_t Resets() const { return resets_; }

    // SpiDevice.
    void Select() override;
    uint8_t Exchange(uint8_t mosi) override;
    void Deselect() override;
    void AccessEnded() override;

    // CanNode.
    bool Receive(const CanFrame& frame) override;
    void Sent(const CanFrame& frame, bool acknowledged) override;
    void Tick(uint64_t now) override;
    // While bus-off or a requested transmission waits to start.
    bool WantsTicks() const override;

private:
    enum class Spi {
        kIdle,
        kInstruction,
        kReadAddress,
        kRead,
        kWriteAddress,
        kWrite,
        kModifyAddress,
        kModifyMask,
        kModifyData,
        kStatus
    };

    void Reset();
    uint8_t ReadRegister(uint8_t address) const;
    void WriteRegister(uint8_t address, uint8_t value);
    void BitModify(uint8_t address, uint8_t mask, uint8_t data);
    uint8_t ReadStatus() const;
    void RequestMode(uint8_t mode);
    void StartTransmit();
    bool Passes(const CanFrame& frame, int buffer) const;
    void Load(int buffer, const CanFrame& frame);
    void AttemptFailed(int buffer);
    void UpdateErrorFlags();
    void UpdateInt();

    Uic* uic_;
    uint32_t irqMask_;
    uint8_t regs_[128] = {};
    Spi spi_ = Spi::kIdle;
    uint8_t address_ = 0;
    uint8_t mask_ = 0;
    // Mode change in progress.
    bool modePending_ = false;
    uint8_t pendingMode_ = 0;
    uint32_t modeCountdown_ = 0;
    uint32_t modeDelay_ = 0;
    bool modeFrozen_ = false;
    uint8_t forcedDlc_ = 0;
    bool hangTransmits_ = false;
    // The buffer whose frame is on the wire (-1 none), and the reset count it belongs to.
    int onWire_ = -1;
    uint32_t wireEpoch_ = 0;
    uint32_t busOffTicks_ = 0;
    // An SPI access under way, and what it left for its end.
    bool inAccess_ = false;
    bool intChanged_ = false;
    bool transmitWanted_ = false;
    bool ticksWanted_ = false;
    uint32_t tec_ = 0;
    uint32_t rec_ = 0;
    bool intLow_ = false;
    uint32_t framesSent_ = 0;
    uint32_t framesReceived_ = 0;
    uint32_t overflows_ = 0;
    uint32_t resets_ = 0;
};

}  // namespace sim
