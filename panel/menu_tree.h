#pragma once
// The panel's menu tree: every screen the manager builds (class type and menu id, in build
// order) with its titles, required rights and refresh period; the parents fixed by the set-up;
// the children of each list screen in the order they are added; the few instance settings.
// CLCD_Manager::CommonMenuInit applies it right after the build.

#include <cstdint>
#include <span>

#include "panel/framework/menu_item.h"

struct MenuTreeRow {
    int32_t menuId;
    uint32_t classType;
    const char* english;
    const char* french;
    uint32_t rights;
    uint8_t refresh;
};

struct MenuTreeList {
    int32_t listId;
    std::span<const int32_t> children;
};

struct MenuTreeParent {
    int32_t child;
    int32_t parent;
};

struct MenuTreeSetting {
    int32_t menuId;
    MenuInstanceSettings settings;
};

struct MenuTreeFooter {
    int32_t listId;
    const char* english;
    const char* french;
};

namespace menu_tree {

std::span<const MenuTreeRow> Rows();
std::span<const MenuTreeParent> FixedParents();
// In the order the set-up adds them.
std::span<const MenuTreeList> Lists();
std::span<const MenuTreeSetting> Settings();
std::span<const MenuTreeFooter> Footers();

}  // namespace menu_tree
