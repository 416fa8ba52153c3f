/*
 * Confirms deleting the panel's pending message. Key '1' marks a changeable message numbered 1 to
 * 500 as not-used-requested, with notification. If the message was running, it then blanks the
 * sign with no duration limit. Both '1' and '2' or Escape return to message control. Draw shows
 * the number, and while the message runs it adds a two-row warning on rows 6 and 7.
 */
#include "panel/screens/messages/message_delete_c.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kMessageDeleteCClass{
    CLCD_MessageDeleteC::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageDeleteC(menuId); }};
[[maybe_unused]] const uint32_t kMessageDeleteCRegistered =
    class_factory::Register(&kMessageDeleteCClass);

constexpr uint32_t kDeleteChangeableMessages = 500;

}  // namespace

int CLCD_MessageDeleteC::HandleKey(PanelHost* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case '1': {
            // The pending message is copied so the tests below read the one chosen for deletion,
            // whatever the blank request later does to the panel's pending message.
            const PendingMessage doomed = manager->pending;
            // Whether it runs is read before the request: once freed, the display may already
            // have dropped it as the table source.
            const bool running =
                manager->IsMessageRunning(doomed.memoryType, doomed.messageNumber) != 0;
            // Only changeable messages 1 to 500 have a status row, at number - 1, so message 1
            // frees row 0. Other memory types and number 0 are not freed, but they still blank the
            // sign if they were running.
            if (doomed.memoryType == memory_type::kChangeable && doomed.messageNumber != 0 &&
                doomed.messageNumber <= kDeleteChangeableMessages) {
                CMenuItem::Store().Set(dbo::dmsMessageStatus, message_status::kNotUsedReq,
                                       kDbNotify, doomed.messageNumber - 1);
            }
            // The blank decision uses the running state read before the status change, not a fresh
            // one.
            if (running) {
                manager->SetPendingMessage(memory_type::kBlank, 1);
                manager->ActivatePendingMessage(PanelHost::kNoDurationLimit);
            }
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        }
        case '2':
        case key::kEscape:
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        default:
            return 0;
    }
}

void CLCD_MessageDeleteC::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
    }
    const int number = int(manager->pending.messageNumber);
    device->PrintAt(2, 1, french ? "1) SUPPRIMER LE MESSAGE %d" : "1) DELETE MESSAGE %d", number);
    device->PrintAt(3, 1, "%s", french ? "2) NE PAS SUPPRIMER" : "2) DO NOT DELETE");
    // This is checked on every draw, so the warning follows the running state while the screen is
    // open.
    if (manager->IsMessageRunning(manager->pending.memoryType, manager->pending.messageNumber)) {
        device->PrintLine(6, CLCD::kCentred, "%s",
                          french ? "SUPPRIMER CE MESSAGE" : "MESSAGE IS RUNNING");
        device->PrintLine(7, CLCD::kCentred, "%s",
                          french ? "METTRA LE PANNEAU AU NOIR" : "THIS WILL BLANK DISPLAY");
    }
}
