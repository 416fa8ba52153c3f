#pragma once
// CSPI: byte transfers over the board's SPI port (control 0xF0200002, status 0xF0200004, both
// 16-bit). Waits are bounded busy loops, so they run in interrupt context too.

#include <cstdint>

class CSPI {
public:
    static constexpr uint32_t kControl = 0xF0200002;
    static constexpr uint32_t kStatus = 0xF0200004;
    static constexpr uint16_t kDeselect = 0x200;
    static constexpr uint16_t kReceive = 0x400;
    static constexpr uint16_t kStart = 0x800;
    static constexpr uint16_t kPortReset = 0x1000;
    static constexpr uint16_t kDone = 0x100;
    static constexpr uint32_t kPollLimit = 10000;

    virtual ~CSPI() = default;

    // Chip select 0 or 1 (any other value deselects). Always true.
    bool WriteByte(uint8_t select, uint8_t byte);
    // Chip select 0 or 1 only (else 0 at once): the byte received.
    uint8_t ReadByte(uint8_t select);
    // Control 0x1200, then 0x200.
    void Reset();
    // Control 0x200: the selected device's instruction ends.
    void Deselect();
    // An empty busy loop of that many rounds.
    static void Pause(unsigned rounds);

private:
    static uint16_t SelectCode(uint8_t select);
    static void WriteControl(uint16_t value, unsigned settle = kSettle);
    void WaitDone();

    static constexpr unsigned kSettle = 14;
    static constexpr unsigned kResetSettle = 50;
};
