#include "devices/device_classes.h"

#include "database/files/file_config.h"
#include "database/files/file_directory.h"
#include "database/files/file_manager.h"
#include "database/files/file_monrc.h"
#include "database/files/file_script.h"
#include "peripherals/clock.h"
#include "peripherals/peripheral_catalog.h"

namespace {

CClock::Objects ClockObjects(CDataBase& store) {
    CClock::Objects objects;
    objects.get = [&store](const DbObject& object) { return store.Get(object); };
    objects.set = [&store](const DbObject& object, uint32_t value) {
        store.Set(object, value, kDbNotify);
    };
    return objects;
}

}  // namespace

PeripheralClassTable DeviceClasses(CDataBase& store) {
    using namespace peripheral_class;
    return {
        {kClock,
         [&store](const pl_list_entry& e) { return CClock::Create(e, ClockObjects(store)); }},
        {kConfigFile, &CFile_Config::Create},
        {kDirectoryFile, &CFile_Directory::Create},
        {kMonrcFile, &CFile_Monrc::Create},
        {kScriptFile, &CFile_Script::Create},
        {kFileManager, &CFile_Manager::Create},
    };
}
