#pragma once
// pl_factory: turns an entry of the peripheral list into a live peripheral by its class code,
// through rows {class code, create function}. A create function returns a new, set-up
// peripheral (list slot, divider, counter, on-CAN byte set, enabled), or null.

#include <cstdint>
#include <functional>
#include <vector>

#include "peripherals/peripheral.h"

struct pl_list_entry {
    uint16_t slot;  // CPeripheral::kFixedSlot for a fixed peripheral
    uint16_t id;
    uint8_t classCode;
    const char* descriptor;  // never null
};

using pl_create_function = std::function<CPeripheral*(const pl_list_entry& entry)>;

struct pl_factory_row {
    uint8_t classCode;
    pl_create_function create;
};

// The classes a build offers, in any order; the catalogue registers them in its own.
using PeripheralClassTable = std::vector<pl_factory_row>;

class pl_factory {
public:
    // Appends a row; false for a row without a create function.
    bool AddRow(pl_factory_row row);
    // The first row of the entry's class makes the peripheral into out: true when it gave one.
    // False, out unchanged, when no row matches (or out is null).
    bool Create(const pl_list_entry& entry, CPeripheral** out) const;
    const std::vector<pl_factory_row>& Rows() const { return rows_; }

private:
    std::vector<pl_factory_row> rows_;
};
