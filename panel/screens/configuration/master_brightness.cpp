/*
 * Number entry for brenIllumBrightnessScaler. Load reads it, Validate accepts 1 to 100, and Save
 * writes it and pulls brenIllumBrightnessScaler2 down to it when that one is higher.
 */
#include "panel/screens/configuration/master_brightness.h"

#include "panel/framework/class_factory.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kMasterBrightnessClass{CLCD_MasterBrightness::kClassType, 0, 0,
                                                 &CreateScreen<CLCD_MasterBrightness>};
[[maybe_unused]] const uint32_t kMasterBrightnessRegistered =
    class_factory::Register(&kMasterBrightnessClass);

}  // namespace

CLCD_MasterBrightness::CLCD_MasterBrightness(int id) : CLCD_SimpleNumberEntry(id) {
    labelEnglish = "BRIGHTNESS";
    labelFrench = "LUMINOSITE";
    restrictionEnglish = ">= 1 AND <= 100";
    restrictionFrench = ">= 1 ET <= 100";
    footerEnglish = "ENTER % OF MAXIMUM BRIGHTNESS";
    footerFrench = "ENTRER % DE LUMINOSITE MAXIMALE";
}

int CLCD_MasterBrightness::Validate(PanelHost* /*manager*/) {
    // Returns 1 for an accepted value and 0 otherwise; 0 and 101 both fail.
    return value >= 1 && value <= 100 ? 1 : 0;
}

uint32_t CLCD_MasterBrightness::Load(PanelHost* /*manager*/) {
    return CMenuItem::Store().Get(dbo::brenIllumBrightnessScaler);
}

void CLCD_MasterBrightness::Save(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(dbo::brenIllumBrightnessScaler, value, kDbNotify);
    // The second scaler may not exceed the master: with master 40 and second 70, the second
    // becomes 40; a second of 30 stays.
    if (CMenuItem::Store().Get(dbo::brenIllumBrightnessScaler2) > value) {
        CMenuItem::Store().Set(dbo::brenIllumBrightnessScaler2, value, kDbNotify);
    }
}

void CLCD_MasterBrightness::DrawInList(PanelHost* manager, CLCD* device, int row,
                                       int justification) {
    // Shows the stored value, not the one being typed.
    device->PrintLine(row, justification, "%d", int(Load(manager)));
}
