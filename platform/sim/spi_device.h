#pragma once
// A device on the board's SPI port: selected, one byte exchanged per transfer (the byte sent in,
// the byte it shifts out back), deselected.

#include <cstdint>

namespace sim {

class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    // Chip select goes active: a new instruction begins.
    virtual void Select() = 0;
    // One transfer: the byte on MOSI in, the byte on MISO out.
    virtual uint8_t Exchange(uint8_t mosi) = 0;
    // Chip select goes inactive: the instruction ends.
    virtual void Deselect() = 0;
    // The register access of the port that called the above has ended: what the device held
    // back meanwhile (its interrupt line's change, a wake-up of the kernel's) goes out now, so
    // that a handler it runs finds the port and the device between accesses.
    virtual void AccessEnded() {}
};

}  // namespace sim
