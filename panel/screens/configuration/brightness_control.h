#pragma once
// CLCD_BrightnessControl (menu 44): switches the sign between automatic (photocell) and manual
// brightness with Up; in manual mode a percentage typed and entered sets the manual level. A
// status line shows the brightness applied, the brightness asked for and why it is limited,
// drawn again every eleventh pass.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_BrightnessControl : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 35;
    // dmsIllumControl.
    static constexpr uint32_t kPhotocell = 2;
    static constexpr uint32_t kManual = 4;
    static constexpr uint32_t kMaximumPercent = 100;

    explicit CLCD_BrightnessControl(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    // dmsIllumControl 4, 5 or 6.
    static bool Manual();
    uint32_t Percent() const { return percent_; }

private:
    void DrawStatus(CLCD* device);

    uint32_t percent_ = 0;
    uint8_t statusCounter_ = 100;
};
