#pragma once
// CLCD_MessageBlank (class 11, menu 27): confirm (1) blanks the sign through the panel's
// activation request, cancel (2) returns to message control.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MessageBlank : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 11;

    explicit CLCD_MessageBlank(int id) : CMenuItem(id) {}

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};
