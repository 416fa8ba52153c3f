/*
 * Lists four ways to run the pending message. Keys 1 and 3 finish at message control, 1 after
 * activating the message with no duration limit. Key 2 leaves activation to the duration screen,
 * and key 4 goes to menu 0. Draw rewrites the option lines from two string tables in key order.
 */
#include "panel/screens/messages/run_options.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

const MenuClassDescriptor kRunOptionsClass{
    CLCD_RunOptions::kClassType, 0, 0,
    [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_RunOptions(menuId); }};
[[maybe_unused]] const uint32_t kRunOptionsRegistered = class_factory::Register(&kRunOptionsClass);

// Entry i is key i+1 and is printed on row i+2; both tables must keep the same order.
const char* const kRunOptionsEnglish[] = {"1) RUN CONTINUOUS", "2) RUN DURATION", "3) DO NOT RUN",
                                          "4) GO BACK"};
const char* const kRunOptionsFrench[] = {"1) AFFICHAGE CONTINU", "2) AFFICHAGE DUREE DEFINIE",
                                         "3) NE PAS AFFICHER", "4) RETOUR"};

}  // namespace

int CLCD_RunOptions::HandleKey(PanelHost* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case '1':
            // Only this option activates the message here; option 2 leaves activation to the
            // duration screen.
            manager->ActivatePendingMessage(PanelHost::kNoDurationLimit);
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        case '2':
            manager->GotoMenu(kDurationId, this);
            return 1;
        case '3':
            manager->GotoMenu(PanelHost::kMessageControlId, this);
            return 1;
        case '4':
            // No third argument is passed, unlike the save screen's Back.
            manager->GotoMenu(0, this);
            return 1;
        default:
            return 0;
    }
}

void CLCD_RunOptions::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
    }
    // The option lines are rewritten on every non-empty redraw; the title only on a full one.
    for (int i = 0; i < 4; ++i) {
        device->PrintLinePadded(i + 2, CLCD::kLeft, "%s",
                                french ? kRunOptionsFrench[i] : kRunOptionsEnglish[i]);
    }
}
