/*
 * Confirms blanking the sign, and registers the screen with the class factory when the program
 * starts. Key '1' sets a blank message as pending, activates it with no duration limit and returns
 * to message control. Key '2' only returns. Draw puts the title on a full redraw and the two
 * choices on rows 2 and 3, in English or French.
 */
#include "panel/screens/messages/message_blank.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

const MenuClassDescriptor kMessageBlankClass{
    CLCD_MessageBlank::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageBlank(menuId); }};
[[maybe_unused]] const uint32_t kMessageBlankRegistered =
    class_factory::Register(&kMessageBlankClass);

}  // namespace

int CLCD_MessageBlank::HandleKey(PanelHost* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case '1':
            // The blank message must be pending before the activation request, which acts on the
            // pending message.
            manager->SetPendingMessage(memory_type::kBlank, 1);
            manager->ActivatePendingMessage(PanelHost::kNoDurationLimit);
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        case '2':
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        // Returning 0 reports the key as not handled here.
        default:
            return 0;
    }
}

void CLCD_MessageBlank::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    // A partial redraw rewrites the two choices but leaves the title row as it is.
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
    }
    device->PrintAt(2, 1, "%s", french ? "1) CONFIRMER" : "1) CONFIRM");
    device->PrintAt(3, 1, "%s", french ? "2) ANNULER" : "2) CANCEL");
}
