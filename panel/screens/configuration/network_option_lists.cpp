/*
 * Builds the Ethernet and RDI option lists, which post a network-settings letter when left after a
 * change that needs a restart. OnLeave ignores moves into one of the list's own child screens.
 * Otherwise it asks the list's RestartNeeded, which checks the change flags of specific screens,
 * found by menu id, through Changed. The RDI list is offered only while the central control port
 * runs the radio protocol.
 */
#include "panel/screens/configuration/network_option_lists.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/screens/configuration/config_sources.h"
#include "panel/screens/configuration/network_address_screens.h"
#include "panel/screens/configuration/network_port_screens.h"
#include "panel/screens/configuration/network_service_enables.h"
#include "runtime/letter_id.h"
#include "store/object_ids.h"

namespace {

template <class Screen>
const MenuClassDescriptor kNetworkOptionListsClass{
    Screen::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new Screen; }};

// Registers both option lists with the class factory once at static initialisation.
[[maybe_unused]] const bool kNetworkOptionListsRegistered = [] {
    class_factory::Register(&kNetworkOptionListsClass<CLCD_EthernetOptions>);
    class_factory::Register(&kNetworkOptionListsClass<CLCD_RDIOptions>);
    return true;
}();

}  // namespace

CLCD_NetworkOptionList::CLCD_NetworkOptionList(int id) : CLCD_MenuItemEx(id) {
    footerEnglish = "* = TAKES EFFECT ON NEXT BOOT";
    footerFrench = "* = NECESSITE UN REDEMARAGE";
}

bool CLCD_NetworkOptionList::Changed(PanelHost* manager, int id) {
    // The screen type decides which flag counts, so an id of a screen with no such flag, or no
    // screen at all, counts as unchanged.
    CMenuItem* screen = manager->FindMenu(id);
    if (auto* address = dynamic_cast<CLCD_NetworkAddress*>(screen)) {
        return address->changed != 0;
    }
    if (auto* number = dynamic_cast<CLCD_NetworkNumber*>(screen)) {
        return number->saved != 0;
    }
    if (auto* enable = dynamic_cast<CLCD_FeatureEnable*>(screen)) {
        return enable->committed != 0;
    }
    return false;
}

void CLCD_NetworkOptionList::OnLeave(PanelHost* manager, int enteringId) {
    CLCD_MenuItemEx::OnLeave(manager, enteringId);
    // Entering a child screen of this list is not a real departure, so the restart check waits
    // until the user leaves for a screen outside the list.
    for (uint32_t slot = 0; slot < ChildCount(); ++slot) {
        if (Child(slot) != nullptr && Child(slot)->menuId == enteringId) {
            return;
        }
    }
    if (RestartNeeded(manager)) {
        ConfigSources().PostLetter(kLetterNetworkSettingsChanged);
    }
}

bool CLCD_EthernetOptions::RestartNeeded(PanelHost* manager) {
    // The ids of the controller address, SNMP port, mask, gateway, SNTP enable and SNTP server
    // screens. The first changed one settles the answer.
    for (int id : {135, 136, 137, 138, 208, 209}) {
        if (Changed(manager, id)) {
            return true;
        }
    }
    return false;
}

bool CLCD_RDIOptions::IsAvailable(PanelHost* manager) {
    // Index 0 of brenCommConfigProtocol is the central control port here.
    return CMenuItem::IsAvailable(manager) &&
           CMenuItem::Store().Get(dbo::brenCommConfigProtocol, 0) == kRadioProtocol;
}

bool CLCD_RDIOptions::RestartNeeded(PanelHost* manager) {
    // Only the controller address screen, id 135, is checked for this list.
    return Changed(manager, 135);
}
