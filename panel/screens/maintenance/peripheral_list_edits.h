#pragma once
// The panel's edits of the peripheral list: an entry from its descriptor fields (written as
// comma-separated hexadecimal, the form the peripheral classes parse), one entry removed, or
// every one.

#include <cstddef>
#include <cstdint>

namespace peripheral_list_edits {

inline constexpr size_t kMaxFields = 8;

// The descriptor text of the fields ("42004,2"); false when it would not fit the list's
// descriptor or would not parse back to the same fields.
bool FormatDescriptor(const uint32_t* fields, size_t count, char* text, size_t capacity);
// Lists the id with the fields' descriptor; false, nothing written, when the descriptor cannot
// be formatted, the id is listed already or the list is full.
bool Add(uint16_t id, const uint32_t* fields, size_t count);
bool Remove(uint16_t id);
void ClearAll();

}  // namespace peripheral_list_edits
