/*
 * Message control, a CLCD_MenuItemEx list with seven entries a page. Before key '4' reaches the
 * base handler, it sets the edit record's message number to the first changeable message whose
 * status is not-used. Every other key goes straight to the base handler.
 */
#include "panel/screens/messages/message_control.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/message_edit_record.h"
#include "panel/framework/panel_host.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kMessageControlClass{
    CLCD_MessageControl::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MessageControl(menuId); }};
[[maybe_unused]] const uint32_t kMessageControlRegistered =
    class_factory::Register(&kMessageControlClass);

constexpr uint32_t kControlChangeableMessages = 500;

}  // namespace

int CLCD_MessageControl::HandleKey(PanelHost* manager, KeyEvent* event) {
    if (key::Code(*event) == '4') {
        uint32_t index = 0;
        // Status rows are zero-based and message numbers one-based, so a free row 0 gives message
        // 1.
        while (index < kControlChangeableMessages &&
               CMenuItem::Store().Get(dbo::dmsMessageStatus, index) != message_status::kNotUsed) {
            ++index;
        }
        // With no free row the key is reported as handled and the base handler never sees it.
        if (index == kControlChangeableMessages) {
            return 1;
        }
        manager->editRecord.messageNumber = uint16_t(index + 1);
    }
    return CLCD_MenuItemEx::HandleKey(manager, event);
}
