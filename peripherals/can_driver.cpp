/*
 * Keeps the buses that listen to one controller and passes each received frame to all of them in
 * order; the list grows only with interrupts masked, because Deliver runs from the receive
 * interrupt.
 */
#include "peripherals/can_driver.h"

#include <cstring>

#include "peripherals/can_bus.h"
#include "peripherals/interrupt_mask.h"

can_driver::can_driver() {
    // The first four listeners are added without the vector reallocating.
    listeners_.reserve(4);
}

can_driver::~can_driver() {
    listeners_.clear();
}

bool can_driver::IsUniqueName(const char* name) const {
    if (name == nullptr) {
        return false;
    }
    for (const can_bus* bus : listeners_) {
        // Listeners without a name are skipped, so they never clash with a new name.
        if (bus->name != nullptr && std::strcmp(bus->name, name) == 0) {
            return false;
        }
    }
    return true;
}

bool can_driver::RegisterListener(can_bus* bus) {
    if (bus == nullptr || !IsUniqueName(bus->name)) {
        return false;
    }
    // push_back may reallocate the storage, which Deliver must not be walking at the same moment.
    InterruptMask masked;
    listeners_.push_back(bus);
    return true;
}

void can_driver::Deliver(const can_packet& packet) {
    for (can_bus* bus : listeners_) {
        bus->OnReceive(packet);
    }
}
