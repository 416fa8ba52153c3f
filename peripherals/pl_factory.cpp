/*
 * Keeps rows in insertion order; Create uses the first row with a matching class code, so later
 * duplicates are never reached.
 */
#include "peripherals/pl_factory.h"

#include <utility>

bool pl_factory::AddRow(pl_factory_row row) {
    if (!row.create) {
        return false;
    }
    rows_.push_back(std::move(row));
    return true;
}

bool pl_factory::Create(const pl_list_entry& entry, CPeripheral** out) const {
    if (out == nullptr) {
        return false;
    }
    for (const pl_factory_row& row : rows_) {
        if (row.classCode == entry.classCode) {
            *out = row.create(entry);
            // A matching row that returns null ends the search with false and null in out; later
            // rows are not tried.
            return *out != nullptr;
        }
    }
    return false;
}
