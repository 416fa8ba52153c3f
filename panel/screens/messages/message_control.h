#pragma once
// CLCD_MessageControl (class 5, menu 21): the list of the message screens, seven per page. Key
// '4' (the editor when every child is available) first takes the first free changeable message
// as the edited one; when all 500 are in use the key changes nothing.

#include <cstdint>

#include "panel/framework/menu_item_ex.h"

class CLCD_MessageControl : public CLCD_MenuItemEx {
public:
    static constexpr uint32_t kClassType = 5;
    static constexpr uint32_t kMessagesPerPage = 7;

    explicit CLCD_MessageControl(int id) : CLCD_MenuItemEx(id) { perPage = kMessagesPerPage; }

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
};
