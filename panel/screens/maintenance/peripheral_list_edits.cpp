/*
 * Writes peripheral-list entries through a pl_iterator built over the configuration's list
 * objects, a fresh one for each call.
 */
#include "panel/screens/maintenance/peripheral_list_edits.h"

#include <cstdio>

#include "panel/screens/configuration/config_sources.h"
#include "peripherals/peripheral_descriptor.h"
#include "peripherals/pl_iterator.h"

namespace peripheral_list_edits {

bool FormatDescriptor(const uint32_t* fields, size_t count, char* text, size_t capacity) {
    // A capacity above the list's descriptor size is refused as well, so a text that fits here
    // also fits the list.
    if (fields == nullptr || text == nullptr || count == 0 || count > kMaxFields ||
        capacity > pl_iterator::kDescriptorSize) {
        return false;
    }
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const int n =
            std::snprintf(text + used, capacity - used, i == 0 ? "%X" : ",%X", unsigned(fields[i]));
        // snprintf returns the length it needed; a value at or above the room left means the text
        // was cut, so the whole descriptor is refused.
        if (n < 0 || size_t(n) >= capacity - used) {
            return false;
        }
        used += size_t(n);
    }
    uint32_t parsed[kPeripheralArgCount] = {};
    // Parsing the text back and comparing each field makes sure the list will read the same
    // numbers, e.g. {0x42004, 2} written as 42004,2.
    if (ParsePeripheralDescriptor(text, parsed) != count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (parsed[i] != fields[i]) {
            return false;
        }
    }
    return true;
}

bool Add(uint16_t id, const uint32_t* fields, size_t count) {
    char text[pl_iterator::kDescriptorSize];
    if (!FormatDescriptor(fields, count, text, sizeof text)) {
        return false;
    }
    const PeripheralObjects objects = ConfigSources().ListObjects();
    pl_iterator list(&objects);
    return list.AddEntry(id, "%s", text);
}

bool Remove(uint16_t id) {
    const PeripheralObjects objects = ConfigSources().ListObjects();
    pl_iterator list(&objects);
    return list.RemoveEntry(id);
}

void ClearAll() {
    const PeripheralObjects objects = ConfigSources().ListObjects();
    pl_iterator list(&objects);
    list.ClearAll();
}

}  // namespace peripheral_list_edits
