/*
 * Gives the controller network bus its kind, 2, and its identifier filter.
 */
#include "peripherals/controller_bus.h"

uint32_t controller_bus::Kind() const {
    return 2;
}

bool controller_bus::AcceptsId(const can_packet& packet) const {
    return packet.identifier >= kLow && packet.identifier < kEnd;
}
