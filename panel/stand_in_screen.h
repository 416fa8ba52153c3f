#pragma once
// CLCD_StandInScreen: the stand-in for each screen class of the menu tree that this program does
// not build yet. It shows its title, takes no key (Escape returns to the list it came from) and
// keeps the set-up's instance settings for the class that replaces it.

#include <cstdint>

#include "panel/menu_item.h"

class CLCD_StandInScreen : public CMenuItem {
public:
    explicit CLCD_StandInScreen(int id) : CMenuItem(id) {}

    int HandleKey(CLCD_Manager* /*manager*/, KeyEvent* /*event*/) override { return 0; }
    void Draw(CLCD_Manager* manager, CLCD* device, int level) override;
    void ApplySettings(const MenuInstanceSettings& settings) override { this->settings = settings; }

    MenuInstanceSettings settings;
};
