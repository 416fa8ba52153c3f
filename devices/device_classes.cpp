#include "devices/device_classes.h"

#include "database/files/file_config.h"
#include "database/files/file_directory.h"
#include "database/files/file_manager.h"
#include "database/files/file_monrc.h"
#include "database/files/file_script.h"
#include "devices/light_sensor.h"
#include "devices/temperature_sensor.h"
#include "peripherals/clock.h"
#include "peripherals/peripheral_catalog.h"

PeripheralClassTable DeviceClasses(CDataBase& store, std::shared_ptr<CPeripheralTables> tables,
                                   TX_EVENT_FLAGS_GROUP* databaseEvents) {
    using namespace peripheral_class;
    return {
        {kClock, [&store, databaseEvents](
                     const pl_list_entry& e) { return CClock::Create(e, store, databaseEvents); }},
        {kConfigFile, &CFile_Config::Create},
        {kDirectoryFile, &CFile_Directory::Create},
        {kMonrcFile, &CFile_Monrc::Create},
        {kScriptFile, &CFile_Script::Create},
        {kFileManager, &CFile_Manager::Create},
        {kLightSensor, [tables](const pl_list_entry& e) { return CLight::Create(e, *tables); }},
        {kTemperatureSensor,
         [tables](const pl_list_entry& e) { return CTemperature::Create(e, *tables); }},
    };
}
