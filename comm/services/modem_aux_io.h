#pragma once
// The aux io table row the modem task shows its signal strength in. The peripheral status
// tables own the table; the wiring hands the task this view of it.

#include <cstdint>

class ModemAuxIo {
public:
    virtual ~ModemAuxIo() = default;
    // row in/out; false when no row was taken.
    virtual bool RegisterPort(uint32_t* row, uint8_t portType, uint8_t direction,
                              uint8_t resolution, const char* description) = 0;
    virtual void UnregisterPort(uint32_t row) = 0;
    virtual bool SetValue(uint32_t row, uint32_t value) = 0;
};
