#pragma once
// CLCD_RunOptions (class 8, menu 23): run the pending message continuously (1), for a duration
// (2, the duration screen), not at all (3) or go back (4) to the screen that opened it.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_RunOptions : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 8;
    static constexpr int kDurationId = 24;

    explicit CLCD_RunOptions(int id) : CMenuItem(id) {}

    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
};
