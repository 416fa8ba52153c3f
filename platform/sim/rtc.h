#pragma once
// The board's battery-backed time-of-day clock, kept to the microsecond: the host's clock plus
// an offset kept in the NVRAM, so that it runs on while the board is off and loses nothing
// across restarts and power cuts. A kernel whose ticks do not keep the host's pace (the stepped
// clock of tests, a scaled clock) carries it with its ticks while it runs, the offset kept
// current. After a battery loss it starts again at 1 January 2000, 00:00:00.

#include <cstdint>

#include "platform/sim/nvram.h"

namespace sim {

class Rtc {
public:
    using TickSource = uint32_t (*)();
    using HostClock = int64_t (*)();  // microseconds since 1970-01-01 UTC
    static constexpr int64_t kUsPerSecond = Nvram::kUsPerSecond;
    static constexpr int64_t kBatteryLostEpoch = 946684800;  // 2000-01-01 00:00:00 UTC

    explicit Rtc(Nvram* nvram);

    // Ticks of a running kernel for the clock to follow (null: the host clock alone). The clock
    // goes on from the time it kept at its last reading.
    void SetTickSource(TickSource ticks, uint32_t ticksPerSecond = 100);
    // Seconds since 1970-01-01 UTC, rounded down.
    int64_t Now();
    int64_t NowUs();
    // The start of that second.
    void Set(int64_t seconds);
    void SetUs(int64_t us);
    void Jump(int64_t deltaSeconds);

    // Tests replace the host's wall clock (null: the real one).
    static void SetHostClockUs(HostClock clock);
    static int64_t HostNowUs();

private:
    void Rebase(int64_t us);

    Nvram* nvram_;
    TickSource ticks_ = nullptr;
    uint32_t ticksPerSecond_ = 100;
    int64_t baseUs_ = 0;
    uint32_t baseTick_ = 0;
};

}  // namespace sim
