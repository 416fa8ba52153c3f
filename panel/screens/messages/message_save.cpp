/*
 * Offers the four ways out of the message editor. HandleKey moves to another screen through the
 * host for keys 1 to 4 and Esc. SaveEditedAndGoOn is also used by the save-as and slot-used
 * screens, so every save ends on the same two screens. Draw puts the edit record's message number
 * into option 1.
 */
#include "panel/screens/messages/message_save.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

// Unlike the preview, this creator passes the menu id through to the constructor.
const MenuClassDescriptor kMessageSaveClass{
    CLCD_MessageSave::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageSave(menuId); }};
[[maybe_unused]] const uint32_t kMessageSaveRegistered =
    class_factory::Register(&kMessageSaveClass);

}  // namespace

// A non-zero result from SaveEditedMessage leads to the run options; zero leads to message
// control.
void SaveEditedAndGoOn(PanelHost* manager, CMenuItem* from) {
    if (manager->SaveEditedMessage() != 0) {
        manager->GotoMenu(PanelHost::kRunOptionsId, from);
    } else {
        manager->GotoMenu(PanelHost::kMessageControlId, from);
    }
}

int CLCD_MessageSave::HandleKey(PanelHost* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case '1':
            SaveEditedAndGoOn(manager, this);
            return 1;
        case '2':
            manager->GotoMenu(kSaveAsId, this);
            return 1;
        case '3':
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        case '4':
        case key::kEscape:
            // Key 4 and Esc share this path: menu 0 with the third argument set, which the run
            // options screen's Back does not pass.
            manager->GotoMenu(0, this, true);
            return 1;
        default:
            return 0;
    }
}

void CLCD_MessageSave::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    // The title is drawn only on a full redraw. The option lines are padded and rewritten on every
    // partial redraw, so the number in option 1 stays current.
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
    }
    const int number = int(manager->editRecord.messageNumber);
    if (french) {
        device->PrintLinePadded(2, CLCD::kLeft, "1) ENREGISTRER DANS %d", number);
        device->PrintLinePadded(3, CLCD::kLeft, "2) ENREGISTRER SOUS...");
        device->PrintLinePadded(4, CLCD::kLeft, "3) NE PAS ENREGISTRER");
        device->PrintLinePadded(5, CLCD::kLeft, "4) RETOURNER EN EDITION");
    } else {
        device->PrintLinePadded(2, CLCD::kLeft, "1) SAVE IN %d", number);
        device->PrintLinePadded(3, CLCD::kLeft, "2) SAVE IN ANOTHER SLOT");
        device->PrintLinePadded(4, CLCD::kLeft, "3) DO NOT SAVE");
        device->PrintLinePadded(5, CLCD::kLeft, "4) GO BACK");
    }
}
