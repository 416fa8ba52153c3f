/*
 * Simulates an Ethernet MAC and its MAL channel 0 as a register window plus DCRs. Frames from the
 * network enter inbox_ through Offer, and Pump moves them into the receive descriptor ring.
 * Writing TxMode0 with bit 31 walks the transmit ring and hands each frame to the sink. Register
 * state changes only under mutex_, and the sink, Pump scheduling and Notify run after the lock is
 * released. With no ready receive descriptor, ringFull_ keeps frames queued until a register or
 * DCR write lets PumpIfRingTakes schedule Pump again.
 */
#include "platform/sim/emac.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kMode0 = 0x00;
constexpr uint32_t kTxMode0 = 0x08;
constexpr uint32_t kRxMode = 0x10;
constexpr uint32_t kIsr = 0x14;
constexpr uint32_t kAddrHigh = 0x1C;
constexpr uint32_t kAddrLow = 0x20;
constexpr uint32_t kStacr = 0x5C;

constexpr uint32_t kSoftReset = 0x20000000;
constexpr uint32_t kTxEnable = 0x10000000;
constexpr uint32_t kRxEnable = 0x08000000;
constexpr uint32_t kIdle = 0xC0000000;
constexpr uint32_t kChannel0 = 0x80000000;

// MAL DCRs, as indexes from 0x180.
constexpr uint32_t kMalFirst = 0x180;
constexpr uint32_t kMalCount = 0x70;
constexpr uint32_t kCfg = 0x00, kEsr = 0x01, kTxCasr = 0x04, kTxCarr = 0x05, kTxEob = 0x06,
                   kTxDei = 0x07, kRxCasr = 0x10, kRxCarr = 0x11, kRxEob = 0x12, kRxDei = 0x13,
                   kTxCtp = 0x20, kRxCtp = 0x40, kRcbs = 0x60;
constexpr uint32_t kChipControl = 0xAA;

constexpr uint16_t kReady = 0x8000;
constexpr uint16_t kWrap = 0x4000;
constexpr uint16_t kInterrupt = 0x0400;
constexpr uint16_t kTooLong = 0x0002;

// Descriptor fields are big-endian: 8 bytes of 16-bit control, 16-bit length and 32-bit buffer
// address. For example, bytes 12 34 read as 0x1234.
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

}  // namespace

Emac::Emac(Uic* uic) : uic_(uic) {}

Emac::~Emac() {
    Detach();
}

bool Emac::Attach() {
    if (attached_) {
        return true;
    }
    // && stops at the first failed registration, and Detach then undoes whatever did succeed.
    attached_ = hw::Register(kBase, kSize, this) && hw::RegisterDcr(kMalFirst, kMalCount, this) &&
                hw::RegisterDcr(kChipControl, 1, this);
    if (!attached_) {
        Detach();
    }
    return attached_;
}

void Emac::Detach() {
    hw::Unregister(this);
    hw::UnregisterDcr(this);
    attached_ = false;
}

// Every MAL line is recomputed together: a nonzero status register asserts its line, and a zero
// one releases it.
void Emac::DriveLines() {
    if (uic_ == nullptr) {
        return;
    }
    uint32_t asserted = 0;
    asserted |= mal_[kEsr] != 0 ? kIrqMalSystemError : 0;
    asserted |= mal_[kTxEob] != 0 ? kIrqTxEob : 0;
    asserted |= mal_[kRxEob] != 0 ? kIrqRxEob : 0;
    asserted |= mal_[kTxDei] != 0 ? kIrqTxDescriptorError : 0;
    asserted |= mal_[kRxDei] != 0 ? kIrqRxDescriptorError : 0;
    uic_->DriveLevels(kIrqMal, asserted);
}

void Emac::Notify() {
    if (uic_ != nullptr) {
        uic_->Notify();
    }
}

void Emac::SetSink(Sink sink) {
    std::lock_guard<std::mutex> guard(mutex_);
    sink_ = std::move(sink);
}

void Emac::SetSchedule(Schedule schedule) {
    std::lock_guard<std::mutex> guard(mutex_);
    schedule_ = std::move(schedule);
}

void Emac::SetPause(Pause pause) {
    std::lock_guard<std::mutex> guard(mutex_);
    pause_ = std::move(pause);
}

void Emac::Offer(const uint8_t* frame, size_t length) {
    Schedule schedule;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A full inbox drops the frame and counts it. Reaching kPauseAt calls pause_(true) once,
        // with mutex_ held, until Pump brings the queue down to kResumeAt.
        if (inbox_.size() >= kMaxInbox) {
            ++counters_.inboxDropped;
            return;
        }
        inbox_.emplace_back(frame, frame + length);
        if (!paused_ && inbox_.size() >= kPauseAt) {
            paused_ = true;
            ++counters_.pauses;
            if (pause_) {
                pause_(true);
            }
        }
        // Only one Pump is outstanding at a time; frames arriving meanwhile are taken by that
        // pump.
        if (pumpScheduled_) {
            return;
        }
        pumpScheduled_ = true;
        schedule = schedule_;
    }
    // Without a schedule, Pump runs on the caller's thread, after the lock is released, since Pump
    // takes the lock itself.
    if (schedule) {
        schedule([this] { Pump(); });
    } else {
        Pump();
    }
}

void Emac::Pump() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // This is cleared first so that a frame offered after this pump schedules a new one.
        pumpScheduled_ = false;
        ringFull_ = false;
        while (!inbox_.empty()) {
            // Stops at the first descriptor the guest has not given back, leaving the rest queued.
            if (!RingTakes()) {
                ringFull_ = true;
                ++counters_.rxOverruns;
                break;
            }
            ReceiveOne(inbox_.front());
            inbox_.pop_front();
        }
        // Resuming waits for kResumeAt, so the gap between it and kPauseAt keeps pause and resume
        // from alternating on every frame.
        if (paused_ && inbox_.size() <= kResumeAt) {
            paused_ = false;
            if (pause_) {
                pause_(false);
            }
        }
        DriveLines();
    }
    Notify();
}

bool Emac::RingTakes() const {
    // Reporting room here makes Pump pass frames to ReceiveOne, which counts and drops them rather
    // than leaving them queued.
    if (!(regs_[kMode0 / 4] & kRxEnable) || !(mal_[kRxCasr] & kChannel0)) {
        return true;  // dropped as the receiver is off
    }
    const uint8_t* d = hw::HostAddress(mal_[kRxCtp] + rxIndex_ * 8, 8);
    // A null descriptor also counts as room; ReceiveOne then flags a descriptor error and stops
    // the channel.
    return d == nullptr || (Get16(d) & kReady) != 0;
}

Emac::Schedule Emac::PumpIfRingTakes() {
    // A pump starts again only after an overrun, with no pump pending and a ready descriptor. The
    // caller runs the returned function after the lock is released, and without a schedule it
    // calls Pump directly.
    if (!ringFull_ || pumpScheduled_ || !RingTakes()) {
        return nullptr;
    }
    pumpScheduled_ = true;
    return schedule_ ? schedule_ : Schedule([](std::function<void()> fn) { fn(); });
}

bool Emac::Accepts(const std::vector<uint8_t>& frame) const {
    const uint32_t high = regs_[kAddrHigh / 4];
    const uint32_t low = regs_[kAddrLow / 4];
    // The own address is the low 16 bits of AddrHigh, then AddrLow. For example, 0x00001122 and
    // 0x33445566 give 11:22:33:44:55:66.
    const uint8_t own[6] = {uint8_t(high >> 8), uint8_t(high),     uint8_t(low >> 24),
                            uint8_t(low >> 16), uint8_t(low >> 8), uint8_t(low)};
    if (std::memcmp(frame.data(), own, 6) == 0) {
        return true;
    }
    const bool broadcast =
        std::all_of(frame.begin(), frame.begin() + 6, [](uint8_t b) { return b == 0xFF; });
    if (broadcast) {
        return true;
    }
    // Other multicast frames, those with bit 0 of the first byte set, pass only when RxMode bit 19
    // is set.
    return (frame[0] & 1) != 0 && (regs_[kRxMode / 4] & 0x00080000) != 0;
}

// One frame into the ring.
void Emac::ReceiveOne(const std::vector<uint8_t>& frame) {
    if (!(regs_[kMode0 / 4] & kRxEnable) || !(mal_[kRxCasr] & kChannel0)) {
        ++counters_.rxDisabled;
        return;
    }
    // A frame shorter than 14 bytes is filtered before Accepts reads six bytes of it.
    if (frame.size() < 14 || !Accepts(frame)) {
        ++counters_.rxFiltered;
        return;
    }
    uint8_t* d = hw::HostAddress(mal_[kRxCtp] + rxIndex_ * 8, 8);
    if (d == nullptr) {
        mal_[kRxDei] |= kChannel0;
        mal_[kRxCasr] &= ~kChannel0;
        return;
    }
    uint16_t control = Get16(d);
    if (!(control & kReady)) {
        return;  // not reached: Pump waits for a ready descriptor
    }
    // The buffer size counts 16-byte units, so 0x60 gives 1536 bytes; a longer frame is cut there
    // and marked too long.
    const uint32_t capacity = (mal_[kRcbs] & 0xFF) * 16;
    std::vector<uint8_t> padded(frame);
    if (padded.size() < 60) {
        padded.resize(60, 0);
    }
    // An injected status applies to the next stored frame only.
    uint16_t status = injectedStatus_;
    injectedStatus_ = 0;
    size_t length = padded.size();
    if (length > capacity) {
        length = capacity;
        status |= kTooLong;
    }
    uint8_t* buffer = hw::HostAddress(Get32(d + 4), uint32_t(length));
    if (buffer == nullptr) {
        mal_[kRxDei] |= kChannel0;
        mal_[kRxCasr] &= ~kChannel0;
        return;
    }
    std::memcpy(buffer, padded.data(), length);
    Put16(d + 2, uint16_t(length));
    // Ready and the low ten status bits are cleared, wrap, interrupt and the other high bits are
    // kept, and then the status is merged in.
    control = uint16_t((control & ~(kReady | 0x03FF)) | (status & 0x03FF));
    Put16(d, control);
    // The wrap bit sends the next frame to the ring's first descriptor.
    rxIndex_ = (control & kWrap) ? 0 : rxIndex_ + 1;
    ++counters_.framesReceived;
    if (control & kInterrupt) {
        mal_[kRxEob] |= kChannel0;
    }
}

void Emac::Transmit(std::vector<Delivery>* out) {
    if (!(regs_[kMode0 / 4] & kTxEnable) || !(mal_[kTxCasr] & kChannel0)) {
        return;
    }
    // One kick sends at most 256 frames.
    for (unsigned guard = 0; guard < 256; ++guard) {
        uint8_t* d = hw::HostAddress(mal_[kTxCtp] + txIndex_ * 8, 8);
        if (d == nullptr) {
            mal_[kTxDei] |= kChannel0;
            mal_[kTxCasr] &= ~kChannel0;
            return;
        }
        const uint16_t control = Get16(d);
        if (!(control & kReady)) {
            return;
        }
        const uint16_t length = Get16(d + 2);
        const uint8_t* buffer = hw::HostAddress(Get32(d + 4), length);
        // A zero length or a buffer with no address stops the channel with a descriptor error, as
        // an unreachable descriptor does.
        if (buffer == nullptr || length == 0) {
            mal_[kTxDei] |= kChannel0;
            mal_[kTxCasr] &= ~kChannel0;
            return;
        }
        Delivery delivery(buffer, buffer + length);
        // Control bit 0x0100 pads a short frame with zeros to 60 bytes.
        if ((control & 0x0100) && delivery.size() < 60) {
            delivery.resize(60, 0);
        }
        out->push_back(std::move(delivery));
        Put16(d, uint16_t(control & ~kReady));
        txIndex_ = (control & kWrap) ? 0 : txIndex_ + 1;
        ++counters_.framesSent;
        if (control & kInterrupt) {
            mal_[kTxEob] |= kChannel0;
        }
    }
}

void Emac::Mdio(uint32_t value) {
    // STACR holds the register in bits 0-4 and the PHY address in bits 5-9; 0x1000 asks a read and
    // 0x2000 a write. 0x4000 is set when the PHY refuses, and 0x8000 reads as done.
    const unsigned reg = value & 0x1F;
    const unsigned address = (value >> 5) & 0x1F;
    uint32_t result = value & 0xFFFF;
    if (value & 0x1000) {
        uint16_t data = 0;
        if (phy_.Read(address, reg, &data)) {
            // The data goes in the top half, and bits 14 and 15 of the low half are cleared.
            result = (uint32_t(data) << 16) | (result & 0x3FFF);
        } else {
            result |= 0x4000;
        }
    } else if (value & 0x2000) {
        if (!phy_.Write(address, reg, uint16_t(value >> 16))) {
            result |= 0x4000;
        }
        result |= value & 0xFFFF0000;
    }
    regs_[kStacr / 4] = (result & ~0x8000u) | (mdioStuck_ ? 0 : 0x8000u);
}

uint32_t Emac::Read(uint32_t offset, unsigned width) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (width != 4 || offset % 4 != 0) {
        return 0;
    }
    uint32_t value = regs_[offset / 4];
    if (offset == kMode0) {
        // The idle bits always read as set, while regs_[0] never stores them.
        value |= kIdle;
    } else if (offset == kStacr) {
        value = mdioStuck_ ? (value & ~0x8000u) : (value | 0x8000u);
    }
    return value;
}

void Emac::Write(uint32_t offset, unsigned width, uint32_t value) {
    std::vector<Delivery> out;
    bool started = false;
    Sink sink;
    Schedule pump;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (width != 4 || offset % 4 != 0) {
            return;
        }
        if (offset == kMode0) {
            // Soft reset zeroes only the EMAC registers. MAL state and ring indexes stay, and
            // neither sink nor pump runs.
            if (value & kSoftReset) {
                std::fill(std::begin(regs_), std::end(regs_), 0);
                return;
            }
            regs_[0] = value & ~kIdle;
        } else if (offset == kTxMode0) {
            if (value & 0x80000000) {
                Transmit(&out);
                DriveLines();
                started = true;
            }
        } else if (offset == kIsr) {
            // ISR is write-one-to-clear: writing 0x5 clears bits 0 and 2.
            regs_[offset / 4] &= ~value;
        } else if (offset == kStacr) {
            Mdio(value);
        } else {
            regs_[offset / 4] = value;
        }
        // These are copied under the lock and used after it is released, since a pump calls Pump,
        // which takes mutex_ itself.
        sink = sink_;
        pump = PumpIfRingTakes();
    }
    for (const Delivery& d : out) {
        if (sink) {
            sink(d.data(), d.size());
        }
    }
    if (started) {
        Notify();
    }
    if (pump) {
        pump([this] { Pump(); });
    }
}

uint32_t Emac::DcrRead(uint32_t reg) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (reg == kChipControl) {
        return chipControl_;
    }
    // Registers outside both ranges read as zero.
    return reg >= kMalFirst && reg < kMalFirst + kMalCount ? mal_[reg - kMalFirst] : 0;
}

void Emac::DcrWrite(uint32_t reg, uint32_t value) {
    Schedule pump;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        MalWrite(reg, value);
        pump = PumpIfRingTakes();
    }
    if (pump) {
        pump([this] { Pump(); });
    }
}

void Emac::MalWrite(uint32_t reg, uint32_t value) {
    if (reg == kChipControl) {
        chipControl_ = value;
        return;
    }
    if (reg < kMalFirst || reg >= kMalFirst + kMalCount) {
        return;
    }
    const uint32_t i = reg - kMalFirst;
    switch (i) {
        case kCfg:
            // Bit 31 resets every MAL register and both ring indexes instead of being stored.
            if (value & 0x80000000) {
                std::fill(std::begin(mal_), std::end(mal_), 0);
                txIndex_ = rxIndex_ = 0;
            } else {
                mal_[i] = value;
            }
            break;
        case kEsr:
        case kTxEob:
        case kTxDei:
        case kRxEob:
        case kRxDei:
            // Status registers are write-one-to-clear.
            mal_[i] &= ~value;
            break;
        case kTxCasr:
        case kRxCasr:
            // Channel-active bits are set by CASR writes and cleared by CARR writes, which also
            // restart that ring at its first descriptor.
            mal_[i] |= value;
            break;
        case kTxCarr:
            mal_[kTxCasr] &= ~value;
            txIndex_ = 0;
            break;
        case kRxCarr:
            mal_[kRxCasr] &= ~value;
            rxIndex_ = 0;
            break;
        // A new table pointer restarts the ring at its first descriptor.
        case kTxCtp:
            mal_[i] = value;
            txIndex_ = 0;
            break;
        case kRxCtp:
            mal_[i] = value;
            rxIndex_ = 0;
            break;
        default:
            mal_[i] = value;
            break;
    }
    // Each MAL write re-drives the lines, so clearing a status register releases its interrupt.
    DriveLines();
}

void Emac::InjectRxStatus(uint16_t bits) {
    std::lock_guard<std::mutex> guard(mutex_);
    injectedStatus_ = bits;
}

void Emac::RaiseSystemError(uint32_t errorStatus) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        mal_[kEsr] |= errorStatus;
        DriveLines();
    }
    Notify();
}

void Emac::SetMdioStuck(bool stuck) {
    std::lock_guard<std::mutex> guard(mutex_);
    mdioStuck_ = stuck;
}

Emac::Counters Emac::GetCounters() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return counters_;
}

uint32_t Emac::Register(uint32_t offset) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Unlike Read, MODE0 comes back without the idle bits, and STACR as stored.
    return offset < kSize && offset % 4 == 0 ? regs_[offset / 4] : 0;
}

uint32_t Emac::Dcr(uint32_t reg) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (reg == kChipControl) {
        return chipControl_;
    }
    return reg >= kMalFirst && reg < kMalFirst + kMalCount ? mal_[reg - kMalFirst] : 0;
}

}  // namespace sim
