#pragma once
// Peripheral descriptor texts: up to 8 comma-separated hexadecimal fields, for CAN peripherals
// the CAN id first, then the bus kind (1 or 2 the sensor bus, 4 the control-panel bus, 8 the
// controller bus), then fields of the class. "42100,1" is a sensor at 0x42100 on the sensor bus.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPeripheralArgCount = 8;
// Characters of a field that count; the rest of a longer field is ignored.
inline constexpr size_t kPeripheralFieldChars = 39;

// The values of the last ParsePeripheralDescriptor: one scratch shared by the create
// functions, which all run on the peripheral task's thread.
extern uint32_t g_PeripheralArgs[kPeripheralArgCount];

// Fills g_PeripheralArgs from the text: each field through HexStringToUint (any other
// character counts as digit 0, the last eight digits count), an empty or missing field 0.
// Fields beyond the eighth are ignored; a null text gives eight zeros. Returns the number of
// fields the text has (commas + 1, 0 for a null text).
size_t ParsePeripheralDescriptor(const char* text);
// The same into the caller's array.
size_t ParsePeripheralDescriptor(const char* text, uint32_t (&args)[kPeripheralArgCount]);
