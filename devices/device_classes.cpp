/*
 * Builds the table that maps each peripheral class code to the function creating it from a list
 * entry, giving each the store, status tables or power supply table it needs.
 */
#include "devices/device_classes.h"

#include "database/files/file_config.h"
#include "database/files/file_directory.h"
#include "database/files/file_manager.h"
#include "database/files/file_monrc.h"
#include "database/files/file_script.h"
#include "devices/beacon_io.h"
#include "devices/dcio_board.h"
#include "devices/io_based_peripheral.h"
#include "devices/light_sensor.h"
#include "devices/temperature_sensor.h"
#include "ntcip/send_trap.h"
#include "peripherals/clock.h"
#include "peripherals/peripheral_catalog.h"

namespace {

// Forwards the specific code to the NTCIP location trap for the I/O-based peripherals' services.
int SendLocationTrap(uint32_t specific) {
    return ntcip_send_location_trap(specific);
}

}  // namespace

PeripheralClassTable DeviceClasses(CDataBase& store, std::shared_ptr<CPeripheralTables> tables,
                                   TX_EVENT_FLAGS_GROUP* databaseEvents,
                                   std::shared_ptr<CPowerSupplyTable> power) {
    using namespace peripheral_class;
    // A missing power table is made here with the trap sender, so all I/O-based rows share one.
    if (!power) {
        // Its mutex comes at its first use, on the peripheral task's thread.
        power = std::make_shared<CPowerSupplyTable>(store, &ntcip_send_location_trap);
    }
    // Captures the shared pointers by value, so each created peripheral gets references to tables
    // the row keeps alive.
    auto io = [tables, power](const pl_list_entry& e) {
        return CIO_BasedPeripheral::Create(e, {*tables, *power, &SendLocationTrap});
    };
    // The clock row holds the store by reference, so the store must outlive the returned table.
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
        {kDcIoBoard, &DCIO::Create},
        {kMiniDcIoBoard, &DCIO::CreateMini},
        {kBeacon, [tables](const pl_list_entry& e) { return CBeaconIO::Create(e, *tables); }},
        {kIoBased, io},
    };
}
