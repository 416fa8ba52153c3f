#include "panel/menu_build_table.h"

#include <array>

#include "panel/menu_tree.h"

namespace {

// One row per screen of the menu tree, in its order.
const std::array<MenuBuildRow, 127> kMenuBuildRows = [] {
    std::array<MenuBuildRow, 127> rows{};
    const std::span<const MenuTreeRow> tree = menu_tree::Rows();
    for (size_t i = 0; i < rows.size() && i < tree.size(); ++i) {
        rows[i] = {tree[i].classType, tree[i].menuId};
    }
    return rows;
}();

}  // namespace

std::span<const MenuBuildRow> MenuBuildTable() {
    return kMenuBuildRows;
}
