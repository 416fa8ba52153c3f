#pragma once
// CLCD_CurrentDisplay (menu 19): the sign as it is now, mirrored on the LCD by the display task
// while the screen is shown (Left and Right choose the end of a sign wider than the panel).
// Enter shows the message's MULTI text; unless the sign is under local control the screen
// closes itself after the auto-logout time without a key.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_CurrentDisplay : public CMenuItem {
public:
    static constexpr int kMenuId = 19;
    static constexpr uint32_t kClassType = 3;
    static constexpr int kMultiStringId = 20;
    static constexpr uint8_t kLeftPart = 1;
    static constexpr uint8_t kRightPart = 2;

    CLCD_CurrentDisplay();

    void OnEnter(PanelHost* manager) override;
    void OnLeave(PanelHost* manager, int enteringId) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    uint8_t Half() const { return half_; }
    uint16_t IdleCountdown() const { return idleCountdown_; }
    // The manager's mirror part, under its display mutex.
    static void SetMirrorPart(PanelHost* manager, uint8_t part);

private:
    void ReloadIdle();

    uint32_t savedKeypadRight_ = 0;
    uint8_t half_ = kLeftPart;
    uint16_t idleCountdown_ = 0;
    uint8_t savedIconSet_ = 0;
};
