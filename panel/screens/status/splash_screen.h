#pragma once
// CLCD_SplashScreen (menu 1): what the panel shows while it starts: the title, the status-row
// pictures, the legend of the panel's indicator lights, the firmware version and a running
// hourglass. It takes every key.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_SplashScreen : public CMenuItem {
public:
    static constexpr int kMenuId = 1;
    static constexpr uint32_t kClassType = 0;

    CLCD_SplashScreen();

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

private:
    uint8_t countdown_ = 8;
};
