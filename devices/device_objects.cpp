/*
 * Adds to the store's object hooks writing the monrc file, marking the configuration dirty and
 * asking the display for a brightness update.
 */
#include "devices/device_objects.h"

#include "database/files/file_config.h"
#include "database/files/file_monrc.h"
#include "database/files/file_system_driver.h"
#include "display/display.h"

PeripheralObjects DeviceObjects(CDataBase& store) {
    PeripheralObjects objects = StoreObjects(store);
    objects.writeMonrc = [] { CFile_Monrc::WriteMonrc(&g_SystemDrive, &g_FileSystem); };
    objects.markConfigDirty = [] { g_ConfigDirty = 1; };
    objects.requestBrightnessUpdate = [] {
        // Nothing happens while no display exists.
        if (g_Display != nullptr) {
            g_Display->RequestBrightnessUpdate();
        }
    };
    return objects;
}
