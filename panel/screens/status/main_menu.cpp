/*
 * Registers the main menu with the class factory and adds two things to CLCD_MenuItemEx: Escape
 * logs out before the base handler sees it, and Draw frames the base class's list with a title and
 * a logout hint.
 */
#include "panel/screens/status/main_menu.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

const MenuClassDescriptor kMainMenuClass{
    CLCD_MainMenu::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new CLCD_MainMenu; }};
[[maybe_unused]] const uint32_t kMainMenuRegistered = class_factory::Register(&kMainMenuClass);

}  // namespace

CLCD_MainMenu::CLCD_MainMenu() : CLCD_MenuItemEx(kMenuId) {
    englishTitle = "** WELCOME TO THE MAIN MENU **";
    frenchTitle = "** BIENVENUE AU MENU PRINCIPAL **";
    refreshPeriod = 1;
}

int CLCD_MainMenu::HandleKey(PanelHost* manager, KeyEvent* event) {
    if (key::Code(*event) == key::kEscape) {
        manager->Logout();
        return 1;
    }
    // Every other key goes to the base list handler.
    return CLCD_MenuItemEx::HandleKey(manager, event);
}

void CLCD_MainMenu::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        DrawList(manager, device, 2, 1);
        device->PrintLinePadded(
            8, CLCD::kCentred, "%s",
            french ? "MODE LOCAL - ESC POUR FERMER LA SESSION" : "LOCAL MODE - CANCEL TO LOGOUT");
    } else if (level == kRedrawPartial) {
        DrawList(manager, device, 2, 1);
    }
}
