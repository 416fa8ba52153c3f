#include "panel/stand_in_screen.h"

#include "panel/class_factory.h"
#include "panel/lcd.h"
#include "panel/lcd_manager.h"

namespace {

CMenuItem* Make(int menuId, uint32_t /*argument*/) {
    return new CLCD_StandInScreen(menuId);
}

// The screen classes of the menu tree still to be built, by class type.
const MenuClassDescriptor kClasses[] = {
    {18, 0, 0, &Make},   // CLCD_ScheduleStart
    {19, 0, 0, &Make},   // CLCD_ScheduleStop
    {72, 0, 0, &Make},   // CLCD_RDISettings
    {80, 0, 0, &Make},   // CLCD_EthernetMode
    {81, 0, 0, &Make},   // CLCD_CtrlIPAddr
    {82, 0, 0, &Make},   // CLCD_CtrlIPPort
    {83, 0, 0, &Make},   // CLCD_CtrlSubnet
    {84, 0, 0, &Make},   // CLCD_CtrlGateway
    {87, 0, 0, &Make},   // CLCD_CentralIPAddr
    {88, 0, 0, &Make},   // CLCD_CentralIPPort
    {89, 0, 0, &Make},   // CLCD_PeripheralAdd_Light
    {90, 0, 0, &Make},   // CLCD_PeripheralAdd_Temp
    {99, 0, 0, &Make},   // CLCD_PeripheralAdd_DCIO
    {102, 0, 0, &Make},  // CLCD_PeripheralAdd_Beacon
    {105, 0, 0, &Make},  // CLCD_PeripheralAdd_Switch
    {119, 0, 0, &Make},  // CLCD_PeripheralView
    {120, 0, 0, &Make},  // CLCD_PeripheralErrors
    {121, 0, 0, &Make},  // CLCD_PeripheralDelete
    {122, 0, 0, &Make},  // CLCD_PeripheralDeleteAll
    {124, 0, 0, &Make},  // CLCD_PeripheralAutoDetectWiz
    {147, 0, 0, &Make},  // CLCD_TelnetEnable
    {148, 0, 0, &Make},  // CLCD_IcmpEnable
    {149, 0, 0, &Make},  // CLCD_ModemActivationEnable
    {150, 0, 0, &Make},  // CLCD_ModemActivation
    {151, 0, 0, &Make},  // CLCD_ModemActivation_Verizon
    {152, 0, 0, &Make},  // CLCD_ModemActivation_ATT
    {153, 0, 0, &Make},  // CLCD_ModemActivation_Sprint
    {154, 0, 0, &Make},  // CLCD_NTPEnable
    {155, 0, 0, &Make},  // CLCD_NTPIPAddr
    {156, 0, 0, &Make},  // CLCD_NTPPollTime
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const MenuClassDescriptor& descriptor : kClasses) {
        class_factory::Register(&descriptor);
    }
    return true;
}();

}  // namespace

void CLCD_StandInScreen::Draw(CLCD_Manager* manager, CLCD* device, int level) {
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
}
