#pragma once
// can_core: the registry that ties devices to buses by bus name and dispatches received frames
// to every accepting device of the bus. Buses and devices register in either order. The lists
// change only with external interrupts masked; the interrupt handler walks them. Either the core
// or a registered device may go first: a device that goes leaves the core's list, and a core that
// goes lets its devices know (their `core` is null again).

#include <cstdint>
#include <vector>

#include "peripherals/can_packet.h"

class can_bus;
class can_device;

class can_core {
public:
    can_core();
    // Detaches every device still registered, then empties both lists.
    virtual ~can_core();
    can_core(const can_core&) = delete;
    can_core& operator=(const can_core&) = delete;

    bool RegisterBus(can_bus* bus);
    bool RegisterDevice(can_device* device);
    bool UnregisterDevice(can_device* device);
    // Drops that very device from the list, without a word to it (it is being destroyed).
    void ForgetDevice(can_device* device);
    void Dispatch(can_bus* bus, const can_packet& packet);

    // The registered bus of that name, or null.
    can_bus* FindBus(const char* name) const;
    const std::vector<can_bus*>& Buses() const { return buses_; }
    const std::vector<can_device*>& Devices() const { return devices_; }

private:
    std::vector<can_bus*> buses_;
    std::vector<can_device*> devices_;
};
