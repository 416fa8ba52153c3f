#pragma once
// The CAN objects of the system, built at program start in this order: the board controller's
// driver, the control-panel driver, the sensor bus, the control-panel bus, the controller bus and
// the core. The peripheral task opens and registers the buses at its start.

#include <cstdint>

#include "peripherals/can_core.h"
#include "peripherals/can_cp_driver.h"
#include "peripherals/can_q2_driver.h"
#include "peripherals/controller_bus.h"
#include "peripherals/sensor_bus.h"

extern CCANQ2Driver g_CanQ2Driver;
extern can_cp_driver g_CanCpDriver;
extern sensor_bus g_SensorBus;
extern sensor_bus g_ControlPanelBus;
extern controller_bus g_ControllerBus;
extern can_core g_CanCore;

inline constexpr const char* kSensorBusName = "CAN Q2 Driver";
inline constexpr const char* kControlPanelBusName = "CAN Control Panel Driver";
inline constexpr const char* kControllerBusName = "Q2 CONTROLLER BUS";

// The bus name of a bus kind: 4 the control-panel bus, 8 the controller bus, any other the
// sensor bus.
const char* CanBusName(uint8_t kind);

// Opens each bus over its driver and registers it with the core: sensor bus, control-panel bus,
// controller bus. Opening initialises the driver (the board controller's twice).
void RegisterCanBuses();

// The objects as at power-up (destroyed and built again in order), for a new boot in the same
// process. Called with no kernel running.
void CanLayerPowerUp();
