#pragma once
// CLCD_DateTimeWiz (menu 54, "SET DATE AND TIME"): the time zone, daylight saving, then the
// date and time (the embedded CLCD_DateTime). Commit stores the zone (controllerStandardTimeZone)
// and daylight saving (globalDaylightSaving), asks the clock to take daylight time off its next
// evaluation, and writes the local date and time, turned to UTC by the zone, into globalTime.

#include <cstdint>

#include "panel/framework/simple_wizard_base.h"
#include "panel/screens/configuration/date_time_screen.h"

class CLCD_DateTimeWiz : public CLCD_SimpleWizardBase {
public:
    static constexpr int kMenuId = 54;
    static constexpr uint32_t kClassType = 41;
    static constexpr uint8_t kZones = 4;
    // Seconds east of UTC by zone choice: Eastern, Central, Mountain, Pacific.
    static constexpr int32_t kZoneOffsets[kZones] = {-18000, -21600, -25200, -28800};
    // globalDaylightSaving.
    static constexpr uint32_t kDstDisabled = 2;
    static constexpr uint32_t kDstEnabled = 3;

    CLCD_DateTimeWiz();

    void Init(PanelHost* manager) override;
    void Commit(PanelHost* manager) override;

    WizardItem zone{WizardItem::kChoice};
    WizardItem dst{WizardItem::kChoice};
    CLCD_DateTime dateTime;
};
