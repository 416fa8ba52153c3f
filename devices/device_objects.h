#pragma once
// The peripheral framework's hooks over the object store and the services above it: typed
// access to the store (every write through its validation and journal), the monrc file, the
// configuration file's dirty flag and the display's brightness.

#include "peripherals/peripheral_objects.h"
#include "store/data_base.h"

PeripheralObjects DeviceObjects(CDataBase& store);
