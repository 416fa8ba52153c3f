#include "platform/sim/uart16550.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kIerRx = 0x01, kIerThre = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
constexpr uint8_t kMsrDeltas = 0x0F;
constexpr uint32_t kTicksPerSecond = 100;
}  // namespace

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
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (level_ && uic_ != nullptr) {
        uic_->SetLevel(source_, false);
    }
    level_ = false;
}

void Uart16550::SetFarEnd(UartFarEnd* far) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    far_ = far;
    farWantsTicks_ = far_ != nullptr && far_->LineTickWanted();
    DrainTx();
    UpdateLine();
}

void Uart16550::SetUic(Uic* uic) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (level_ && uic_ != nullptr) {
        uic_->SetLevel(source_, false);
    }
    level_ = false;
    uic_ = uic;
    UpdateLine();
}

void Uart16550::Reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ier_ = lcr_ = mcr_ = scr_ = fcr_ = 0;
    msr_ &= uint8_t(~kMsrDeltas);
    divisor_ = 0;
    thrInterrupt_ = overrun_ = false;
    rxFifo_.clear();
    txFifo_.clear();
    input_.clear();
    rxCredit_ = txCredit_ = fraction_ = 0;
    drainScheduled_ = drainWanted_ = false;  // a drain scheduled before went with the old kernel
    if (far_ != nullptr) {
        far_->InputRoomFreed();
    }
    UpdateLine();
}

void Uart16550::SetPaced(bool paced) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    paced_ = paced;
    rxCredit_ = txCredit_ = fraction_ = 0;
}

void Uart16550::SetClockRequest(std::function<void()> request) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    clockRequest_ = std::move(request);
    clockAsked_ = false;
}

void Uart16550::SetTransmitScheduler(Scheduler schedule) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    transmitScheduler_ = std::move(schedule);
    drainScheduled_ = drainWanted_ = false;
    DrainTx();
    UpdateLine();
}

bool Uart16550::WantsDrain() {
    if (!std::exchange(drainWanted_, false) || drainScheduled_ || !transmitScheduler_) {
        return false;
    }
    drainScheduled_ = true;
    return true;
}

void Uart16550::ScheduleDrain(bool schedule) {
    if (schedule) {
        Scheduler scheduler;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            scheduler = transmitScheduler_;
        }
        if (scheduler) {
            scheduler([this] { ScheduledDrain(); });
        }
    }
}

void Uart16550::ScheduledDrain() {
    bool ask = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        drainScheduled_ = false;
        DrainTx();
        UpdateLine();
        ask = WantsClock();
    }
    AskClock(ask);
}

bool Uart16550::Tick() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
    const uint32_t chars = fraction_ / (10 * kTicksPerSecond);
    fraction_ %= 10 * kTicksPerSecond;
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
    rxCredit_ = txCredit_ = perTick + kFifo;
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
    bool ask = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        farWantsTicks_ = true;
        // Within a register access of the firmware (the far end answering what it was sent):
        // that access asks for the clock as it ends, outside the lock.
        if (accessDepth_ != 0) {
            return;
        }
        ask = WantsClock();
    }
    AskClock(ask);
}

bool Uart16550::WantsClock() {
    // A scheduled drain asks once it has run, if characters are left for the line clock.
    if (clockAsked_ || drainScheduled_ || !clockRequest_ || !BusyLocked()) {
        return false;
    }
    clockAsked_ = true;
    return true;
}

void Uart16550::AskClock(bool ask) {
    if (ask) {
        std::function<void()> request;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            request = clockRequest_;
        }
        if (request) {
            request();
        }
    }
}

size_t Uart16550::Receive(const uint8_t* data, size_t length) {
    size_t taken = 0;
    bool ask = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        while (taken < length && input_.size() < kInputLimit) {
            input_.push_back(data[taken++]);
        }
        RefillRx();
        UpdateLine();
        ask = WantsClock();
    }
    AskClock(ask);
    return taken;
}

size_t Uart16550::InputRoom() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return kInputLimit - input_.size();
}

void Uart16550::SetModemInputs(uint8_t msrBits) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
    msr_ = uint8_t(now | (msr_ & kMsrDeltas) | delta);
    UpdateLine();
}

uint8_t Uart16550::ModemOutputs() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return mcr_ & (kMcrDtr | kMcrRts);
}

void Uart16550::FarEndReady() {
    bool ask = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        DrainTx();
        UpdateLine();
        ask = WantsClock();
    }
    AskClock(ask);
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
    uint32_t value = 0;
    bool ask = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++accessDepth_;
        for (unsigned i = 0; i < width; ++i) {
            value = (value << 8) | ReadReg(offset + i);
        }
        UpdateLine();
        --accessDepth_;
        ask = WantsClock();
    }
    AskClock(ask);
    return value;
}

void Uart16550::Write(uint32_t offset, unsigned width, uint32_t value) {
    bool ask = false;
    bool drain = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++accessDepth_;
        for (unsigned i = 0; i < width; ++i) {
            WriteReg(offset + i, uint8_t(value >> (8 * (width - 1 - i))));
        }
        UpdateLine();
        --accessDepth_;
        drain = WantsDrain();
        ask = WantsClock();
    }
    AskClock(ask);
    ScheduleDrain(drain);
}

uint8_t Uart16550::ReadReg(uint32_t offset) {
    switch (offset) {
        case 0: {
            if (lcr_ & kLcrDlab) {
                return uint8_t(divisor_);
            }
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
            if (txFifo_.size() < kFifo) {
                txFifo_.push_back(value);
            }
            thrInterrupt_ = false;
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
    size_t count = paced_ ? std::min<size_t>(txFifo_.size(), txCredit_) : txFifo_.size();
    if (count > 0 && far_ != nullptr) {
        uint8_t bytes[kFifo];
        count = std::min(count, kFifo);
        std::copy_n(txFifo_.begin(), count, bytes);
        count = far_->TakeSome(bytes, count);
    }
    txFifo_.erase(txFifo_.begin(), txFifo_.begin() + std::ptrdiff_t(count));
    if (paced_) {
        txCredit_ -= uint32_t(count);
    }
    if (had && txFifo_.empty()) {
        thrInterrupt_ = true;
    }
}

uint8_t Uart16550::Identification() const {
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
    if (pending == level_) {
        return;
    }
    // The handler may run inside SetLevel and change the level again: record it first.
    level_ = pending;
    if (uic_ != nullptr) {
        uic_->SetLevel(source_, pending);
    }
}

}  // namespace sim
