#pragma once
// The quick-schedule screens: START SCHEDULE hands the sign to the time-base schedule, STOP
// SCHEDULE blanks it, each through the panel's activation request once confirmed. Each is offered
// only when it would change something: start while the schedule does not drive the sign, stop
// while it does.

#include <cstdint>

#include "panel/framework/simple_menu_base.h"

class CLCD_ScheduleScreen : public CLCD_SimpleMenuBase {
public:
    // dmsMsgSourceMode while the time-base schedule drives the sign.
    static constexpr uint32_t kScheduleSource = 9;
    // Duration of the activation: for ever.
    static constexpr uint16_t kForever = 65535;

    CLCD_ScheduleScreen(int menuId, bool start);
    bool IsAvailable(PanelHost* manager) override;
    void OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) override;

private:
    bool start_;
    SimpleMenuEntry confirm_;
    SimpleMenuEntry cancel_;
};

class CLCD_ScheduleStart : public CLCD_ScheduleScreen {
public:
    static constexpr uint32_t kClassType = 18;
    explicit CLCD_ScheduleStart(int menuId) : CLCD_ScheduleScreen(menuId, true) {}
};

class CLCD_ScheduleStop : public CLCD_ScheduleScreen {
public:
    static constexpr uint32_t kClassType = 19;
    explicit CLCD_ScheduleStop(int menuId) : CLCD_ScheduleScreen(menuId, false) {}
};
