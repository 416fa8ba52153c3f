/*
 * Reads a string object through the getOctets hook as NUL-terminated text in a caller buffer.
 */
#include "peripherals/peripheral_objects.h"

uint32_t PeripheralObjects::ReadText(const DbObject& object, char* out, uint32_t capacity) const {
    if (out == nullptr || capacity == 0) {
        return 0;
    }
    uint32_t length =
        getOctets ? getOctets(object, reinterpret_cast<uint8_t*>(out), capacity - 1) : 0;
    // The hook reports the object's whole length, which can exceed what it copied.
    if (length > capacity - 1) {
        length = capacity - 1;
    }
    out[length] = '\0';
    return length;
}
