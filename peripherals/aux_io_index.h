#pragma once
// Aux-io index texts: the rows of the aux io table a listed peripheral registered, kept in
// brenPeripheralAuxIOTableIndex[slot] as "0x%X" values joined by "," and stored with the
// terminating NUL counted in its length.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "peripherals/peripheral_objects.h"

// Octets of a stored text at most, its NUL included (what the list's column takes over SNMP).
inline constexpr size_t kAuxIoIndexTextSize = 255;

// The text of the values into out (NUL-terminated); its length without the NUL, or -1 (out
// empty) when it does not fit in capacity.
long FormatAuxIoIndexList(const uint32_t* values, size_t count, char* out, size_t capacity);
// Walks at most length octets of text (to its first NUL): an optional "0x" is skipped,
// hexadecimal digits accumulate (the last eight count) until another character, the value is
// appended, and the walk goes on after the next ",". Values beyond capacity are dropped;
// returns how many were stored.
size_t ParseAuxIoIndexList(const char* text, size_t length, uint32_t* values, size_t capacity);

// The values of the slot's text (empty for a slot beyond the list).
std::vector<uint32_t> ReadAuxIoIndexList(const PeripheralObjects& objects, uint16_t slot);
// Stores the values' text in the slot with notify; false (nothing written) for a slot beyond
// the list or values whose text exceeds kAuxIoIndexTextSize.
bool WriteAuxIoIndexList(const PeripheralObjects& objects, uint16_t slot,
                         const std::vector<uint32_t>& values);
