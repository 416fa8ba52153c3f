#pragma once
// CLCD_RunDuration (class 9, menu 24): the duration in minutes (1..9999) for which the pending
// message runs; Enter activates it and returns to message control, a duration of 0 is ignored.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_RunDuration : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 9;
    static constexpr uint32_t kLongest = 9999;

    explicit CLCD_RunDuration(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint32_t Duration() const { return duration_; }

private:
    uint32_t duration_ = 0;
};
