#pragma once
// The create functions of this build's peripheral classes, for the peripheral task's factory
// rows (the catalogue registers them in its order): the clock (4) over the store and the
// "database" event flags (null: no central time set reaches it), the file peripherals (14
// configuration, 15 directory, 16 monrc, 17 file manager, 18 script), the light (27) and
// temperature (38) sensors over the status tables, the DC I/O boards (8, 29), the beacons (20)
// and the I/O-based peripherals (24) over the status tables and the power supply table. The
// front-panel manager (26) comes from the panel.

#include <memory>

#include "devices/peripheral_tables.h"
#include "devices/power_supply_table.h"
#include "peripherals/pl_factory.h"
#include "platform/kernel/tx_api.h"
#include "store/data_base.h"

// The rows keep the tables alive as long as the task that holds them. Without a power supply
// table the rows make their own.
PeripheralClassTable DeviceClasses(CDataBase& store, std::shared_ptr<CPeripheralTables> tables,
                                   TX_EVENT_FLAGS_GROUP* databaseEvents = nullptr,
                                   std::shared_ptr<CPowerSupplyTable> power = nullptr);
