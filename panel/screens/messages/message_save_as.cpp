/*
 * Reads a slot number from the keypad and saves the edited message into it. When that slot already
 * holds a valid message, it routes to the overwrite confirmation instead. slot_ restarts at 0 on
 * every entry, and the save prompt shows only once slot_ is non-zero.
 */
#include "panel/screens/messages/message_save_as.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/messages/message_save.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kMessageSaveAsClass{
    CLCD_MessageSaveAs::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageSaveAs(menuId); }};
[[maybe_unused]] const uint32_t kMessageSaveAsRegistered =
    class_factory::Register(&kMessageSaveAsClass);

constexpr int kRow = 4;
constexpr int kNumberColumn = 28;

}  // namespace

void CLCD_MessageSaveAs::OnEnter(PanelHost* manager) {
    CMenuItem::OnEnter(manager);
    // Cleared on each entry, so a slot typed on an earlier visit is not kept.
    slot_ = 0;
}

int CLCD_MessageSaveAs::HandleKey(PanelHost* manager, KeyEvent* event) {
    // The host's number editor takes the digit keys, up to 500; a key it consumes needs nothing
    // more here.
    if (manager->EditNumber(&slot_, kHighestSlot, event, true) != 0) {
        return 1;
    }
    // Enter with slot 0 is left unhandled, so the host may act on it.
    if (key::Code(*event) != key::kEnter || slot_ == 0) {
        return 0;
    }
    // The status table is indexed from 0, so slot 5 reads entry 4. For a used slot, only
    // pending.slotToOverwrite is set; the edit record keeps its number until screen 33 confirms.
    if (CMenuItem::Store().Get(dbo::dmsMessageStatus, slot_ - 1) == message_status::kValid) {
        manager->pending.slotToOverwrite = uint16_t(slot_);
        manager->GotoMenu(kSlotUsedId, this);
    } else {
        // A free slot is written into the edit record first, so the save goes there.
        manager->editRecord.messageNumber = uint16_t(slot_);
        SaveEditedAndGoOn(manager, this);
    }
    return 1;
}

void CLCD_MessageSaveAs::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        device->PrintAt(kRow, 9, "%s", french ? "NUMERO DU MESSAGE:" : "ENTER SLOT NUMBER:");
        manager->SetEditCursor(true, kRow, kNumberColumn);
    }
    manager->DrawNumber(kRow, kNumberColumn, int32_t(slot_), 3, true);
    if (slot_ != 0) {
        device->PrintLinePadded(
            8, CLCD::kCentred, "%s",
            french ? "APPUYER SUR ENTER POUR ENREGISTRER" : "PRESS ENTER TO SAVE");
    } else {
        device->PrintLinePadded(8, CLCD::kLeft, "%s", "");
    }
}
