/*
 * Runs the entry of one number. Init copies the value from Load into both value and opened_.
 * HandleKey passes keys to the manager's number editor, and on Enter it leaves, saves and leaves,
 * or flags an invalid entry. Draw repaints the label and the value, then shows the invalid message
 * and clears it again on a later pass.
 */
#include "panel/framework/simple_number_entry.h"

#include <cstring>

#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

void CLCD_SimpleNumberEntry::Init(PanelHost* manager) {
    opened_ = Load(manager);
    value = opened_;
    edited_ = 0;
}

int CLCD_SimpleNumberEntry::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    // Until a key has edited it, a digit first clears the opened value, so the digit replaces the
    // value instead of being appended.
    if (edited_ == 0 && k >= '0' && k <= '9') {
        value = 0;
    }
    if (manager->EditNumber(&value, kLimit, event, false) != 0) {
        edited_ = 1;
        return 1;
    }
    if (k != key::kEnter) {
        return 0;
    }
    // An unchanged value skips Validate and Save.
    if (value == opened_) {
        manager->GotoMenu(target, this, target == 0);
        return 1;
    }
    if (Validate(manager) != 0) {
        Save(manager);
        manager->GotoMenu(target, this, target == 0);
        return 1;
    }
    showInvalid_ = 1;
    manager->RequestRedraw(kRedrawPartial);
    // A rejected Enter returns 0 and stays on the screen.
    return 0;
}

void CLCD_SimpleNumberEntry::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    const char* label = french ? labelFrench : labelEnglish;
    const int valueColumn = int(std::strlen(label)) + 12;
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        device->PrintLine(2, CLCD::kCentred, "RESTRICTIONS:%s",
                          french ? restrictionFrench : restrictionEnglish);
        manager->SetEditCursor(true, 4, valueColumn);
        device->PrintLinePadded(7, CLCD::kCentred, "%s", french ? hintFrench : hintEnglish);
        device->PrintLinePadded(8, CLCD::kCentred, "%s", french ? footerFrench : footerEnglish);
    }
    if (level == kRedrawNone) {
        return;
    }
    device->ClearLine(4);
    device->PrintAt(4, 10, "%s:", label);
    manager->DrawNumber(4, valueColumn, int32_t(value), 3, true);
    // A non-zero refreshPeriod means the message was drawn on an earlier pass, so the period and
    // the manager's copy are zeroed and row 6 is cleared.
    if (refreshPeriod != 0) {
        refreshPeriod = 0;
        manager->refreshPeriod = 0;
        device->ClearLine(6);
    }
    if (showInvalid_ != 0) {
        device->PrintLine(6, CLCD::kCentred, "%s", french ? invalidFrench : invalidEnglish);
        // The manager's copy of the period asks for a later redraw, which then takes the branch
        // above.
        refreshPeriod = kInvalidPasses;
        manager->refreshPeriod = kInvalidPasses;
        showInvalid_ = 0;
    }
}
