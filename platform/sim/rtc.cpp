#include "platform/sim/rtc.h"

#include <algorithm>
#include <ctime>

namespace sim {
namespace {

Rtc::HostClock g_hostClock = nullptr;

// Whole seconds in microseconds, bounded as the offset is (no overflow for any time set).
int64_t ToUs(int64_t seconds) {
    return std::clamp(seconds, -Nvram::kMaxClockOffsetSeconds, Nvram::kMaxClockOffsetSeconds) *
           Rtc::kUsPerSecond;
}

}  // namespace

void Rtc::SetHostClockUs(HostClock clock) {
    g_hostClock = clock;
}

int64_t Rtc::HostNowUs() {
    if (g_hostClock != nullptr) {
        return g_hostClock();
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * kUsPerSecond + ts.tv_nsec / 1000;
}

Rtc::Rtc(Nvram* nvram) : nvram_(nvram) {
    if (nvram_ != nullptr && !nvram_->ClockValid()) {
        Set(kBatteryLostEpoch);
    }
}

void Rtc::Rebase(int64_t us) {
    baseUs_ = us;
    baseTick_ = ticks_ ? ticks_() : 0;
}

void Rtc::SetTickSource(TickSource ticks, uint32_t ticksPerSecond) {
    // On from the time kept at the last reading: the source replaced may have stopped counting
    // since (a kernel that ended), and its last count would set the clock back.
    ticks_ = nullptr;
    const int64_t now = NowUs();
    ticks_ = ticks;
    ticksPerSecond_ = ticksPerSecond ? ticksPerSecond : 100;
    Rebase(now);
}

int64_t Rtc::Now() {
    const int64_t us = NowUs();
    return us / kUsPerSecond - (us % kUsPerSecond < 0 ? 1 : 0);
}

int64_t Rtc::NowUs() {
    const int64_t host = HostNowUs();
    const int64_t offset = nvram_ ? nvram_->ClockOffsetUs() : 0;
    if (ticks_ == nullptr) {
        return host + offset;
    }
    const uint32_t elapsed = ticks_() - baseTick_;  // wraps safely
    const int64_t now = baseUs_ + int64_t(elapsed) * kUsPerSecond / ticksPerSecond_;
    // Keep the battery-backed offset current, so the next power-up goes on
    // from here even when the ticks ran ahead of the host's clock.
    if (nvram_ != nullptr && now - host != offset) {
        nvram_->SetClockOffsetUs(now - host);
    }
    return now;
}

void Rtc::Set(int64_t seconds) {
    SetUs(ToUs(seconds));
}

void Rtc::SetUs(int64_t us) {
    if (nvram_ != nullptr) {
        nvram_->SetClockOffsetUs(us - HostNowUs());
    }
    Rebase(us);
}

void Rtc::Jump(int64_t deltaSeconds) {
    SetUs(NowUs() + ToUs(deltaSeconds));
}

}  // namespace sim
