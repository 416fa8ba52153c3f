#pragma once
// CLCD_InsufficientRights (menu -1): shown in place of a screen the user may not open; Enter or
// Escape go back to where the user came from.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_InsufficientRights : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 140;

    CLCD_InsufficientRights();

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};
