/*
 * Drives a 16550 UART mapped at one of two fixed bases. Open makes the rings and kernel objects,
 * hooks the interrupt and sets DTR and RTS for the flow mode. Thread-side PutChar fills the
 * transmit ring and enables the holding-register interrupt. Isr then drains the ring through
 * TxInterrupt and sets txRoom_ to wake a waiting PutChar. Received bytes go from Isr through
 * RxChar into the receive ring, where GetChar takes them. Timer expiries re-enter through static
 * functions given `this`, and the two static flags are shared by every instance.
 */
#include "comm/drivers/q2_serial_driver.h"

#include "comm/drivers/interrupts_masked.h"
#include "platform/monitor/mon.h"
#include "platform/sim/hw.h"
#include "runtime/debug_print.h"
#include "runtime/register_access.h"

namespace {
// Register offsets and bits of the 16550.
constexpr uint32_t kData = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6;
constexpr uint8_t kIerThre = 0x02, kIerModem = 0x08;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02;
constexpr uint8_t kLsrDataReady = 0x01, kLsrTemt = 0x40;
constexpr uint8_t kMsrDcdChanged = 0x08, kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40,
                  kMsrDcd = 0x80;
constexpr ULONG kTxRoomBit = 0x1;
// Bounds the identification loop of one interrupt against a device that never settles.
constexpr unsigned kIsrRounds = 256;

// The first flow bit set, in order Flow0 to Flow3, wins. The handshake only refines Flow2 (bit 1
// gives 5) and the case with no flow bit (bit 0 gives 4, else 3). For example,
// kModeFlow2|kModeFlow3 with handshake 2 gives 5.
uint8_t FlowModeOf(uint32_t mode, uint32_t handshake) {
    if (mode & CQ2SerialDriver::kModeFlow0)
        return 0;
    if (mode & CQ2SerialDriver::kModeFlow1)
        return 1;
    if (mode & CQ2SerialDriver::kModeFlow2)
        return (handshake & 0x2) ? 5 : 2;
    if (mode & CQ2SerialDriver::kModeFlow3)
        return 3;
    return (handshake & 0x1) ? 4 : 3;
}

}  // namespace

// These are static, so ports in modes 2 and 5 see each other's RTS-raised and first-delay state;
// ResetSharedFlags clears both.
bool CQ2SerialDriver::s_rtsRaised = false;
bool CQ2SerialDriver::s_firstDelayDone = false;

CQ2SerialDriver::CQ2SerialDriver() = default;

// The kernel objects go with the kernel that made them.
CQ2SerialDriver::~CQ2SerialDriver() {
    if (registered_) {
        Interrupt::Unregister(source_);
    }
}

void CQ2SerialDriver::ResetSharedFlags() {
    s_rtsRaised = false;
    s_firstDelayDone = false;
}

uint8_t CQ2SerialDriver::Reg(uint32_t offset) {
    return hw::Read8(base_ + offset);
}

void CQ2SerialDriver::SetReg(uint32_t offset, uint8_t value) {
    hw::Write8(base_ + offset, value);
}

void CQ2SerialDriver::EnableInterrupts(uint8_t bits, bool on) {
    // base_ is 0 for a port other than 0 or 1, or before Open; register access is then skipped.
    // The read-modify-write keeps the other IER enables.
    if (base_ == 0) {
        return;
    }
    const uint8_t ier = Reg(kIer);
    SetReg(kIer, on ? uint8_t(ier | bits) : uint8_t(ier & ~bits));
}

bool CQ2SerialDriver::CreateKernelObjects() {
    // Repeated Opens reuse the objects. The timers start inactive and carry `this`, so the static
    // expiry functions can reach the instance.
    if (kernelObjects_) {
        return true;
    }
    const auto self = reinterpret_cast<ULONG_PTR>(this);
    if (tx_event_flags_create(&txRoom_, "serial tx room") != TX_SUCCESS) {
        return false;
    }
    tx_timer_create(&rtsTimer_, "serial rts drop", &RtsDropExpiry, self, 1, 0, TX_NO_ACTIVATE);
    tx_timer_create(&firstDelayTimer_, "serial first rts", &FirstDelayExpiry, self, kFirstRtsDelay,
                    0, TX_NO_ACTIVATE);
    kernelObjects_ = true;
    return true;
}

int CQ2SerialDriver::Open(uint32_t port, uint32_t baud, uint32_t dataBits, uint32_t mode,
                          uint32_t handshake, uint32_t ringSize) {
    // The rings are made on the first Open only; later Opens keep them and ignore ringSize.
    if (!rxRing_ && !txRing_) {
        rxRing_ = std::make_unique<CRingBuffer>(ringSize);
        txRing_ = std::make_unique<CRingBuffer>(ringSize);
    }
    // A driver without both rings cannot carry a byte: it stays closed.
    if (!rxRing_->Valid() || !txRing_->Valid() || !CreateKernelObjects()) {
        return 0;
    }
    mode_ = mode;
    port_ = port;
    // A port other than 0 or 1 gets base 0: no register is touched, yet Open still records the
    // modes and can return 1.
    base_ = port == 0 ? kPort0Base : port == 1 ? kPort1Base : 0;
    source_ = port == 0 ? kPort0Source : port == 1 ? kPort1Source : 0;
    if (base_ != 0) {
        if (mode & kModeInterrupt) {
            // Unregistering first keeps a re-Open from registering the handler twice.
            if (registered_) {
                Interrupt::Unregister(source_);
            }
            Interrupt::Register(source_, this);
            uic_write_enable(uic_read_enable() | source_);
            registered_ = true;
        }
        // A refused setting is only reported; Open goes on.
        if (mon_port_setup(int(port), baud, int(dataBits), mode) != 0) {
            DebugPrint("serial port %u: baud %u refused\n", unsigned(port), unsigned(baud));
        }
        if (port == 0) {
            SetReg(kIir, 0x07);  // FIFOs on, both cleared
            if (mode & kModeLineControl) {
                WriteLineControl(dataBits);
            }
        }
    }
    dtrMode_ = (mode & kModeDtrOff) ? 0 : (mode & kModeDtrOn) ? 1 : 0;
    flowMode_ = FlowModeOf(mode, handshake);
    // DTR goes on only with kModeDtrOn and without kModeDtrOff. RTS goes on for modes 1 and 4;
    // mode 4 starts with an empty receive ring, below low water.
    SetDTR(dtrMode_ == 1);
    SetRTS(flowMode_ == 1 || flowMode_ == 4);
    if ((mode & (kModeDtrOff | kModeDtrOn)) == 0 && (mode & kModeFail)) {
        return 0;
    }
    // The modem-status interrupt lets CTS and DCD changes reach Isr.
    EnableInterrupts(kIerModem, true);
    opened_ = 1;
    return 1;
}

void CQ2SerialDriver::WriteLineControl(uint32_t dataBits) {
    uint8_t lcr = dataBits == 5 ? 0 : dataBits == 6 ? 1 : dataBits == 7 ? 2 : 3;
    if (!(mode_ & kModeNoParity)) {
        lcr |= 0x18;  // even parity
    }
    if (!(mode_ & kModeOneStop) && (mode_ & 0x00C0)) {
        lcr |= 0x04;  // two stop bits
    }
    SetReg(kLcr, lcr);
}

int CQ2SerialDriver::SetBaud(uint32_t baud) {
    if (mon_port_setup(int(port_), baud, 8, mode_) != 0) {
        DebugPrint("serial port %u: baud %u refused\n", unsigned(port_), unsigned(baud));
    }
    return 1;
}

bool CQ2SerialDriver::WaitForTxRoom() {
    // Only a thread may wait, and only with interrupts open so the transmitter can drain.
    if (tx_thread_identify() == nullptr || !kernelObjects_) {
        return false;
    }
    ULONG actual = 0;
    // The stale room bit is cleared before fullness is checked. A drain after the check sets the
    // bit anew, so the wait below cannot miss it; checking before clearing could lose that signal.
    tx_event_flags_get(&txRoom_, kTxRoomBit, TX_OR_CLEAR, &actual, TX_NO_WAIT);
    {
        InterruptsMasked masked;
        if (!txRing_->Full()) {
            return true;
        }
    }
    return tx_event_flags_get(&txRoom_, kTxRoomBit, TX_OR_CLEAR, &actual, kPutCharWait) ==
           TX_SUCCESS;
}

int CQ2SerialDriver::PutChar(uint8_t byte) {
    if (base_ == 0 || !txRing_) {
        return 0;
    }
    // There are two attempts: store, else wait once up to kPutCharWait ticks and retry. A byte
    // still refused is counted in txDropped_.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            InterruptsMasked masked;
            const bool stored = txRing_->Put(byte);
            // This is enabled even when the byte was refused, so the transmitter drains toward the
            // wait. txHeld_ keeps it off until FirstDelayExpiry.
            if (!txHeld_) {
                EnableInterrupts(kIerThre, true);
            }
            if (stored) {
                return 1;
            }
        }
        if (attempt == 0 && !WaitForTxRoom()) {
            break;
        }
    }
    ++txDropped_;
    return 0;
}

int CQ2SerialDriver::GetChar(uint32_t* value) {
    *value = 0xFFFFFFFF;
    if (!rxRing_) {
        return 0;
    }
    // Masked because Isr puts into the same ring. In mode 4, RTS comes back once the count is at
    // or below a quarter (25 for a ring of 100), whether or not a byte was taken.
    InterruptsMasked masked;
    uint8_t byte = 0;
    const bool got = rxRing_->Get(&byte);
    if (flowMode_ == 4 && rxRing_->AtLowWater()) {
        SetRTS(true);
    }
    if (got) {
        *value = byte;
    }
    return got ? 1 : 0;
}

bool CQ2SerialDriver::DCD() {
    return base_ != 0 && (Reg(kMsr) & kMsrDcd) != 0;
}
bool CQ2SerialDriver::RI() {
    return base_ != 0 && (Reg(kMsr) & kMsrRi) != 0;
}
bool CQ2SerialDriver::DSR() {
    return base_ != 0 && (Reg(kMsr) & kMsrDsr) != 0;
}
bool CQ2SerialDriver::CTS() {
    return base_ != 0 && (Reg(kMsr) & kMsrCts) != 0;
}

void CQ2SerialDriver::SetDTR(bool on) {
    SetModemControlBit(kMcrDtr, on);
}

void CQ2SerialDriver::SetRTS(bool on) {
    SetModemControlBit(kMcrRts, on);
}

// The lines are set for every character sent: a register that already holds the level is
// left alone (it reads back what was written).
void CQ2SerialDriver::SetModemControlBit(uint8_t bit, bool on) {
    if (base_ != 0) {
        const uint8_t mcr = Reg(kMcr);
        const uint8_t wanted = on ? uint8_t(mcr | bit) : uint8_t(mcr & ~bit);
        if (wanted != mcr) {
            SetReg(kMcr, wanted);
        }
    }
}

void CQ2SerialDriver::Isr() {
    // Reads IIR until bit 0 shows nothing pending, at most kIsrRounds times. The low nibble
    // selects the source: 0 modem status, 2 holding register empty, 4 and C received data,
    // anything else line status.
    for (unsigned round = 0; round < kIsrRounds; ++round) {
        const uint8_t iir = Reg(kIir);
        if (iir & 0x01) {
            return;
        }
        switch (iir & 0x0F) {
            case 0x0: {
                const uint8_t msr = Reg(kMsr);
                if ((msr & kMsrDcd) && lineCallback_ != nullptr) {
                    lineCallback_(lineArgument_, (msr & kMsrDcd) ? 1 : 2);
                }
                // In modes 2, 4 and 5, CTS coming on resumes a send that StepBeforeChar stopped
                // while CTS was off. This is not done while the first delay holds sending.
                if ((msr & kMsrCts) && !txHeld_ &&
                    (flowMode_ == 2 || flowMode_ == 4 || flowMode_ == 5) && !txRing_->Empty()) {
                    TxInterrupt();
                }
                if ((msr & kMsrDcdChanged) && lineCallback_ != nullptr) {
                    lineCallback_(lineArgument_, (msr & kMsrDcd) ? 1 : 2);
                }
                break;
            }
            case 0x2:
                TxInterrupt();
                break;
            case 0x4:
            case 0xC:
                // Reads until data-ready clears, emptying the receive FIFO in one pass.
                while (Reg(kLsr) & kLsrDataReady) {
                    RxChar(Reg(kData));
                }
                break;
            default:
                Reg(kLsr);  // a line-status interrupt clears on reading the status
                break;
        }
    }
}

void CQ2SerialDriver::RxChar(uint8_t byte) {
    // Mode 2 discards bytes while DCD is off. A byte the ring refuses is counted in rxDropped_,
    // but the callback still runs.
    if (flowMode_ == 2 && !DCD()) {
        return;
    }
    if (!rxRing_->Put(byte)) {
        ++rxDropped_;
        DebugPrintLevel1("error serial queue full\n");
    }
    if (rxCallback_ != nullptr) {
        rxCallback_(rxArgs_[0], rxArgs_[1]);
    }
    // RTS drops at three quarters full: a count of 75 or more in a ring of 100.
    if (flowMode_ == 4 && rxRing_->AtHighWater()) {
        SetRTS(false);
    }
}

void CQ2SerialDriver::RingEmpty() {
    // Turning off the holding-register interrupt stops an idle transmitter from interrupting
    // again; PutChar turns it back on.
    EnableInterrupts(kIerThre, false);
    switch (flowMode_) {
        case 0:
            SetRTS(false);
            break;
        case 1:
        case 3:
            SetRTS(true);
            break;
        case 2:
        case 5:
            // An empty ring does not mean an empty shift register, so rtsTimer_ polls for that
            // before dropping RTS. Clearing s_firstDelayDone makes mode 5's next burst wait again.
            if (s_rtsRaised) {
                // RTS drops once the last character has left the line.
                s_rtsRaised = false;
                s_firstDelayDone = false;
                rtsDropPending_ = true;
                tx_timer_deactivate(&rtsTimer_);
                tx_timer_change(&rtsTimer_, 1, 0);
                tx_timer_activate(&rtsTimer_);
            } else if (!rtsDropPending_) {
                SetRTS(false);
            }
            break;
        default:
            break;
    }
}

// The per-mode step before one character; *stop ends this interrupt's writing.
void CQ2SerialDriver::StepBeforeChar(bool* stop) {
    // Modes 0 and 3 hold RTS off while writing. Mode 5's first character sets txHeld_, turns off
    // the holding-register interrupt, starts the first-delay timer and stops. After
    // FirstDelayExpiry it falls through to mode 2. Modes 2, 4 and 5 write only while CTS is on.
    switch (flowMode_) {
        case 0:
        case 3:
            SetRTS(false);
            break;
        case 1:
            SetRTS(true);
            break;
        case 5:
            if (!s_firstDelayDone) {
                // Writing resumes when the delay re-enables the transmit interrupt.
                s_firstDelayDone = true;
                txHeld_ = true;
                EnableInterrupts(kIerThre, false);
                tx_timer_deactivate(&firstDelayTimer_);
                tx_timer_change(&firstDelayTimer_, kFirstRtsDelay, 0);
                tx_timer_activate(&firstDelayTimer_);
                *stop = true;
                return;
            }
            [[fallthrough]];
        case 2:
            // Raising RTS cancels a pending timed drop, so RtsDropExpiry leaves the line up.
            rtsDropPending_ = false;
            SetRTS(true);
            s_rtsRaised = true;
            *stop = !CTS();
            break;
        case 4:
            *stop = !CTS();
            break;
        default:
            break;
    }
}

void CQ2SerialDriver::TxInterrupt() {
    // DTR is restated on each transmit interrupt from dtrMode_.
    SetDTR(dtrMode_ == 1);
    if (txRing_->Empty()) {
        RingEmpty();
        return;
    }
    bool took = false;
    // Writes at most kCharsPerInterrupt bytes per interrupt.
    for (unsigned n = 0; n < kCharsPerInterrupt && !txRing_->Empty(); ++n) {
        bool stop = false;
        StepBeforeChar(&stop);
        if (stop) {
            break;
        }
        uint8_t byte = 0;
        txRing_->Get(&byte);
        SetReg(kData, byte);
        took = true;
        if (txCallback_ != nullptr) {
            txCallback_(txArgs_[0], txArgs_[1]);
        }
    }
    // Room is signalled only when a byte actually left the ring.
    if (took && kernelObjects_) {
        tx_event_flags_set(&txRoom_, kTxRoomBit, TX_OR);
    }
}

void CQ2SerialDriver::RtsDropExpiry(ULONG_PTR argument) {
    auto* self = reinterpret_cast<CQ2SerialDriver*>(argument);
    // Runs in timer context. A cleared pending flag means RTS was raised again meanwhile, so
    // nothing is done.
    if (!self->rtsDropPending_) {
        return;
    }
    // TEMT set means the transmitter is fully empty and RTS may drop. Otherwise the timer is
    // rearmed to poll again one tick later.
    if (self->Reg(kLsr) & kLsrTemt) {
        self->rtsDropPending_ = false;
        self->SetRTS(false);
        return;
    }
    tx_timer_change(&self->rtsTimer_, 1, 0);
    tx_timer_activate(&self->rtsTimer_);
}

void CQ2SerialDriver::FirstDelayExpiry(ULONG_PTR argument) {
    auto* self = reinterpret_cast<CQ2SerialDriver*>(argument);
    // Clearing txHeld_ before re-enabling lets the next transmit interrupt pass the first delay
    // and raise RTS.
    self->txHeld_ = false;
    self->EnableInterrupts(kIerThre, true);
}
