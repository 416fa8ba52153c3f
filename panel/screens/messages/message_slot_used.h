#pragma once
// CLCD_MessageSlotUsed (class 16, menu 33): the slot typed on the save-as screen holds a valid
// message. Confirm (1) saves over it; 2 returns to the save-as screen with no pending message.
// Every key is taken: Esc and the function keys do nothing here.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MessageSlotUsed : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 16;
    static constexpr int kSaveAsId = 32;

    explicit CLCD_MessageSlotUsed(int id) : CMenuItem(id) {}

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};
