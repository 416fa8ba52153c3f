#pragma once
// The board's SPI port: two 16-bit registers.
//   control 0xF0200002: bits 0-7 the byte to send; bits 8-9 chip select (0x000 device 0, 0x100
//           device 1, 0x200 or 0x300 none); 0x400 receive direction (the byte sent is 0xFF);
//           0x800 start: a write that sets it after a write without it runs one transfer;
//           0x1000 port reset (deselects, clears done)
//   status  0xF0200004: 0x100 transfer done; bits 0-7 the byte received. The same address is the
//           product board id strap (bits 9-12): the port answers it through the battery-backed
//           registers' model (Nvram::ShareBoardIdRegister) when there is one.
// Faults: done stays clear for the next N transfers; MISO stuck at 0xFF.
// Driven by firmware and the kernel's tick, one at a time (no host helper touches it).

#include <cstdint>

#include "platform/sim/hw.h"
#include "platform/sim/spi_device.h"

namespace sim {

class Nvram;

class SpiPort : public hw::Device {
public:
    static constexpr uint32_t kControl = 0xF0200002;
    static constexpr uint32_t kStatus = 0xF0200004;
    static constexpr uint16_t kDeselect = 0x200;
    static constexpr uint16_t kReceive = 0x400;
    static constexpr uint16_t kStart = 0x800;
    static constexpr uint16_t kPortReset = 0x1000;
    static constexpr uint16_t kDone = 0x100;
    static constexpr int kDevices = 2;

    SpiPort() = default;
    ~SpiPort() override;
    SpiPort(const SpiPort&) = delete;
    SpiPort& operator=(const SpiPort&) = delete;

    // Places the control register on the bus, and the status register through the board id
    // strap's model (or on its own when there is none).
    bool Attach(Nvram* boardId);
    void Detach();

    // Device 0 or 1 (null: nothing answers, MISO reads 0xFF).
    void Connect(int select, SpiDevice* device);

    void FailDone(uint32_t transfers);
    void StickMiso(bool stuck);

    uint32_t Transfers() const;
    uint32_t PortResets() const;

    // Offset 0 control, 2 status.
    uint32_t Read(uint32_t offset, unsigned width) override;
    void Write(uint32_t offset, unsigned width, uint32_t value) override;

private:
    // Register halves as the bus sees them.
    class StatusRegister;

    void WriteControl(uint16_t value);
    // The device the select code names, or null.
    SpiDevice* Selected(uint16_t control) const;

    SpiDevice* devices_[kDevices] = {};
    uint16_t control_ = kDeselect;
    uint16_t status_ = 0;
    uint32_t failDone_ = 0;
    bool misoStuck_ = false;
    uint32_t transfers_ = 0;
    uint32_t resets_ = 0;
    Nvram* boardId_ = nullptr;
    StatusRegister* ownStatus_ = nullptr;
    bool attached_ = false;
};

}  // namespace sim
