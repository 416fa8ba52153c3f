/*
 * Models a 16550-style UART as a register window on the hw bus: bytes from the far end wait in an
 * input queue that feeds the receive FIFO, and the transmit FIFO is handed to the far end, while
 * one interrupt-controller source follows whether an interrupt is pending. Calls that move bytes
 * or change the line enter through Entry, which holds the recursive mutex; nested entries only
 * count depth. The outermost entry, as it leaves, records in an After the work to do outside the
 * lock: settling the far end, notifying the controller, asking for the clock and scheduling a
 * drain. Finish runs that work unlocked, and finishing_ counts it so SetFarEnd, SetUic and Detach
 * wait until nothing still uses the old pointers. When paced, Tick hands out per-tick character
 * credit that limits how fast bytes move; unpaced, bytes move as soon as they can.
 */
#include "platform/sim/uart16550.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kIerRx = 0x01, kIerThre = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr uint8_t kMsrDeltas = 0x0F;
// Line-clock ticks per second that the pacing arithmetic in TickLocked assumes.
constexpr uint32_t kTicksPerSecond = 100;
}  // namespace

class Uart16550::Entry {
public:
    // With settled, the constructor waits until no Finish is still using the far end or
    // controller; the callers that replace those pointers pass it.
    Entry(Uart16550& uart, After* after, bool asksClock = false, bool settled = false)
        : uart_(uart), lock_(uart.mutex_), after_(after), asksClock_(asksClock) {
        if (settled) {
            uart_.finished_.wait(lock_, [this] { return uart_.finishing_ == 0; });
        }
        // Far-end callbacks can re-enter the UART under the recursive mutex, so depth_ tells Leave
        // which Entry is the outermost.
        ++uart_.depth_;
    }
    // Leave runs before lock_ is destroyed, so it still holds the mutex.
    ~Entry() { uart_.Leave(asksClock_, after_); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    Uart16550& uart_;
    std::unique_lock<std::recursive_mutex> lock_;
    After* after_;
    bool asksClock_;
};

Uart16550::Uart16550(uint32_t base, uint32_t source, Uic* uic)
    : base_(base), source_(source), uic_(uic) {}

Uart16550::~Uart16550() {
    Detach();
}

bool Uart16550::Attach() {
    if (!attached_) {
        attached_ = hw::Register(base_, 8, this);
    }
    return attached_;
}

void Uart16550::Detach() {
    if (attached_) {
        hw::Unregister(this);
        attached_ = false;
    }
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    finished_.wait(lock, [this] { return finishing_ == 0; });
    // A line going down raises nothing: the controller need not be told.
    if (level_ && uic_ != nullptr) {
        uic_->DriveLevels(source_, 0);
    }
    level_ = false;
}

void Uart16550::Leave(bool asksClock, After* after) {
    // A nested call that asks for the clock passes that wish to the outermost one through
    // clockCheck_.
    clockCheck_ = clockCheck_ || asksClock;
    if (--depth_ != 0 || after == nullptr) {
        return;  // the outer call does it as it leaves
    }
    // Settle is owed only when DrainTx actually handed bytes to the far end during this call.
    if (std::exchange(handedOver_, false)) {
        after->far = far_;
    }
    if (std::exchange(lineChanged_, false)) {
        after->uic = uic_;
    }
    if (after->far != nullptr || after->uic != nullptr) {
        // Raised here under the lock, so a waiter in Entry or Detach cannot run between this point
        // and Finish's calls.
        ++finishing_;
    }
    // A scheduled drain asks for the clock once it has run: the drain first.
    if (WantsDrain()) {
        after->schedule = transmitScheduler_;
    }
    // clockCheck_ is cleared even when WantsClock declines, so a declined wish is not carried into
    // a later call.
    if (std::exchange(clockCheck_, false) && WantsClock()) {
        after->request = clockRequest_;
    }
}

// The Finished guard lowers finishing_ only after Settle and Notify return, and it wakes the
// waiters once the count reaches zero.
void Uart16550::Finish(After& after) {
    if (after.far != nullptr || after.uic != nullptr) {
        // Neither is replaced (SetFarEnd, SetUic) nor the model ended while a call uses them.
        struct Finished {
            Uart16550& uart;
            ~Finished() {
                std::lock_guard<std::recursive_mutex> lock(uart.mutex_);
                if (--uart.finishing_ == 0) {
                    uart.finished_.notify_all();
                }
            }
        } finished{*this};
        if (after.far != nullptr) {
            after.far->Settle();
        }
        if (after.uic != nullptr) {
            after.uic->Notify();
        }
    }
    if (after.request) {
        after.request();
    }
    if (after.schedule) {
        after.schedule([this] { ScheduledDrain(); });
    }
}

// Another thread blocks on the mutex until the holder leaves and then sees zero, so this is true
// only on a thread already inside a UART call, such as a far-end callback; calls made from Finish
// see false.
bool Uart16550::Entered() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return depth_ != 0;
}

void Uart16550::SetFarEnd(UartFarEnd* far) {
    After after;
    {
        Entry entry(*this, &after, false, true);
        far_ = far;
        // Cached so that BusyLocked can answer under the lock without calling the far end.
        farWantsTicks_ = far_ != nullptr && far_->LineTickWanted();
        // Bytes already waiting in the transmit FIFO go to the new far end at once.
        DrainTx();
        UpdateLine();
    }
    Finish(after);
}

void Uart16550::SetUic(Uic* uic) {
    After after;
    {
        Entry entry(*this, &after, false, true);
        // The source is lowered on the old controller first; UpdateLine then raises it on the new
        // one if an interrupt is pending.
        if (level_ && uic_ != nullptr) {
            uic_->DriveLevels(source_, 0);
        }
        level_ = false;
        uic_ = uic;
        UpdateLine();
    }
    Finish(after);
}

void Uart16550::Reset() {
    After after;
    {
        Entry entry(*this, &after);
        ier_ = lcr_ = mcr_ = scr_ = fcr_ = 0;
        // Only the delta bits go: the upper nibble mirrors modem inputs set from outside, which a
        // reset does not change.
        msr_ &= uint8_t(~kMsrDeltas);
        divisor_ = 0;
        thrInterrupt_ = overrun_ = false;
        rxFifo_.clear();
        txFifo_.clear();
        input_.clear();
        rxCredit_ = txCredit_ = fraction_ = 0;
        drainScheduled_ = drainWanted_ =
            false;  // a drain scheduled before went with the old kernel
        if (far_ != nullptr) {
            // The input queue was emptied, so a far end held back by a full queue may send again.
            far_->InputRoomFreed();
        }
        UpdateLine();
    }
    Finish(after);
}

void Uart16550::SetPaced(bool paced) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    paced_ = paced;
    rxCredit_ = txCredit_ = fraction_ = 0;
}

void Uart16550::SetClockRequest(std::function<void()> request) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    clockRequest_ = std::move(request);
    // A new requester has not been asked yet, so it may be asked at the next chance.
    clockAsked_ = false;
}

void Uart16550::SetTransmitScheduler(Scheduler schedule) {
    After after;
    {
        Entry entry(*this, &after);
        transmitScheduler_ = std::move(schedule);
        drainScheduled_ = drainWanted_ = false;
        DrainTx();
        UpdateLine();
    }
    Finish(after);
}

bool Uart16550::WantsDrain() {
    // drainWanted_ is consumed even when no drain is scheduled, so at most one drain is
    // outstanding; bytes written while it waits are taken when it runs.
    if (!std::exchange(drainWanted_, false) || drainScheduled_ || !transmitScheduler_) {
        return false;
    }
    drainScheduled_ = true;
    return true;
}

void Uart16550::ScheduledDrain() {
    After after;
    {
        Entry entry(*this, &after, true);
        drainScheduled_ = false;
        DrainTx();
        UpdateLine();
    }
    Finish(after);
}

bool Uart16550::Tick() {
    After after;
    bool wanted = false;
    {
        Entry entry(*this, &after);
        wanted = TickLocked();
    }
    Finish(after);
    return wanted;
}

bool Uart16550::TickLocked() {
    if (far_ != nullptr) {
        far_->LineTick();
    }
    farWantsTicks_ = far_ != nullptr && far_->LineTickWanted();
    if (!paced_) {
        const bool wanted = BusyLocked();
        clockAsked_ = clockAsked_ && wanted;
        return wanted;
    }
    // Ten bits per character (start, eight data, stop).
    fraction_ += divisor_ == 0 ? 0 : (kClockHz / 16) / divisor_;
    // At 9600 baud fraction_ grows by 9600 per tick: 9 characters with 600 left over, then 10200
    // gives 10 with 200 left, 9.6 per tick on average.
    const uint32_t chars = fraction_ / (10 * kTicksPerSecond);
    fraction_ %= 10 * kTicksPerSecond;
    // Unspent credit may build up to one FIFO's worth beyond this tick's characters, no further.
    const uint32_t cap = chars + kFifo;
    rxCredit_ = rxCredit_ + chars > cap ? cap : rxCredit_ + chars;
    txCredit_ = txCredit_ + chars > cap ? cap : txCredit_ + chars;
    const uint32_t credit = rxCredit_ + txCredit_;
    RefillRx();
    DrainTx();
    UpdateLine();
    // A tick that moved characters is followed by another: the handler refills the transmitter
    // after it. The clock stops after a tick with nothing to do; the line then has the credit
    // of a line that went on ticking idle.
    if (BusyLocked() || rxCredit_ + txCredit_ != credit) {
        return true;
    }
    const uint32_t perTick =
        divisor_ == 0 ? 0 : (kClockHz / 16) / divisor_ / (10 * kTicksPerSecond);
    // At 9600 baud perTick is 9, so both credits become 9 plus kFifo, where a line that kept
    // ticking idle would sit.
    rxCredit_ = txCredit_ = perTick + kFifo;
    // With the clock stopping, the next busy moment may ask for it again.
    clockAsked_ = false;
    return false;
}

bool Uart16550::Busy() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return BusyLocked();
}

bool Uart16550::BusyLocked() const {
    return (paced_ && (!input_.empty() || !txFifo_.empty())) || farWantsTicks_;
}

void Uart16550::FarEndWantsTicks() {
    After after;
    {
        Entry entry(*this, &after, true);
        // Within a call of the UART's (the far end answering what it was sent), that call asks for
        // the clock as it leaves.
        farWantsTicks_ = true;
    }
    Finish(after);
}

bool Uart16550::WantsClock() {
    // A scheduled drain asks once it has run, if characters are left for the line clock.
    if (clockAsked_ || drainScheduled_ || !clockRequest_ || !BusyLocked()) {
        return false;
    }
    clockAsked_ = true;
    return true;
}

size_t Uart16550::Receive(const uint8_t* data, size_t length) {
    After after;
    size_t taken = 0;
    {
        Entry entry(*this, &after, true);
        // Takes only what fits below kInputLimit and returns the count; the far end keeps the rest
        // until RefillRx reports freed room.
        while (taken < length && input_.size() < kInputLimit) {
            input_.push_back(data[taken++]);
        }
        RefillRx();
        UpdateLine();
    }
    Finish(after);
    return taken;
}

size_t Uart16550::InputRoom() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return kInputLimit - input_.size();
}

void Uart16550::SetModemInputs(uint8_t msrBits) {
    After after;
    {
        Entry entry(*this, &after);
        // The upper nibble holds the current inputs; the lower nibble's delta bits record changes
        // since the MSR was last read.
        const uint8_t old = msr_ & 0xF0;
        const uint8_t now = msrBits & 0xF0;
        uint8_t delta = 0;
        if ((old ^ now) & kCts)
            delta |= 0x01;
        if ((old ^ now) & kDsr)
            delta |= 0x02;
        if ((old & kRi) && !(now & kRi))
            delta |= 0x04;  // trailing edge of RI
        if ((old ^ now) & kDcd)
            delta |= 0x08;
        // Earlier deltas are kept, so changes accumulate until the firmware reads the MSR.
        msr_ = uint8_t(now | (msr_ & kMsrDeltas) | delta);
        UpdateLine();
    }
    Finish(after);
}

uint8_t Uart16550::ModemOutputs() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return mcr_ & (kMcrDtr | kMcrRts);
}

void Uart16550::FarEndReady() {
    After after;
    {
        Entry entry(*this, &after, true);
        DrainTx();
        UpdateLine();
    }
    Finish(after);
}

uint32_t Uart16550::Baud() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return divisor_ == 0 ? 0 : (kClockHz / 16) / divisor_;
}

uint32_t Uart16550::Overruns() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return overruns_;
}

uint32_t Uart16550::Read(uint32_t offset, unsigned width) {
    After after;
    uint32_t value = 0;
    {
        Entry entry(*this, &after, true);
        for (unsigned i = 0; i < width; ++i) {
            // Wider accesses span consecutive registers with the lowest offset in the most
            // significant byte: a two-byte read at offset 0 gives register 0 shifted left by 8,
            // or'd with register 1.
            value = (value << 8) | ReadReg(offset + i);
        }
        UpdateLine();
    }
    Finish(after);
    return value;
}

void Uart16550::Write(uint32_t offset, unsigned width, uint32_t value) {
    After after;
    {
        Entry entry(*this, &after, true);
        for (unsigned i = 0; i < width; ++i) {
            // Mirrors Read: the most significant byte goes to the lowest offset.
            WriteReg(offset + i, uint8_t(value >> (8 * (width - 1 - i))));
        }
        UpdateLine();
    }
    Finish(after);
}

uint8_t Uart16550::ReadReg(uint32_t offset) {
    switch (offset) {
        case 0: {
            if (lcr_ & kLcrDlab) {
                return uint8_t(divisor_);
            }
            // Refilling first shows bytes that paced credit now allows, and refilling after the
            // pop tops the FIFO up from the input queue.
            RefillRx();
            if (rxFifo_.empty()) {
                return 0;
            }
            const uint8_t byte = rxFifo_.front();
            rxFifo_.pop_front();
            RefillRx();
            return byte;
        }
        case 1:
            return (lcr_ & kLcrDlab) ? uint8_t(divisor_ >> 8) : ier_;
        case 2: {
            const uint8_t id = Identification();
            if (id == 0x02) {
                thrInterrupt_ = false;  // reading the source clears it
            }
            // 0xC0 reports the FIFOs enabled when FCR bit 0 is set.
            return uint8_t(id | ((fcr_ & 0x01) ? 0xC0 : 0));
        }
        case 3:
            return lcr_;
        case 4:
            return mcr_;
        case 5: {
            RefillRx();
            uint8_t lsr = 0;
            if (!rxFifo_.empty())
                lsr |= kLsrDataReady;
            if (overrun_)
                lsr |= kLsrOverrun;
            if (txFifo_.empty())
                lsr |= kLsrThre | kLsrTemt;
            // The overrun bit is reported once, then cleared by this read.
            overrun_ = false;
            return lsr;
        }
        case 6: {
            const uint8_t msr = msr_;
            msr_ &= uint8_t(~kMsrDeltas);
            return msr;
        }
        case 7:
            return scr_;
        default:
            // Offsets past the eight registers, reached by wide accesses, read as 0xFF.
            return 0xFF;
    }
}

void Uart16550::WriteReg(uint32_t offset, uint8_t value) {
    switch (offset) {
        case 0:
            if (lcr_ & kLcrDlab) {
                divisor_ = uint16_t((divisor_ & 0xFF00) | value);
                return;
            }
            // A byte written to a full transmit FIFO is dropped.
            if (txFifo_.size() < kFifo) {
                txFifo_.push_back(value);
            }
            thrInterrupt_ = false;
            // Without a scheduler the bytes go out inside this write; with one, Leave schedules a
            // single drain as the outermost call leaves.
            if (!transmitScheduler_) {
                DrainTx();
            } else {
                drainWanted_ = true;
            }
            return;
        case 1:
            if (lcr_ & kLcrDlab) {
                divisor_ = uint16_t((divisor_ & 0x00FF) | (value << 8));
                return;
            }
            // Enabling the THRE interrupt while the FIFO is already empty raises it at once, since
            // no transition to empty will follow.
            if ((value & kIerThre) && !(ier_ & kIerThre) && txFifo_.empty()) {
                thrInterrupt_ = true;
            }
            ier_ = value & 0x0F;
            return;
        case 2:
            fcr_ = value;
            if (value & 0x02)
                rxFifo_.clear();
            if (value & 0x04)
                txFifo_.clear();
            RefillRx();
            return;
        case 3:
            lcr_ = value;
            return;
        case 4:
            mcr_ = value & 0x1F;
            return;
        case 7:
            scr_ = value;
            return;
        default:
            return;
    }
}

void Uart16550::RefillRx() {
    // Taken before moving bytes so that InputRoomFreed is sent only when the queue stops being
    // full, not on every read.
    const bool full = input_.size() >= kInputLimit;
    while (rxFifo_.size() < kFifo && !input_.empty() && (!paced_ || rxCredit_ > 0)) {
        rxFifo_.push_back(input_.front());
        input_.pop_front();
        if (paced_) {
            --rxCredit_;
        }
    }
    if (full && input_.size() < kInputLimit && far_ != nullptr) {
        far_->InputRoomFreed();
    }
}

void Uart16550::DrainTx() {
    const bool had = !txFifo_.empty();
    // Paced, at most txCredit_ bytes are offered: with 3 credits and 10 queued, 3 go.
    size_t count = paced_ ? std::min<size_t>(txFifo_.size(), txCredit_) : txFifo_.size();
    if (count > 0 && far_ != nullptr) {
        uint8_t bytes[kFifo];
        count = std::min(count, kFifo);
        std::copy_n(txFifo_.begin(), count, bytes);
        // TakeSome returns how many it accepted and the rest stay at the FIFO's front; with no far
        // end the counted bytes are erased anyway.
        count = far_->TakeSome(bytes, count);
        handedOver_ = handedOver_ || count > 0;
    }
    txFifo_.erase(txFifo_.begin(), txFifo_.begin() + std::ptrdiff_t(count));
    if (paced_) {
        txCredit_ -= uint32_t(count);
    }
    // The THRE interrupt is raised only when the FIFO goes from non-empty to empty.
    if (had && txFifo_.empty()) {
        thrInterrupt_ = true;
    }
}

uint8_t Uart16550::Identification() const {
    // Checked in the 16550's priority order: line status, received data, transmitter empty, modem
    // status; 0x01 means nothing is pending.
    if ((ier_ & kIerLine) && overrun_)
        return 0x06;
    if ((ier_ & kIerRx) && !rxFifo_.empty())
        return 0x04;
    if ((ier_ & kIerThre) && thrInterrupt_)
        return 0x02;
    if ((ier_ & kIerModem) && (msr_ & kMsrDeltas))
        return 0x00;
    return 0x01;
}

void Uart16550::UpdateLine() {
    const bool pending = Identification() != 0x01;
    // The controller is driven only on a change, and lineChanged_ makes Leave pass uic_ to Finish
    // so that Notify runs outside the lock.
    if (pending == level_) {
        return;
    }
    level_ = pending;
    if (uic_ != nullptr) {
        uic_->DriveLevels(source_, pending ? source_ : 0);
        lineChanged_ = true;
    }
}

}  // namespace sim
