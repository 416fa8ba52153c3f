/*
 * Defines the system's CAN objects, maps bus kinds to bus names, wires each bus to its driver and
 * the core, and rebuilds all of them for a new boot.
 */
#include "peripherals/can_layer.h"

#include <memory>

// In this order, at program start.
CCANQ2Driver g_CanQ2Driver;
// Objects defined in one file are built in this order and destroyed in reverse.
can_cp_driver g_CanCpDriver;
sensor_bus g_SensorBus;
sensor_bus g_ControlPanelBus;
controller_bus g_ControllerBus;
can_core g_CanCore;

// Any kind other than 4 or 8, including 0, is taken as the sensor bus.
const char* CanBusName(uint8_t kind) {
    switch (kind) {
        case 4:
            return kControlPanelBusName;
        case 8:
            return kControllerBusName;
        default:
            return kSensorBusName;
    }
}

// The sensor bus and the controller bus share the board controller's driver, so that driver is
// opened twice.
void RegisterCanBuses() {
    g_SensorBus.Open(kSensorBusName, &g_CanQ2Driver);
    g_ControlPanelBus.Open(kControlPanelBusName, &g_CanCpDriver);
    g_ControllerBus.Open(kControllerBusName, &g_CanQ2Driver);
    g_CanCore.RegisterBus(&g_SensorBus);
    g_CanCore.RegisterBus(&g_ControlPanelBus);
    g_CanCore.RegisterBus(&g_ControllerBus);
}

void CanLayerPowerUp() {
    // Torn down in the reverse of the build order, with the core first, so it detaches its devices
    // before the buses and drivers go.
    std::destroy_at(&g_CanCore);
    std::destroy_at(&g_ControllerBus);
    std::destroy_at(&g_ControlPanelBus);
    std::destroy_at(&g_SensorBus);
    std::destroy_at(&g_CanCpDriver);
    std::destroy_at(&g_CanQ2Driver);
    // Rebuilt in the program-start order; the board driver's constructor records it as the
    // instance again.
    std::construct_at(&g_CanQ2Driver);
    std::construct_at(&g_CanCpDriver);
    std::construct_at(&g_SensorBus);
    std::construct_at(&g_ControlPanelBus);
    std::construct_at(&g_ControllerBus);
    std::construct_at(&g_CanCore);
}
