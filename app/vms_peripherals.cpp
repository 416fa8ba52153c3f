/*
 * Implements the peripheral half of the console "vms" command by passing each request to the
 * running peripheral task and its mediator, the front panel device, the sensor bus or a CAN
 * driver's counters. Every method that takes an id first needs a peripheral task and an id that
 * fits 16 bits, and otherwise answers false, a default value or nothing. Reads of a peripheral's
 * state, class or modem go through WithPeripheral, so they run under the registry's lock. The
 * modem calls do nothing for a peripheral that is not a modem.
 */
#include "app/vms_peripherals.h"

#include <utility>

#include "panel/panel_services.h"
#include "peripherals/can_layer.h"
#include "peripherals/modem_peripheral.h"
#include "peripherals/peripheral_task.h"

namespace {

// Peripheral ids are 16 bits; a wider number names none.
bool ValidId(uint32_t id) {
    return id <= 0xFFFF;
}

// Runs fn on the live peripheral under the registry's lock, so that a reload of the list on
// the peripheral task cannot free it meanwhile; false when there is none.
template <class Fn>
bool WithPeripheral(uint32_t id, Fn&& fn) {
    CPeripheralTask* task = PeripheralTask();
    // The && chain reaches the mediator only with a task and an id that keeps its value through
    // the uint16_t cast.
    return task != nullptr && ValidId(id) &&
           task->Mediator().WithPeripheral(uint16_t(id), std::forward<Fn>(fn));
}

// The modem peripheral's device, or null.
CModemDevice* ModemOf(CPeripheral& peripheral) {
    // dynamic_cast gives null for any peripheral that is not a CModemPeripheral, so callers may
    // pass any peripheral.
    auto* modem = dynamic_cast<CModemPeripheral*>(&peripheral);
    return modem != nullptr ? modem->device : nullptr;
}

}  // namespace

bool VmsPeripheralTask::Exists(uint32_t id) {
    CPeripheralTask* task = PeripheralTask();
    return task != nullptr && ValidId(id) && task->HasPeripheral(uint16_t(id));
}

const char* VmsPeripheralTask::TypeName(uint32_t id) {
    return PeripheralTypeName(uint16_t(id));
}

const char* VmsPeripheralTask::StateText(uint32_t id) {
    // The text stays "UNKNOWN" when there is no task, the id is too wide or no peripheral has it,
    // because the lambda then never runs.
    const char* text = "UNKNOWN";
    WithPeripheral(id, [&](CPeripheral& p) { p.GetStateText(&text); });
    return text;
}

uint32_t VmsPeripheralTask::ClassOf(uint32_t id) {
    // Zero is also the answer for an absent peripheral.
    uint32_t code = 0;
    WithPeripheral(id, [&](CPeripheral& p) { code = p.classCode; });
    return code;
}

bool VmsPeripheralTask::Enable(uint32_t id) {
    CPeripheralTask* task = PeripheralTask();
    return task != nullptr && ValidId(id) && task->Mediator().Enable(uint16_t(id));
}

bool VmsPeripheralTask::Disable(uint32_t id) {
    CPeripheralTask* task = PeripheralTask();
    return task != nullptr && ValidId(id) && task->Mediator().Disable(uint16_t(id));
}

bool VmsPeripheralTask::SetPollPeriod(uint32_t id, uint32_t period, uint32_t* old) {
    CPeripheralTask* task = PeripheralTask();
    uint16_t previous = 0;
    // The period is range-checked before narrowing, because 70000 would otherwise wrap to 4464.
    // *old is written only on success, so the caller's value survives a refusal.
    if (task == nullptr || !ValidId(id) || period > 0xFFFF ||
        !task->Mediator().SetPollPeriod(uint16_t(id), uint16_t(period), &previous)) {
        return false;
    }
    if (old != nullptr) {
        *old = previous;
    }
    return true;
}

void VmsPeripheralTask::PrintStatus(uint32_t id) {
    if (CPeripheralTask* task = PeripheralTask(); task != nullptr && ValidId(id)) {
        task->PrintPeripheralStatus(uint16_t(id));
    }
}

void VmsPeripheralTask::ModemSend(uint32_t id, const char* text, int flag) {
    WithPeripheral(id, [&](CPeripheral& p) {
        if (CModemDevice* modem = ModemOf(p)) {
            modem->Send(text, flag);
        }
    });
}

void VmsPeripheralTask::ModemCommandMode(uint32_t id) {
    WithPeripheral(id, [](CPeripheral& p) {
        if (CModemDevice* modem = ModemOf(p)) {
            modem->EnterCommandMode();
        }
    });
}

void VmsPeripheralTask::PanelBusy(bool busy) {
    if (CLCD* lcd = PanelDevice()) {
        // Each call is one half of the busy section. Without a panel device nothing happens.
        busy ? lcd->BeginBusy() : lcd->EndBusy();
    }
}

void VmsPeripheralTask::ResetSensorBus() {
    g_SensorBus.Reset();
}

bool VmsPeripheralTask::CanCounts(bool signBus, VmsCanCounts* counts) {
    // A null destination is refused before any driver is read.
    if (counts == nullptr) {
        return false;
    }
    // signBus picks the Q2 driver and otherwise the CP driver. The static_cast gives both arms of
    // the conditional the common type can_driver.
    const can_driver& from =
        signBus ? static_cast<const can_driver&>(g_CanQ2Driver) : g_CanCpDriver;
    counts->rx = from.framesReceived;
    counts->tx = from.framesWritten;
    counts->err = from.errors;
    return true;
}
