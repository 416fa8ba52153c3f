#include "platform/monitor/kernel_binding.h"

#include <chrono>

#include "platform/kernel/kernel.h"
#include "platform/kernel/tx_api.h"

namespace monitor {
namespace {

TX_TIMER g_timer;
bool g_timerCreated = false;

// The ticks of the bound kernel while it exists, also while it stops (its count, unlike
// tx_time_get, is never refused to a thread being ended). Once it is gone the last count read
// stands.
uint64_t g_boundKernel = 0;
uint32_t g_lastTicks = 0;

bool BoundKernelExists() {
    const kernel::Kernel* k = kernel::Kernel::Current();
    return k != nullptr && k->id() == g_boundKernel;
}

uint32_t KernelTicks() {
    if (BoundKernelExists()) {
        const uint32_t now = uint32_t(kernel::TickCount());
        if (now - g_lastTicks < 0x80000000u) {  // forward, also across the wrap of the count
            g_lastTicks = now;
        }
    }
    return g_lastTicks;
}
uint64_t HostMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
bool InThread() {
    return kernel::CurrentContext() == kernel::Context::kThread;
}

void Expired(ULONG_PTR) {
    if (Monitor* m = Monitor::Active())
        m->PollWatchdog();
}

void Arm(uint32_t ticks) {
    if (!g_timerCreated || kernel::Kernel::Current() == nullptr)
        return;
    tx_timer_deactivate(&g_timer);
    tx_timer_change(&g_timer, ticks ? ticks : 1, 0);
    tx_timer_activate(&g_timer);
}

void Disarm() {
    if (g_timerCreated && kernel::Kernel::Current() != nullptr)
        tx_timer_deactivate(&g_timer);
}

void Restart(RestartCause, int) {
    if (kernel::Kernel* k = kernel::Kernel::Current())
        k->Stop();
    if (InThread()) {
        // The board is resetting: this thread never runs again.
        for (;;)
            tx_thread_suspend(tx_thread_identify());
    }
}

}  // namespace

bool BindKernel(Monitor* m) {
    if (m == nullptr || kernel::Kernel::Current() == nullptr)
        return false;
    // The timer may belong to this kernel (bound again) or to an earlier
    // instance, which this one does not know: delete, then create afresh.
    if (g_timerCreated)
        tx_timer_delete(&g_timer);
    g_timerCreated = false;
    if (tx_timer_create(&g_timer, "hardware watchdog", Expired, 0, 1, 0, TX_NO_ACTIVATE) !=
        TX_SUCCESS) {
        return false;
    }
    g_timerCreated = true;
    g_boundKernel = kernel::Kernel::Current()->id();
    g_lastTicks = uint32_t(kernel::TickCount());
    const kernel::Kernel* k = kernel::Kernel::Current();
    const bool realTime = k->clock() == kernel::ClockMode::kRealTime;
    // Unscaled real-time ticks keep the host's pace, but a thread reads the tick it was due at,
    // which may lag the host: the clock keeps the host's time by itself then.
    m->SetTickSource(KernelTicks, !realTime || k->time_scale() != 1.0);
    m->SetThreadProbe(InThread);
    m->SetWatchdogTimer(Arm, Disarm);
    m->SetRestartHook(Restart);
    m->SetHostClock(realTime && k->time_scale() > 1.0 ? HostMs : nullptr);
    if (m->GetWatchdog().On())
        Arm(m->GetWatchdog().Period());
    return true;
}

void UnbindKernel(Monitor* m) {
    if (m != nullptr) {
        // The clock keeps the time the kernel's ticks reached while they can still tell it.
        if (BoundKernelExists() && m->Booted())
            m->Rtc().Now();
        m->SetWatchdogTimer(nullptr, nullptr);
        m->SetHostClock(nullptr);
        m->SetRestartHook(nullptr);
        m->SetThreadProbe(nullptr);
        m->SetTickSource(nullptr);
    }
    if (g_timerCreated && kernel::Kernel::Current() != nullptr)
        tx_timer_delete(&g_timer);
    g_timerCreated = false;
}

}  // namespace monitor
