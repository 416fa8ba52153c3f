/*
 * Takes a run duration in minutes and activates the pending message for it. Init clears the
 * number. HandleKey lets the host's number editor take the digit keys, and on Enter with a
 * non-zero duration it activates the message and returns to message control. Draw places the
 * number after a label whose width depends on the language.
 */
#include "panel/screens/messages/run_duration.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

const MenuClassDescriptor kRunDurationClass{
    CLCD_RunDuration::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_RunDuration(menuId); }};
[[maybe_unused]] const uint32_t kRunDurationRegistered =
    class_factory::Register(&kRunDurationClass);

constexpr int kDurationRow = 4;
// Both labels start at column 14: "DURATION:" ends at 22, so the number starts at 24; "DUREE:"
// ends at 19, so it starts at 21.
constexpr int kEnglishColumn = 24;
constexpr int kFrenchColumn = 21;

}  // namespace

void CLCD_RunDuration::Init(PanelHost* /*manager*/) {
    duration_ = 0;
}

int CLCD_RunDuration::HandleKey(PanelHost* manager, KeyEvent* event) {
    if (manager->EditNumber(&duration_, kLongest, event, true) != 0) {
        return 1;
    }
    if (key::Code(*event) != key::kEnter) {
        return 0;
    }
    // Enter with 0 is consumed but does nothing. At most 9999 fits the 16-bit duration.
    if (duration_ != 0) {
        manager->ActivatePendingMessage(uint16_t(duration_));
        manager->GotoMenu(PanelHost::kMessageControlId, this);
    }
    return 1;
}

void CLCD_RunDuration::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    const int column = french ? kFrenchColumn : kEnglishColumn;
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        device->PrintAt(kDurationRow, 14, "%s", french ? "DUREE:" : "DURATION:");
        device->PrintLine(8, CLCD::kCentred, "%s",
                          french ? "ENTRER LA DUREE EN MINUTES" : "ENTER DURATION IN MINUTES");
        manager->SetEditCursor(true, kDurationRow, column);
    }
    // Four digits match kLongest.
    manager->DrawNumber(kDurationRow, column, int32_t(duration_), 4, true);
}
