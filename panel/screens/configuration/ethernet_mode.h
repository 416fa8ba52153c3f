#pragma once
// CLCD_EthernetMode: static addresses or addresses by DHCP (brenEthernetMode 1 or 2), in effect
// at the next start.

#include <cstdint>

#include "panel/framework/simple_menu_base.h"

class CLCD_EthernetMode : public CLCD_SimpleMenuBase {
public:
    static constexpr uint32_t kClassType = 80;
    static constexpr int kMenuId = 142;

    CLCD_EthernetMode();

    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

private:
    SimpleMenuEntry entries_[2];
};
