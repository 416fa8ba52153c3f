#pragma once
// The menu build table: one row {class type, menu id} per screen the panel manager builds, in
// build order. A row joins the table with the screen class it names.

#include <cstddef>
#include <cstdint>
#include <span>

struct MenuBuildRow {
    uint32_t classType;
    int32_t menuId;
};

std::span<const MenuBuildRow> MenuBuildTable();
