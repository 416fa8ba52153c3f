#include "panel/menu_build_table.h"

namespace {

// No screen class is built into this program yet: the manager runs the panel alone (start-up,
// icons, keys, local mode, the remote panel).
constexpr MenuBuildRow* kNoRows = nullptr;

}  // namespace

std::span<const MenuBuildRow> MenuBuildTable() {
    return {kNoRows, size_t(0)};
}
