#pragma once
// CLCD_StatusInfo (menu 7): run-time counters, each value at its row's right end: the watchdog
// count, the uptime, the modem's signal, the interrupt count and the flash journal's usage.

#include <cstdint>

#include "panel/framework/simple_menu_base.h"

class CLCD_StatusInfo : public CLCD_SimpleMenuBase {
public:
    static constexpr int kMenuId = 7;
    static constexpr uint32_t kClassType = 26;
    static constexpr uint32_t kRows = 5;

    CLCD_StatusInfo();

    void DrawEntryExtra(PanelHost* manager, CLCD* device, uint32_t index, int row,
                        int justification) override;

private:
    SimpleMenuEntry entries_[kRows];
};
