#pragma once
// The modem task's aux io row in the peripheral status tables of the boot.
//
// The network comes up after the peripheral task has created its peripherals, so the table
// takes numbered rows only by then: the modem asks for row 0 by number, which keeps a
// description a user gave the row.

#include "comm/services/modem_aux_io.h"

class CPeripheralTables;

class PeripheralTablesAuxIo : public ModemAuxIo {
public:
    explicit PeripheralTablesAuxIo(CPeripheralTables& tables) : tables_(tables) {}

    bool RegisterPort(uint32_t* row, uint8_t portType, uint8_t direction, uint8_t resolution,
                      const char* description) override;
    void UnregisterPort(uint32_t row) override;
    bool SetValue(uint32_t row, uint32_t value) override;

private:
    CPeripheralTables& tables_;
};
