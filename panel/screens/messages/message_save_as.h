#pragma once
// CLCD_MessageSaveAs (class 15, menu 32): the slot (1..500) to save the edited message into.
// Enter on a valid slot asks first (the overwrite screen 33); on another slot it saves there.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MessageSaveAs : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 15;
    static constexpr int kSlotUsedId = 33;
    static constexpr uint32_t kHighestSlot = 500;

    explicit CLCD_MessageSaveAs(int id) : CMenuItem(id) {}

    void OnEnter(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint32_t Slot() const { return slot_; }

private:
    uint32_t slot_ = 0;
};
