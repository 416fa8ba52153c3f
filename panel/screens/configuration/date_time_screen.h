#pragma once
// CLCD_DateTime: the date and time typed on the keypad, embedded as the last item of the date
// and time wizard. The date (month/day/year in English, year/month/day in French) comes first;
// once it is complete the keys go to the time (12-hour with A/P in English, 24-hour in French).
// Enter on a complete time reports kDone, so the wizard commits; Backspace on an empty time
// returns to the date.

#include <cstdint>

#include "panel/framework/date_field.h"
#include "panel/framework/simple_wizard_base_menu.h"
#include "panel/framework/time_field.h"

class CLCD_DateTime : public CLCD_SimpleWizardBaseMenu {
public:
    static constexpr int kMenuId = 55;
    enum Editing : uint8_t { kDate = 0, kTime = 1 };

    CLCD_DateTime();

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    CTimeField time;
    CDateField date;
    uint8_t editing = kDate;
};
