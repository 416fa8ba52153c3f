/*
 * Emulates the CAN controller from both sides: SPI bytes from the board step the Spi state machine
 * in Exchange, which reaches regs_ through ReadRegister, WriteRegister and BitModify, while the
 * CAN network calls Receive, Sent and Tick. Transmit requests go through StartTransmit one buffer
 * at a time, tracked by onWire_, and end in Sent or AttemptFailed, which keep tec_ and EFLG
 * current. UpdateInt turns CANINTE & CANINTF into the INT wire. Between Select and AccessEnded,
 * starting a transmission, asking for ticks and notifying the interrupt controller are only
 * recorded.
 */
#include "platform/sim/mcp2510.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/sim/can_network.h"
#include "platform/sim/uic.h"

namespace sim {

namespace {

constexpr uint8_t kTxreq = 0x08, kTxerr = 0x10;
constexpr uint8_t kRx0if = 0x01, kRx1if = 0x02, kErrif = 0x20;
constexpr uint8_t kBukt = 0x04, kRxrtr = 0x08;
constexpr uint8_t kExide = 0x08, kSrr = 0x10, kRtr = 0x40;
// Buffer index to control register; SIDH, SIDL, EID8, EID0, DLC and 8 data bytes follow at +1 to
// +13.
constexpr uint8_t kTxCtrl[3] = {Mcp2510::kTxb0ctrl, Mcp2510::kTxb1ctrl, Mcp2510::kTxb2ctrl};
constexpr uint8_t kRxCtrl[2] = {Mcp2510::kRxb0ctrl, Mcp2510::kRxb1ctrl};
// Filter bases RXF0-RXF5 and mask bases RXM0-RXM1, each an identifier in IdAt's layout.
constexpr uint8_t kFilter[6] = {0x00, 0x04, 0x08, 0x10, 0x14, 0x18};
constexpr uint8_t kMask[2] = {0x20, 0x24};
constexpr uint8_t kCanctrlReset = 0x87;

// Filters, masks and CNF1-3: writes outside configuration mode are dropped.
bool ConfigOnly(uint8_t address) {
    return address <= 0x0B || (address >= 0x10 && address <= 0x1B) ||
           (address >= 0x20 && address <= 0x2A);
}

// Any other address gets the whole data byte written; every xF address is a CANCTRL mirror.
bool BitModifiable(uint8_t address) {
    switch (address) {
        case 0x0C:
        case 0x0D:
        case Mcp2510::kCnf3:
        case Mcp2510::kCnf2:
        case Mcp2510::kCnf1:
        case Mcp2510::kCaninte:
        case Mcp2510::kCanintf:
        case Mcp2510::kEflg:
        case Mcp2510::kTxb0ctrl:
        case Mcp2510::kTxb1ctrl:
        case Mcp2510::kTxb2ctrl:
        case Mcp2510::kRxb0ctrl:
        case Mcp2510::kRxb1ctrl:
            return true;
        default:
            return (address & 0x0F) == 0x0F;
    }
}

// The identifier held in SIDH, SIDL, EID8, EID0 at base.
uint32_t IdAt(const uint8_t* r, bool* extended) {
    *extended = (r[1] & kExide) != 0;
    // Example: standard SIDH 0x20, SIDL 0x20 gives 0x100 | 1 = 0x101.
    if (*extended) {
        return uint32_t(r[0]) << 21 | uint32_t(r[1] & 0xE0) << 13 | uint32_t(r[1] & 0x03) << 16 |
               uint32_t(r[2]) << 8 | r[3];
    }
    return uint32_t(r[0]) << 3 | r[1] >> 5;
}

}  // namespace

// PowerUp's UpdateInt sees no change from intLow_ false, so the inactive-high level is set here.
Mcp2510::Mcp2510(Uic* uic, uint32_t irqMask) : uic_(uic), irqMask_(irqMask) {
    PowerUp();
    if (uic_ != nullptr) {
        uic_->SetWire(irqMask_, true);
    }
}

void Mcp2510::PowerUp() {
    std::memset(regs_, 0, sizeof regs_);
    regs_[kCanctrl] = kCanctrlReset;
    regs_[kCanstat] = kModeConfig;
    spi_ = Spi::kIdle;
    modePending_ = false;
    onWire_ = -1;
    // A new epoch lets StartTransmit ignore a Transmit failure reported after a reset.
    ++wireEpoch_;
    busOffTicks_ = 0;
    tec_ = rec_ = 0;
    UpdateInt();
}

// Unlike PowerUp, CANSTAT keeps the old mode until the requested configuration mode arrives after
// the mode delay, or never while frozen.
void Mcp2510::Reset() {
    ++resets_;
    const uint8_t shown = regs_[kCanstat] & 0xE0;
    std::memset(regs_, 0, sizeof regs_);
    regs_[kCanctrl] = kCanctrlReset;
    regs_[kCanstat] = shown;
    onWire_ = -1;
    ++wireEpoch_;
    busOffTicks_ = 0;
    tec_ = rec_ = 0;
    modePending_ = false;
    RequestMode(kModeConfig);
    UpdateInt();
}

void Mcp2510::PulseSpuriousInterrupt() {
    // Only while INT is high: a low-high pair gives an edge without touching any register.
    if (uic_ != nullptr && !intLow_) {
        uic_->SetWire(irqMask_, false);
        uic_->SetWire(irqMask_, true);
    }
}

void Mcp2510::Select() {
    inAccess_ = true;
    spi_ = Spi::kInstruction;
}

void Mcp2510::AccessEnded() {
    // Only the first call after an access acts; the deferred work runs as transmit, ticks, then
    // notification.
    if (!std::exchange(inAccess_, false)) {
        return;
    }
    if (std::exchange(transmitWanted_, false)) {
        StartTransmit();
    }
    if (std::exchange(ticksWanted_, false)) {
        AskForTicks();
    }
    if (std::exchange(intChanged_, false) && uic_ != nullptr) {
        uic_->Notify();
    }
}

bool Mcp2510::WantsTicks() const {
    // Bus-off recovery needs ticks to count down; a frame on the wire needs none, as Sent restarts
    // transmission.
    if (busOffTicks_ > 0) {
        return true;
    }
    if (onWire_ >= 0) {
        return false;
    }
    for (int b = 0; b < 3; ++b) {
        if ((regs_[kTxCtrl[b]] & kTxreq) != 0) {
            return true;
        }
    }
    return false;
}

void Mcp2510::Deselect() {
    inAccess_ = true;
    spi_ = Spi::kIdle;
    // The end of a transaction that asked for a transmission the network's ticks start.
    ticksWanted_ = ticksWanted_ || WantsTicks();
    if (!modePending_) {
        return;
    }
    // One count per deselect: with delay 0 the requesting transaction's deselect applies the mode,
    // with 1 the next one's.
    if (modeCountdown_ > 0) {
        --modeCountdown_;
        return;
    }
    modePending_ = false;
    const bool leavesConfiguration = Mode() == kModeConfig && pendingMode_ != kModeConfig;
    regs_[kCanstat] = uint8_t((regs_[kCanstat] & 0x1F) | pendingMode_);
    // CNF1-3 change only in configuration mode, so the rate is pushed only on leaving it.
    if (leavesConfiguration && Network() != nullptr) {
        Network()->SetBitRate(BitRate());
    }
    if (pendingMode_ == kModeNormal || pendingMode_ == kModeLoopback) {
        StartTransmit();
    }
}

uint8_t Mcp2510::Exchange(uint8_t mosi) {
    inAccess_ = true;
    // Unknown instructions leave the state idle, so the rest of that transaction reads 0xFF.
    switch (spi_) {
        case Spi::kIdle:
            return 0xFF;
        case Spi::kInstruction:
            spi_ = Spi::kIdle;
            if (mosi == 0xC0) {
                Reset();
            } else if (mosi == 0x03) {
                spi_ = Spi::kReadAddress;
            } else if (mosi == 0x02) {
                spi_ = Spi::kWriteAddress;
            } else if (mosi == 0x05) {
                spi_ = Spi::kModifyAddress;
            } else if (mosi == 0xA0) {
                spi_ = Spi::kStatus;
            } else if ((mosi & 0xF8) == 0x80) {
                // Request-to-send: bits 0-2 pick TXB0-TXB2, via WriteRegister so TXREQ starts
                // transmission as a write would.
                for (int b = 0; b < 3; ++b) {
                    if ((mosi & (1 << b)) != 0) {
                        WriteRegister(kTxCtrl[b], regs_[kTxCtrl[b]] | kTxreq);
                    }
                }
            }
            return 0xFF;
        case Spi::kReadAddress:
            address_ = mosi & 0x7F;
            spi_ = Spi::kRead;
            return 0xFF;
        case Spi::kRead: {
            const uint8_t value = ReadRegister(address_);
            address_ = (address_ + 1) & 0x7F;
            return value;
        }
        case Spi::kWriteAddress:
            address_ = mosi & 0x7F;
            spi_ = Spi::kWrite;
            return 0xFF;
        case Spi::kWrite:
            WriteRegister(address_, mosi);
            address_ = (address_ + 1) & 0x7F;
            return 0xFF;
        case Spi::kModifyAddress:
            address_ = mosi & 0x7F;
            spi_ = Spi::kModifyMask;
            return 0xFF;
        case Spi::kModifyMask:
            mask_ = mosi;
            spi_ = Spi::kModifyData;
            return 0xFF;
        case Spi::kModifyData:
            BitModify(address_, mask_, mosi);
            spi_ = Spi::kIdle;
            return 0xFF;
        case Spi::kStatus:
            return ReadStatus();
    }
    return 0xFF;
}

uint8_t Mcp2510::ReadRegister(uint8_t address) const {
    address &= 0x7F;
    if ((address & 0x0F) == 0x0F) {
        return regs_[kCanctrl];
    }
    if ((address & 0x0F) != 0x0E) {
        return regs_[address];
    }
    // CANSTAT: the mode and the code of the highest-priority pending interrupt.
    static constexpr struct {
        uint8_t flag;
        uint8_t code;
    } kCodes[] = {{kErrif, 1}, {0x40, 2},   {0x04, 3},  {0x08, 4},
                  {0x10, 5},   {kRx0if, 6}, {kRx1if, 7}};
    // The table order is the priority. Example: TX0IF (0x04) and RX0IF pending give code 3,
    // returned as 0x06 plus the mode bits.
    const uint8_t pending = regs_[kCaninte] & regs_[kCanintf];
    uint8_t code = 0;
    for (const auto& c : kCodes) {
        if ((pending & c.flag) != 0) {
            code = c.code;
            break;
        }
    }
    return uint8_t((regs_[kCanstat] & 0xE0) | code << 1);
}

void Mcp2510::WriteRegister(uint8_t address, uint8_t value) {
    address &= 0x7F;
    if ((address & 0x0F) == 0x0E) {
        return;
    }
    if ((address & 0x0F) == 0x0F) {
        regs_[kCanctrl] = value;
        RequestMode(value & 0xE0);
        return;
    }
    if (ConfigOnly(address)) {
        if (Mode() == kModeConfig) {
            regs_[address] = value;
        }
        return;
    }
    switch (address) {
        case kTec:
        case kRec:
            return;
        case kEflg:
            // Only RX0OVR and RX1OVR take the written value; counter-derived bits are kept.
            regs_[kEflg] = uint8_t((regs_[kEflg] & 0x3F) | (value & (kRx0ovr | kRx1ovr)));
            return;
        case kCaninte:
        case kCanintf:
            regs_[address] = value;
            UpdateInt();
            return;
        case kRxb0ctrl:
            // Only RXM and BUKT are writable; bit 1 then copies the written BUKT.
            regs_[address] = uint8_t((regs_[address] & 0x0B) | (value & 0x64));
            regs_[address] = uint8_t((regs_[address] & ~0x02) | ((value & kBukt) ? 0x02 : 0));
            return;
        case kRxb1ctrl:
            regs_[address] = uint8_t((regs_[address] & 0x0F) | (value & 0x60));
            return;
        default:
            break;
    }
    for (int b = 0; b < 3; ++b) {
        if (address == kTxCtrl[b]) {
            // Only a TXREQ going from 0 to 1 starts a transmission; bits 6-4 keep their values,
            // bits 3, 1 and 0 take the write.
            const bool start = (value & kTxreq) != 0 && (regs_[address] & kTxreq) == 0;
            regs_[address] = uint8_t((regs_[address] & 0x70) | (value & 0x0B));
            if (start) {
                regs_[address] &= uint8_t(~kTxerr);
                StartTransmit();
            }
            return;
        }
    }
    if (address >= 0x60) {
        return;  // receive buffers are read-only
    }
    regs_[address] = value;
}

void Mcp2510::BitModify(uint8_t address, uint8_t mask, uint8_t data) {
    address &= 0x7F;
    // Example: mask 0x0C, data 0x08 on CANINTF 0x05 writes (0x05 & 0xF3) | 0x08 = 0x09.
    if (!BitModifiable(address)) {
        mask = 0xFF;
    }
    const uint8_t current = (address & 0x0F) == 0x0F ? regs_[kCanctrl] : regs_[address];
    WriteRegister(address, uint8_t((current & ~mask) | (data & mask)));
}

uint8_t Mcp2510::ReadStatus() const {
    const uint8_t f = regs_[kCanintf];
    auto req = [this](int b) { return (regs_[kTxCtrl[b]] & kTxreq) != 0; };
    return uint8_t((f & kRx0if ? 0x01 : 0) | (f & kRx1if ? 0x02 : 0) | (req(0) ? 0x04 : 0) |
                   (f & 0x04 ? 0x08 : 0) | (req(1) ? 0x10 : 0) | (f & 0x08 ? 0x20 : 0) |
                   (req(2) ? 0x40 : 0) | (f & 0x10 ? 0x80 : 0));
}

// Example: CNF1 prescaler field 9, CNF2 with BTLMODE, phase 1 field 2 and propagation field 1,
// CNF3 phase 2 field 1 give prescaler 10 and 1 + 2 + 3 + 2 = 8 quanta, so 16000000 / (2 x 10 x 8)
// = 100000 bit/s.
uint32_t Mcp2510::BitRate() const {
    const uint32_t prescaler = (regs_[kCnf1] & 0x3Fu) + 1;
    const uint32_t propagation = (regs_[kCnf2] & 0x07u) + 1;
    const uint32_t phase1 = ((regs_[kCnf2] >> 3) & 0x07u) + 1;
    // Phase segment 2 from CNF3 when BTLMODE is set, else the larger of phase 1 and the
    // information processing time (2 quanta).
    const uint32_t phase2 =
        (regs_[kCnf2] & 0x80) != 0 ? (regs_[kCnf3] & 0x07u) + 1 : std::max<uint32_t>(phase1, 2);
    const uint32_t quanta = 1 + propagation + phase1 + phase2;
    return kOscillatorHz / (2 * prescaler * quanta);
}

void Mcp2510::RequestMode(uint8_t mode) {
    // While frozen every request is ignored; otherwise a later request replaces a pending one and
    // restarts the countdown.
    if (modeFrozen_) {
        return;
    }
    modePending_ = true;
    pendingMode_ = mode;
    modeCountdown_ = modeDelay_;
}

void Mcp2510::StartTransmit() {
    if (inAccess_) {
        transmitWanted_ = true;
        return;
    }
    const uint8_t mode = Mode();
    if (onWire_ >= 0 || hangTransmits_ || busOffTicks_ > 0 || tec_ > 255 ||
        (mode != kModeNormal && mode != kModeLoopback)) {
        return;
    }
    int chosen = -1;
    // Scanning down from TXB2 with a strict greater-than keeps the higher buffer on equal TXP;
    // TXB0 at TXP 3 still beats TXB2 at TXP 1.
    for (int b = 2; b >= 0; --b) {
        const uint8_t ctrl = regs_[kTxCtrl[b]];
        if ((ctrl & kTxreq) != 0 &&
            (chosen < 0 || (ctrl & 0x03) > (regs_[kTxCtrl[chosen]] & 0x03))) {
            chosen = b;
        }
    }
    if (chosen < 0) {
        return;
    }
    // r[0-3] identifier, r[4] DLC with RTR, r[5-12] data; all 8 bytes are copied whatever the DLC.
    const uint8_t* r = &regs_[kTxCtrl[chosen] + 1];
    CanFrame frame;
    frame.id = IdAt(r, &frame.extended);
    frame.remote = (r[4] & kRtr) != 0;
    frame.dlc = r[4] & 0x0F;
    std::memcpy(frame.data, r + 5, 8);
    onWire_ = chosen;
    const uint32_t epoch = wireEpoch_;
    if (mode == kModeLoopback) {
        Receive(frame);
        Sent(frame, true);
        return;
    }
    // A failed Transmit counts as a failed attempt only when no reset came during the call.
    if (!Transmit(frame) && epoch == wireEpoch_) {
        onWire_ = -1;
        AttemptFailed(chosen);
    }
}

void Mcp2510::Sent(const CanFrame&, bool acknowledged) {
    const int b = onWire_;
    if (b < 0) {
        return;
    }
    onWire_ = -1;
    if (!acknowledged) {
        AttemptFailed(b);
        StartTransmit();  // the controller retries at once
        return;
    }
    ++framesSent_;
    regs_[kTxCtrl[b]] &= uint8_t(~(kTxreq | kTxerr));
    regs_[kCanintf] |= uint8_t(0x04 << b);
    tec_ = tec_ > 0 ? tec_ - 1 : 0;
    UpdateErrorFlags();
    UpdateInt();
    StartTransmit();
}

void Mcp2510::AttemptFailed(int buffer) {
    // Each failure adds 8: from 0, 12 failures reach warning (96), 16 error-passive (128), 32
    // bus-off (256).
    regs_[kTxCtrl[buffer]] |= kTxerr;
    tec_ += 8;
    if (tec_ > 255) {
        busOffTicks_ = kBusOffTicks;
    }
    UpdateErrorFlags();
}

void Mcp2510::Tick(uint64_t) {
    // At the end of bus-off both counters clear, and the StartTransmit below resumes pending
    // requests.
    if (busOffTicks_ > 0 && --busOffTicks_ == 0) {
        tec_ = rec_ = 0;
        UpdateErrorFlags();
    }
    if (onWire_ < 0) {
        StartTransmit();
    }
}

bool Mcp2510::Passes(const CanFrame& frame, int buffer) const {
    // RXM 3 passes everything, 1 rejects extended frames, 2 rejects standard frames.
    const uint8_t rxm = (regs_[kRxCtrl[buffer]] >> 5) & 0x03;
    if (rxm == 3) {
        return true;
    }
    if ((rxm == 1 && frame.extended) || (rxm == 2 && !frame.extended)) {
        return false;
    }
    const uint8_t* m = &regs_[kMask[buffer]];
    if ((m[0] | m[1] | m[2] | m[3]) == 0) {
        return true;
    }
    const uint32_t maskExtended = uint32_t(m[0]) << 21 | uint32_t(m[1] & 0xE0) << 13 |
                                  uint32_t(m[1] & 0x03) << 16 | uint32_t(m[2]) << 8 | m[3];
    const uint32_t maskStandard = uint32_t(m[0]) << 3 | m[1] >> 5;
    // RXB0 tries filters 0-1, RXB1 filters 2-5, each only for its own width. Example: standard
    // mask 0x7F0, filter 0x120 and frame 0x125 differ in 0x005, outside the mask, so the frame
    // passes.
    const int first = buffer == 0 ? 0 : 2;
    const int last = buffer == 0 ? 2 : 6;
    for (int f = first; f < last; ++f) {
        const uint8_t* r = &regs_[kFilter[f]];
        bool extended = false;
        const uint32_t id = IdAt(r, &extended);
        if (extended != frame.extended) {
            continue;
        }
        const uint32_t used = extended ? maskExtended : maskStandard;
        if (((id ^ frame.id) & used) == 0) {
            return true;
        }
    }
    return false;
}

void Mcp2510::Load(int buffer, const CanFrame& frame) {
    uint8_t* r = &regs_[kRxCtrl[buffer] + 1];
    if (frame.extended) {
        r[0] = uint8_t(frame.id >> 21);
        r[1] = uint8_t(((frame.id >> 18) & 0x07) << 5 | kExide | ((frame.id >> 16) & 0x03));
        r[2] = uint8_t(frame.id >> 8);
        r[3] = uint8_t(frame.id);
    } else {
        r[0] = uint8_t(frame.id >> 3);
        // A standard remote frame gets SRR in SIDL, an extended one RTR in the DLC register; RXRTR
        // marks both.
        r[1] = uint8_t((frame.id & 0x07) << 5 | (frame.remote ? kSrr : 0));
        r[2] = 0;
        r[3] = 0;
    }
    // A forced DLC changes only the register; the 8 data bytes are copied as sent.
    const uint8_t dlc = forcedDlc_ != 0 ? forcedDlc_ : frame.dlc;
    r[4] = uint8_t((frame.extended && frame.remote ? kRtr : 0) | (dlc & 0x0F));
    std::memcpy(r + 5, frame.data, 8);
    uint8_t& ctrl = regs_[kRxCtrl[buffer]];
    ctrl = uint8_t((ctrl & ~kRxrtr) | (frame.remote ? kRxrtr : 0));
    regs_[kCanintf] |= buffer == 0 ? kRx0if : kRx1if;
    ++framesReceived_;
}

bool Mcp2510::Receive(const CanFrame& frame) {
    const uint8_t mode = Mode();
    // Loopback, sleep and configuration modes take and acknowledge nothing.
    if (mode != kModeNormal && mode != kModeListen) {
        return false;
    }
    const uint8_t flags = regs_[kCanintf];
    int target = -1;
    uint8_t overflow = 0;
    if (Passes(frame, 0)) {
        if ((flags & kRx0if) == 0) {
            target = 0;
        } else if ((regs_[kRxb0ctrl] & kBukt) != 0) {
            target = (flags & kRx1if) == 0 ? 1 : -1;
            overflow = target < 0 ? kRx1ovr : 0;
        } else {
            overflow = kRx0ovr;
        }
    } else if (Passes(frame, 1)) {
        target = (flags & kRx1if) == 0 ? 1 : -1;
        overflow = target < 0 ? kRx1ovr : 0;
    }
    if (target >= 0) {
        Load(target, frame);
    } else if (overflow != 0) {
        ++overflows_;
        regs_[kEflg] |= overflow;
        regs_[kCanintf] |= kErrif;
    }
    UpdateInt();
    return mode == kModeNormal;
}

void Mcp2510::UpdateErrorFlags() {
    uint8_t e = regs_[kEflg] & (kRx0ovr | kRx1ovr);
    if (tec_ >= 96 || rec_ >= 96) {
        e |= kEwarn;
    }
    e |= rec_ >= 96 ? kRxwar : 0;
    e |= tec_ >= 96 ? kTxwar : 0;
    e |= rec_ >= 128 ? kRxep : 0;
    e |= tec_ >= 128 ? kTxep : 0;
    e |= tec_ > 255 ? kTxbo : 0;
    regs_[kEflg] = e;
    // tec_ can exceed 255 to mark bus-off, so the visible registers are capped.
    regs_[kTec] = uint8_t(std::min<uint32_t>(tec_, 255));
    regs_[kRec] = uint8_t(std::min<uint32_t>(rec_, 255));
}

void Mcp2510::UpdateInt() {
    const bool low = (regs_[kCaninte] & regs_[kCanintf]) != 0;
    if (low == intLow_) {
        return;
    }
    intLow_ = low;
    if (uic_ == nullptr) {
        return;
    }
    // INT is active low, so the wire carries !low; inside an access the Notify waits for
    // AccessEnded.
    if (inAccess_) {
        uic_->DriveWire(irqMask_, !low);
        intChanged_ = true;
    } else {
        uic_->SetWire(irqMask_, !low);
    }
}

}  // namespace sim
