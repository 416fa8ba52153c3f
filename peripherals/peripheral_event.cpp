/*
 * Wraps a peripheral and a code in a periodic timer event that forwards to OnTimerEvent, and adds,
 * removes or restarts such timers through g_TimerScheduler, each call doing nothing when there is
 * no scheduler.
 */
#include "peripherals/peripheral_event.h"

void peripheral_event::fire() {
    if (peripheral_ != nullptr) {
        peripheral_->OnTimerEvent(code_);
    }
}

uint32_t StartPeripheralTimer(CPeripheral* peripheral, uint32_t code, uint32_t interval) {
    if (g_TimerScheduler == nullptr) {
        return 0;
    }
    auto* event = new peripheral_event(peripheral, code);
    const uint32_t id = g_TimerScheduler->AddTimer(event, interval, true);
    if (id == 0) {
        delete event;  // still ours: the service did not take it
    }
    return id;
}

void StopPeripheralTimer(uint32_t* id) {
    if (id == nullptr || *id == 0) {
        return;
    }
    if (g_TimerScheduler != nullptr) {
        g_TimerScheduler->RemoveTimer(*id);
    }
    *id = 0;
}

void RestartPeripheralTimer(uint32_t id) {
    if (id != 0 && g_TimerScheduler != nullptr) {
        g_TimerScheduler->RestartTimer(id);
    }
}
