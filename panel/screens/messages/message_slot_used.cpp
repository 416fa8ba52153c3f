/*
 * Asks whether to overwrite the slot the save-as screen found in use. Key 1 copies
 * pending.slotToOverwrite into the edit record and saves through SaveEditedAndGoOn; key 2 returns
 * to save-as and clears the pending message. Draw shows only static text.
 */
#include "panel/screens/messages/message_slot_used.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/messages/message_save.h"

namespace {

const MenuClassDescriptor kMessageSlotUsedClass{
    CLCD_MessageSlotUsed::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageSlotUsed(menuId); }};
[[maybe_unused]] const uint32_t kMessageSlotUsedRegistered =
    class_factory::Register(&kMessageSlotUsedClass);

}  // namespace

int CLCD_MessageSlotUsed::HandleKey(PanelHost* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case '1':
            // The edit record's number changes only here, on confirmation.
            manager->editRecord.messageNumber = manager->pending.slotToOverwrite;
            SaveEditedAndGoOn(manager, this);
            break;
        case '2':
            manager->GotoMenu(kSaveAsId, this);
            manager->SetPendingMessage(0, 0);
            break;
        default:
            break;
    }
    // Returning 1 for every key, including unknown ones, leaves the host nothing to handle.
    return 1;
}

void CLCD_MessageSlotUsed::Draw(PanelHost* manager, CLCD* device, int level) {
    // Only a full redraw prints anything, since nothing on this screen changes.
    if (level != kRedrawFull) {
        return;
    }
    const bool french = manager->French();
    // Column 1 is the first the panel shows.
    device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
    device->PrintField(2, 1, CLCD::kLeft, "%s",
                       french ? "1) REMPLACER LE MESSAGE" : "1) CONFIRM (OVERWRITE)");
    device->PrintField(3, 1, CLCD::kLeft, "%s",
                       french ? "2) CHOISIR UN AUTRE NUMERO" : "2) SELECT ANOTHER SLOT");
}
