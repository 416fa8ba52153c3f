/*
 * Registers this screen with the class factory at static initialisation; it draws a fixed
 * two-language message and acts on Enter alone, sending the panel to menu 0 with this screen as
 * the one being left.
 */
#include "panel/screens/status/insufficient_rights.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

const MenuClassDescriptor kInsufficientRightsClass{
    CLCD_InsufficientRights::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_InsufficientRights; }};
[[maybe_unused]] const uint32_t kInsufficientRightsRegistered =
    class_factory::Register(&kInsufficientRightsClass);

}  // namespace

CLCD_InsufficientRights::CLCD_InsufficientRights() : CMenuItem(kInsufficientRightsId) {
    englishTitle = "INSUFFICIENT RIGHTS";
    frenchTitle = "DROITS INSUFFISANT";
}

int CLCD_InsufficientRights::HandleKey(PanelHost* manager, KeyEvent* event) {
    // Enter is reported with 1; every other key reports 0 and changes nothing.
    if (key::Code(*event) != key::kEnter) {
        return 0;
    }
    manager->GotoMenu(0, this, false);
    return 1;
}

void CLCD_InsufficientRights::Draw(PanelHost* manager, CLCD* device, int level) {
    // The text never changes, so partial redraws and passes with nothing to redraw have nothing to
    // paint.
    if (level != kRedrawFull) {
        return;
    }
    const bool french = manager->French();
    device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
    device->PrintLinePadded(4, CLCD::kCentred, "%s",
                            french ? "VOUS N'AVEZ PAS LE DROIT" : "YOU DO NOT HAVE RIGHTS");
    device->PrintLinePadded(5, CLCD::kCentred, "%s",
                            french ? "D'ACCEDER \xC0 CE MENU" : "TO ACCESS THIS MENU");
    device->PrintLinePadded(
        8, CLCD::kCentred, "%s",
        french ? "PRESSEZ ENTER OU CANCEL" : "PRESS ENTER OR CANCEL TO GO BACK");
}
