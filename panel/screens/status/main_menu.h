#pragma once
// CLCD_MainMenu (menu 3): the list of the top screens after a login; Escape logs out.

#include <cstdint>

#include "panel/framework/menu_item_ex.h"

class CLCD_MainMenu : public CLCD_MenuItemEx {
public:
    static constexpr int kMenuId = 3;
    static constexpr uint32_t kClassType = 2;

    CLCD_MainMenu();

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};
