/*
 * Keeps the registered buses and devices, matched by name, and routes each received frame to the
 * devices that name its bus. Every change to the lists is made under InterruptMask, because
 * Dispatch walks devices_ from the receive path. Either one may be registered first: a device
 * finds its bus when it registers, and a bus attaches the devices already waiting on its name.
 * Names are unique within each list, and a null name never matches.
 */
#include "peripherals/can_core.h"

#include <algorithm>
#include <cstring>

#include "peripherals/can_bus.h"
#include "peripherals/can_device.h"
#include "peripherals/interrupt_mask.h"
#include "runtime/debug_print.h"

namespace {

// Growth past this reallocates the vector, which is done under the mask.
constexpr size_t kExpectedEntries = 64;

bool SameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

can_core::can_core() {
    // Room for the lists up front: the interrupt handler walks them.
    buses_.reserve(8);
    devices_.reserve(kExpectedEntries);
}

can_core::~can_core() {
    // Each device is detached and its core cleared before the lists are emptied.
    for (can_device* device : devices_) {
        device->DetachBus();
        device->core = nullptr;
    }
    InterruptMask masked;
    devices_.clear();
    buses_.clear();
}

can_bus* can_core::FindBus(const char* name) const {
    for (can_bus* bus : buses_) {
        if (SameName(bus->name, name)) {
            return bus;
        }
    }
    return nullptr;
}

bool can_core::RegisterBus(can_bus* bus) {
    // A null name or a bus name already registered is refused.
    if (bus == nullptr || bus->name == nullptr || FindBus(bus->name) != nullptr) {
        return false;
    }
    DebugPrintLevel1("register can bus:%s\n", bus->name);
    InterruptMask masked;
    bus->core = this;
    buses_.push_back(bus);
    // Attaches devices registered earlier whose busName equals this bus's name.
    for (can_device* device : devices_) {
        if (SameName(device->busName, bus->name)) {
            device->AttachBus(bus);
        }
    }
    return true;
}

bool can_core::RegisterDevice(can_device* device) {
    if (device == nullptr || device->deviceName == nullptr) {
        return false;
    }
    // Uniqueness is checked by name, so registering the same object twice also fails.
    for (can_device* known : devices_) {
        if (SameName(known->deviceName, device->deviceName)) {
            return false;
        }
    }
    InterruptMask masked;
    devices_.push_back(device);
    device->core = this;
    if (can_bus* bus = FindBus(device->busName)) {
        device->AttachBus(bus);
    }
    return true;
}

bool can_core::UnregisterDevice(can_device* device) {
    if (device == nullptr) {
        return false;
    }
    InterruptMask masked;
    // Found by name, so another object with the same name removes the registered one.
    auto found = std::find_if(devices_.begin(), devices_.end(), [device](can_device* known) {
        return SameName(known->deviceName, device->deviceName);
    });
    if (found == devices_.end()) {
        return false;
    }
    can_device* registered = *found;
    // The device is detached only when its bus is registered.
    if (FindBus(registered->busName) != nullptr) {
        registered->DetachBus();
    }
    DebugPrintLevel1("unregister can device:%s\n", registered->deviceName);
    registered->core = nullptr;
    devices_.erase(found);
    return true;
}

// Removes the device by pointer, dropping every copy, without detaching it from its bus. The
// device's core is cleared even when it was not in the list.
void can_core::ForgetDevice(can_device* device) {
    InterruptMask masked;
    std::erase(devices_, device);
    device->core = nullptr;
}

void can_core::Dispatch(can_bus* bus, const can_packet& packet) {
    if (bus == nullptr) {
        return;
    }
    for (can_device* device : devices_) {
        // Every matching device that accepts the frame receives it, so one frame can reach several
        // devices.
        if (SameName(device->busName, bus->name) && device->Accept(packet)) {
            device->Receive(packet);
        }
    }
}
