/*
 * Implements the brightness screen: Up flips the illumination control object between photocell and
 * manual, digits typed in manual mode gather in percent_, and Enter scales them to the sign's
 * level count. Draw repaints the fixed texts on a full redraw and the prompt on full or partial
 * redraws in manual mode. On every pass it steps statusCounter_, which decides when DrawStatus
 * rereads the store.
 */
#include "panel/screens/configuration/brightness_control.h"

#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

// Registered with the class factory during static initialisation, so the screen can be built from
// class type 35.
const MenuClassDescriptor kBrightnessControlClass{CLCD_BrightnessControl::kClassType, 0, 0,
                                                  &CreateScreen<CLCD_BrightnessControl>};
[[maybe_unused]] const uint32_t kBrightnessControlRegistered =
    class_factory::Register(&kBrightnessControlClass);

constexpr uint8_t kUpArrow[8] = {0x10, 0x38, 0x54, 0x10, 0x10, 0x10, 0x10, 0x00};
// The status is drawn when the counter had reached this.
constexpr uint8_t kStatusPasses = 10;
// Just after an entry the status follows on the next pass.
constexpr uint8_t kAfterEntry = 9;
// Set by a full redraw so that the same pass already reaches kStatusPasses and prints the status
// at once.
constexpr uint8_t kStatusNow = 100;
constexpr int kCursorColumn = 29;
constexpr int kPercentColumnEnglish = 30;
constexpr int kPercentColumnFrench = 33;

// Brightness 0..255 as a percentage, rounded up.
int AsPercent(uint32_t brightness) {
    // Adding 254 rounds up: 1 gives 354 / 255 = 1, 128 gives 13054 / 255 = 51, and 255 stays 100.
    return int((brightness * 100 + 254) / 255);
}

}  // namespace

bool CLCD_BrightnessControl::Manual() {
    const uint32_t control = CMenuItem::Store().Get(dbo::dmsIllumControl);
    return control >= 4 && control <= 6;
}

void CLCD_BrightnessControl::Init(PanelHost* /*manager*/) {
    percent_ = 0;
}

int CLCD_BrightnessControl::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k == key::kUp) {
        const uint32_t control = CMenuItem::Store().Get(dbo::dmsIllumControl);
        // Any value other than photocell, the manual ones included, goes to photocell, so Up
        // toggles in either mode; for this reason it is handled before the manual check.
        CMenuItem::Store().Set(dbo::dmsIllumControl, control == kPhotocell ? kManual : kPhotocell,
                               kDbNotify);
        manager->RequestRedraw(kRedrawFull);
        return 1;
    }
    if (!Manual()) {
        return 0;
    }
    if (manager->EditNumber(&percent_, kMaximumPercent, event, true) != 0) {
        return 1;
    }
    if (k != key::kEnter) {
        return 0;
    }
    // A value of 0 means nothing was entered, and nothing is written. Otherwise the level is
    // truncated: 33% of 16 levels gives 528 / 100 = 5.
    if (percent_ != 0) {
        const uint32_t levels = CMenuItem::Store().Get(dbo::dmsIllumNumBrightLevels);
        CMenuItem::Store().Set(dbo::dmsIllumManLevel, percent_ * levels / 100, kDbNotify);
    }
    percent_ = 0;
    // The Draw of the requested redraw moves the counter to 10, and the pass after it prints the
    // refreshed status.
    statusCounter_ = kAfterEntry;
    manager->RequestRedraw(kRedrawPartial);
    return 1;
}

void CLCD_BrightnessControl::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    const bool manual = Manual();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        statusCounter_ = kStatusNow;
        if (!french) {
            device->PrintLinePadded(3, CLCD::kCentred, "%s",
                                    manual ? "MANUAL DIMMING" : "AUTOMATIC DIMMING");
            device->PrintLinePadded(6, CLCD::kCentred, "%s",
                                    manual ? "PRESS UP ARROW FOR AUTOMATIC DIMMING"
                                           : "PRESS UP ARROW FOR MANUAL DIMMING");
        } else {
            device->PrintLinePadded(3, CLCD::kCentred, "%s",
                                    manual ? "REGLAGE MANUEL" : "REGLAGE AUTOMATIQUE");
            device->PrintLinePadded(
                6, CLCD::kCentred, "%s",
                manual ? "POUR LUMINOSITE AUTOMATIQUE" : "POUR LUMINOSITE MANUELLE");
            if (manual) {
                // In French the hint goes with the arrow picture at one of two places chosen by
                // mode, and the other place is filled over so that no arrow is left from the
                // previous mode.
                device->Bitmap(24, 40, 8, 8, kUpArrow);
                device->FillRectangle(0, 36, 40, 42, 48);
            } else {
                device->Bitmap(36, 40, 8, 8, kUpArrow);
                device->FillRectangle(0, 24, 40, 30, 48);
            }
        }
        manager->SetEditCursor(manual, 8, kCursorColumn);
    }
    if ((level == kRedrawFull || level == kRedrawPartial) && manual) {
        const int column = french ? kPercentColumnFrench : kPercentColumnEnglish;
        const char* prompt = french ? "ENTRER LE POURCENTAGE:" : "ENTER PERCENTAGE:";
        device->ClearLine(8);
        // The prompt ends one column before the number: the 17 English characters at column 30
        // start at 12, and the 22 French ones at column 33 start at 10.
        device->PrintAt(8, column - 1 - int(std::strlen(prompt)), "%s", prompt);
        manager->DrawNumber(8, column, int32_t(percent_), 3, true);
    }
    const uint8_t previous = statusCounter_;
    statusCounter_ = uint8_t(previous + 1);
    // The status prints when the counter was 10 or more and then restarts at 0, so in steady use
    // it appears every eleventh pass.
    if (previous >= kStatusPasses) {
        statusCounter_ = 0;
        DrawStatus(device);
    }
}

void CLCD_BrightnessControl::DrawStatus(CLCD* device) {
    const int applied = AsPercent(CMenuItem::Store().Get(dbo::dmsIllumBrightLevelStatus));
    const int desired = AsPercent(CMenuItem::Store().Get(dbo::illumRequestedLevel));
    switch (CMenuItem::Store().Get(dbo::illumLimitStatus)) {
        case 1:
            device->PrintLinePadded(4, CLCD::kCentred, "DIMMING LEVEL:%3d%%", applied);
            device->ClearLine(5);
            break;
        case 2:
            device->PrintLinePadded(4, CLCD::kCentred, "DIMMING LEVEL:%3d%% (DESIRED %d%%)",
                                    applied, desired);
            device->PrintLinePadded(5, CLCD::kCentred, "LIMITED DUE TO TEMPERATURE");
            break;
        case 3:
            device->PrintLinePadded(4, CLCD::kCentred, "DIMMING LEVEL:%3d%% (DESIRED %d%%)",
                                    applied, desired);
            device->PrintLinePadded(5, CLCD::kCentred, "LIMITED DUE TO PIXELS ON");
            break;
        default:
            device->PrintLinePadded(4, CLCD::kCentred, "DIMMING LEVEL:%3d%% (DESIRED %d%%)",
                                    applied, desired);
            break;
    }
}
