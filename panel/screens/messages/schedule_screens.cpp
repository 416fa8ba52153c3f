/*
 * Two confirm-or-cancel menus share CLCD_ScheduleScreen, and start_ decides when each is offered
 * and what confirming activates. Both register through one table.
 */
#include "panel/screens/messages/schedule_screens.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/message_edit_record.h"
#include "panel/framework/panel_host.h"
#include "store/object_ids.h"

namespace {

// Both classes are built through the CreateScreen template.
const MenuClassDescriptor kScheduleScreensClasses[] = {
    {CLCD_ScheduleStart::kClassType, 0, 0, &CreateScreen<CLCD_ScheduleStart>},
    {CLCD_ScheduleStop::kClassType, 0, 0, &CreateScreen<CLCD_ScheduleStop>},
};

[[maybe_unused]] const bool kScheduleScreensRegistered =
    class_factory::RegisterAll(kScheduleScreensClasses);

}  // namespace

CLCD_ScheduleScreen::CLCD_ScheduleScreen(int menuId, bool start)
    : CLCD_SimpleMenuBase(menuId), start_(start) {
    // AddEntry receives the members' addresses, and OnSelect compares pointers against &confirm_
    // to tell Confirm from Cancel.
    confirm_ = {1, 0, "CONFIRM", "CONFIRMER"};
    cancel_ = {0, 0, "CANCEL", "ANNULER"};
    AddEntry(&confirm_);
    AddEntry(&cancel_);
}

bool CLCD_ScheduleScreen::IsAvailable(PanelHost* manager) {
    // The start screen shows while the source mode is not 9; the stop screen shows while it is 9.
    const bool scheduled = CMenuItem::Store().Get(dbo::dmsMsgSourceMode) == kScheduleSource;
    return CLCD_SimpleMenuBase::IsAvailable(manager) && scheduled != start_;
}

void CLCD_ScheduleScreen::OnSelect(PanelHost* manager, const SimpleMenuEntry* entry) {
    if (entry != &confirm_ || manager == nullptr) {
        return;
    }
    // Start activates the schedule memory type and stop the blank one, each with message number 1
    // and duration kForever.
    manager->SetPendingMessage(start_ ? memory_type::kSchedule : memory_type::kBlank, 1);
    manager->ActivatePendingMessage(kForever);
}
