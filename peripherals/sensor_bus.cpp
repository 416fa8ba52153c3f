/*
 * Accepts identifiers in the half-open range [kLow, kEnd) and reports bus kind 1.
 */
#include "peripherals/sensor_bus.h"

uint32_t sensor_bus::Kind() const {
    return 1;
}

bool sensor_bus::AcceptsId(const can_packet& packet) const {
    return packet.identifier >= kLow && packet.identifier < kEnd;
}
