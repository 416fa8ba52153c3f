/*
 * Forwards each ModemAuxIo call unchanged to the CPeripheralTables given at construction. The
 * adapter keeps only a reference, so the tables must outlive it.
 */
#include "app/peripheral_tables_aux_io.h"

#include "devices/peripheral_tables.h"

bool PeripheralTablesAuxIo::RegisterPort(uint32_t* row, uint8_t portType, uint8_t direction,
                                         uint8_t resolution, const char* description) {
    // The description is passed as the argument of "%s", so a '%' in it is not read as a format
    // directive.
    return tables_.RegisterAuxIoPort(row, portType, direction, resolution, "%s", description);
}

void PeripheralTablesAuxIo::UnregisterPort(uint32_t row) {
    tables_.UnregisterAuxIoPort(row);
}

bool PeripheralTablesAuxIo::SetValue(uint32_t row, uint32_t value) {
    return tables_.SetAuxIoValue(row, value);
}
