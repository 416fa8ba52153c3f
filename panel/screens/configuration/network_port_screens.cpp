/*
 * Number screens for the IP settings, each reading and writing one store object within 1..65535.
 * Save writes with notify and sets saved, which the option list reads as a change. The list row
 * shows the stored value, with '*' only on screens that set marksSave_.
 */
#include "panel/screens/configuration/network_port_screens.h"

#include "panel/framework/class_factory.h"
#include "panel/link/lcd.h"

namespace {

template <class Screen>
const MenuClassDescriptor kNetworkPortScreensClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

[[maybe_unused]] const bool kNetworkPortScreensRegistered = [] {
    class_factory::Register(&kNetworkPortScreensClass<CLCD_CtrlIPPort>);
    class_factory::Register(&kNetworkPortScreensClass<CLCD_CentralIPPort>);
    class_factory::Register(&kNetworkPortScreensClass<CLCD_NTPPollTime>);
    return true;
}();

}  // namespace

int CLCD_NetworkNumber::Validate(PanelHost* /*manager*/) {
    // Entry is refused outside 1..65535, so 0 cannot be stored.
    return value >= 1 && value <= 65535 ? 1 : 0;
}

uint32_t CLCD_NetworkNumber::Load(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(object_);
}

void CLCD_NetworkNumber::Save(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(object_, value, kDbNotify);
    // Set after the write, and read by CLCD_NetworkOptionList::Changed to decide a restart.
    saved = 1;
}

void CLCD_NetworkNumber::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    // The stored value is reread on each draw. Only CLCD_CtrlIPPort sets marksSave_, so only its
    // row gets '*'.
    device->PrintLine(row, justification, "%d%c", int(Load(manager)),
                      marksSave_ && saved != 0 ? '*' : ' ');
}
