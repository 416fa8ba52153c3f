#pragma once
// CLCD_MessageDeleteC (class 10, menu 26): confirms the deletion of the pending (changeable)
// message chosen on the delete list. When that message is on the sign, the screen says so and
// the deletion also blanks the sign.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MessageDeleteC : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 10;

    explicit CLCD_MessageDeleteC(int id) : CMenuItem(id) {}

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};
