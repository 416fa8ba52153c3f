/*
 * Models the display EPLD's register file. Load checks a bitstream and resets every register. Read
 * and Write accept only aligned 16-bit accesses inside the window, and only once the EPLD is
 * programmed. Writing the control register runs a module-bus step through Control, using the
 * command and address registers written before it; results come back through the data and status
 * registers. ReceiveFrame passes each frame, padded with dark bytes to width x height x 3, to the
 * frame-out callback together with the current brightness register.
 */
#include "platform/sim/epld.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/epld_bitstream.h"
#include "platform/sim/module_bus.h"

namespace sim {

bool Epld::Load(const uint8_t* bitstream, size_t size) {
    // Cleared before parsing, so a malformed bitstream leaves the EPLD unprogrammed rather than
    // still running the previous load.
    programmed_ = false;
    uint8_t version = 0;
    if (!ParseEpldBitstream(bitstream, size, &version)) {
        return false;
    }
    // A successful load clears geometry, brightness and all command results, so the driver must
    // write them again after every load.
    std::memset(regs_, 0, sizeof regs_);
    version_ = version;
    readBack_ = 0;
    data_ = 0;
    answer_ = 0;
    programmed_ = true;
    loads_++;
    return true;
}

uint16_t Epld::Register(uint32_t offset) const {
    // Returns the stored words as written, without the computed views ReadRegister gives; offsets
    // past the window give 0xFFFF.
    return offset < kSize ? regs_[offset / 2] : 0xFFFF;
}

uint16_t Epld::ReadRegister(uint32_t offset) const {
    switch (offset) {
        case kMemoryMap:
            return memoryMap_;
        case kColumns:
            return regs_[kWidth / 2];
        case kRows:
            return regs_[kHeight / 2];
        case kVersion:
            return version_;
        case kData:
            return data_;
        case kStatus:
            // The bus answer fills the high byte and the written status keeps only its low byte,
            // e.g. answer 0x05 with 0x1234 written reads 0x0534.
            return uint16_t(answer_ << 8 | (regs_[kStatus / 2] & 0xFF));
        default:
            return regs_[offset / 2];
    }
}

uint32_t Epld::Read(uint32_t offset, unsigned width) {
    if (!programmed_ || width != 2 || offset % 2 != 0 || offset >= kSize) {
        // Reads like a floating bus: width 1 gives 0xFF and width 2 gives 0xFFFF; width 4 is
        // handled apart because 1u << 32 is undefined.
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    }
    return ReadRegister(offset);
}

void Epld::Write(uint32_t offset, unsigned width, uint32_t value) {
    if (!programmed_ || width != 2 || offset % 2 != 0 || offset >= kSize) {
        return;
    }
    regs_[offset / 2] = uint16_t(value);
    if (offset == kControl) {
        Control(uint16_t(value));
    }
}

// Module-bus commands run when the control register starts them.
void Epld::Control(uint16_t value) {
    const uint16_t command = regs_[kCommand / 2];
    const uint16_t address = regs_[kAddress / 2];
    const unsigned code = command & 0xFF;
    const unsigned argument = command >> 8;
    // With no module bus, every step leaves answer and data at zero.
    if (bus_ == nullptr) {
        answer_ = 0;
        data_ = 0;
        return;
    }
    if (value == kStartCommand) {
        if (code == 0x40) {
            if (queryHook_) {
                queryHook_();
            }
            answer_ = bus_->Query(argument, address & 0xFF);
        } else if (code % 8 == 0 && code >= 8 && code <= 8 * 15) {
            readBack_ =
                bus_->TestReadBack(argument, address & 0xFF, code / 8 - 1, uint8_t(address >> 8));
        }
    } else if (value == kStartWrite) {
        if (code == 8) {
            bus_->SelectChannel(argument, address & 0xFF, address >> 8);
        }
    } else if (value == kSelectReadBack) {
        data_ = readBack_;
    } else {
        // Any control value other than the three named ones is passed to the bus as the index of a
        // result word.
        data_ = bus_->ResultWord(value);
    }
}

void Epld::ReceiveFrame(const uint8_t* bytes, size_t size) {
    if (!programmed_) {
        return;
    }
    const uint16_t width = regs_[kWidth / 2];
    const uint16_t height = regs_[kHeight / 2];
    const size_t need = size_t(width) * height * 3;
    const uint8_t* pixels = bytes;
    // A null or short delivery is copied into frame_ and zero-filled; e.g. 4 x 2 needs 24 bytes,
    // so 10 given leaves 14 dark. A full-size delivery is passed on without a copy.
    if (bytes == nullptr || size < need) {
        frame_.assign(need, 0);
        if (bytes != nullptr) {
            std::memcpy(frame_.data(), bytes, size);
        }
        pixels = frame_.data();
    }
    // Counted even when no frame-out callback is set.
    frames_++;
    if (frameOut_) {
        frameOut_(width, height, pixels, need, regs_[kBrightness / 2]);
    }
}

}  // namespace sim
