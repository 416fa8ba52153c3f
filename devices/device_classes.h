#pragma once
// The create functions of this build's peripheral classes, for the peripheral task's factory
// rows (the catalogue registers them in its order): the clock (4) over the store and the
// "database" event flags (null: no central time set reaches it) and the file
// peripherals (14 configuration, 15 directory, 16 monrc, 17 file manager, 18 script). A class
// another part brings adds its row here: light (27) and temperature (38) sensors, DC I/O
// boards (8, 29), beacons (20), I/O-based peripherals (24); the front-panel manager (26) comes
// from the panel.

#include "database/store/data_base.h"
#include "peripherals/pl_factory.h"
#include "platform/kernel/tx_api.h"

PeripheralClassTable DeviceClasses(CDataBase& store,
                                   TX_EVENT_FLAGS_GROUP* databaseEvents = nullptr);
