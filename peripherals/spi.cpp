/*
 * Drives the SPI port by writing control words, each followed by a short busy pause, and by
 * polling the status register for the done bit. A transfer writes the select code, then adds the
 * data or the receive bit, repeats that word with the start bit, waits for done, and writes it
 * again without start. A read returns the low byte of the status register.
 */
#include "peripherals/spi.h"

#include "platform/sim/hw.h"
#include "runtime/debug_print.h"

uint16_t CSPI::SelectCode(uint8_t select) {
    // Select 0 gives 0x000, 1 gives 0x100, and anything else gives the deselect code 0x200.
    return select == 0 ? 0x000 : select == 1 ? 0x100 : kDeselect;
}

void CSPI::WriteControl(uint16_t value, unsigned settle) {
    hw::Write16(kControl, value);
    Pause(settle);
}

void CSPI::Pause(unsigned rounds) {
    for (unsigned i = 0; i < rounds; ++i) {
        asm volatile("" ::: "memory");
    }
}

void CSPI::WaitDone() {
    for (uint32_t reads = 0; reads < kPollLimit; ++reads) {
        if ((hw::Read16(kStatus) & kDone) != 0) {
            return;
        }
    }
    // After kPollLimit reads without the done bit, the port is reset and the transfer goes on as
    // if finished.
    DebugPrint("SPI Write Error\n");
    Reset();
}

bool CSPI::WriteByte(uint8_t select, uint8_t byte) {
    const uint16_t code = SelectCode(select);
    WriteControl(code);
    WriteControl(uint16_t(code | byte));
    WriteControl(uint16_t(code | byte | kStart));
    WaitDone();
    WriteControl(uint16_t(code | byte));
    return true;
}

uint8_t CSPI::ReadByte(uint8_t select) {
    if (select > 1) {
        return 0;
    }
    const uint16_t code = SelectCode(select);
    WriteControl(code);
    WriteControl(uint16_t(code | kReceive));
    WriteControl(uint16_t(code | kReceive | kStart));
    WaitDone();
    WriteControl(uint16_t(code | kReceive));
    return uint8_t(hw::Read16(kStatus));
}

void CSPI::Reset() {
    WriteControl(kPortReset | kDeselect);
    WriteControl(kDeselect, kResetSettle);
}

void CSPI::Deselect() {
    WriteControl(kDeselect);
}
