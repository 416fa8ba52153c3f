#pragma once
// peripheral_event: a software timer that carries a peripheral and a code; when it fires (timer
// context) it calls the peripheral's OnTimerEvent with the code. StartPeripheralTimer and
// StopPeripheralTimer add one to the timer service and take it away again.

#include <cstdint>

#include "peripherals/peripheral.h"
#include "runtime/timer_scheduler.h"

class peripheral_event : public timer_event {
public:
    peripheral_event(CPeripheral* peripheral, uint32_t code)
        : peripheral_(peripheral), code_(code) {}

    void fire() override;

private:
    CPeripheral* peripheral_;
    uint32_t code_;
};

// A periodic timer of the peripheral every `interval` ticks; its id, or 0 when the timer
// service refused it (or there is none).
uint32_t StartPeripheralTimer(CPeripheral* peripheral, uint32_t code, uint32_t interval);
// Removes the timer (id 0: none) and sets the id to 0.
void StopPeripheralTimer(uint32_t* id);
// Due a whole interval from now again (id 0: nothing).
void RestartPeripheralTimer(uint32_t id);
