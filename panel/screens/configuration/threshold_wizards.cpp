/*
 * Registers three threshold wizards and builds them on CLCD_SimpleWizardBase. Each one loads its
 * stored value in Init, stores it in Commit and prints it in DrawInList. The critical temperature
 * builds its range restriction from the product limits in Init and checks that restriction itself
 * on Enter before accepting the item. The failed-pixel wizard first asks whether to enable or
 * disable and reaches its number item only for enable; a disabled threshold is stored as
 * kDisabled. A stored 0 shows as DISABLED for the temperature and legibility thresholds.
 */
#include "panel/screens/configuration/threshold_wizards.h"

#include <cstdio>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/framework/wizard_restrictions.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"
#include "system/startup.h"

namespace {

const MenuClassDescriptor kThresholdWizardsClasses[] = {
    {CLCD_CriticalTemp::kClassType, 0, 0, &CreateScreen<CLCD_CriticalTemp>},
    {CLCD_FailedPixelThreshold::kClassType, 0, 0, &CreateScreen<CLCD_FailedPixelThreshold>},
    {CLCD_LegibilityThreshold::kClassType, 0, 0, &CreateScreen<CLCD_LegibilityThreshold>},
};

[[maybe_unused]] const bool kThresholdWizardsRegistered =
    class_factory::RegisterAll(kThresholdWizardsClasses);

const char* const kEnableChoices[] = {"DISABLE", "ENABLE", nullptr};
constexpr uint8_t kEnableChoice = 1;

// A number item of a threshold: its title (both languages), label and the footer.
void Describe(WizardItem& item, const char* title, const char* label) {
    item.title = {title, title};
    item.label = {label, label};
    item.footer = {"PRESS ENTER TO SAVE", "PRESS ENTER TO SAVE"};
}

}  // namespace

// Critical temperature.

CLCD_CriticalTemp::CLCD_CriticalTemp(int id) : CLCD_SimpleWizardBase(id) {
    Describe(temperature_, "CRITICAL TEMPERATURE", "CELSIUS");
    // The item points at restriction_, whose text is written in Init, so Init must run before the
    // item is checked.
    temperature_.restriction = restriction_;
    AddItem(&temperature_);
}

void CLCD_CriticalTemp::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    // Each bound is written one beyond its product limit, in the same form as the fixed
    // restrictions ">0,<65536" and "<101".
    std::snprintf(restriction_, sizeof restriction_, ">%d,<%d", product_critical_temp_min() - 1,
                  product_critical_temp_max() + 1);
    temperature_.value = CMenuItem::Store().Get(dbo::brenShutOffTemp);
}

int CLCD_CriticalTemp::HandleKey(PanelHost* manager, KeyEvent* event) {
    // Only Enter on the temperature item is handled here; every other key, and Enter on any other
    // item, goes to the base wizard.
    if (key::Code(*event) != key::kEnter || CurrentItem() != &temperature_) {
        return CLCD_SimpleWizardBase::HandleKey(manager, event);
    }
    // A value that fails the signed check leaves the wizard on the item, and the key is still
    // consumed; Finish runs only when AcceptItem returns 0.
    if (wizard_restrictions::CheckNumberSigned(restriction_, temperature_.value) &&
        AcceptItem(manager) == 0) {
        Finish(manager);
    }
    return 1;
}

void CLCD_CriticalTemp::Commit(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(dbo::brenShutOffTemp, temperature_.value, kDbNotify);
    // Marks the entry so that DrawInList appends "*" to a committed value, as in "85* " or
    // "DISABLED*".
    committed_ = 1;
}

void CLCD_CriticalTemp::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                   int justification) {
    const uint32_t temperature = CMenuItem::Store().Get(dbo::brenShutOffTemp);
    if (temperature == 0) {
        device->PrintLine(row, justification, "DISABLED%s", committed_ != 0 ? "*" : " ");
    } else {
        device->PrintLine(row, justification, "%d%s ", int(temperature),
                          committed_ != 0 ? "*" : "");
    }
}

// Failed pixels.

CLCD_FailedPixelThreshold::CLCD_FailedPixelThreshold(int id) : CLCD_SimpleWizardBase(id) {
    choice_.title = {"FAILED PIXEL THRESHOLD", "FAILED PIXEL THRESHOLD"};
    choice_.choices = kEnableChoices;
    // Only "ENABLE" asks for the number.
    choice_.nextItem = [this](WizardItem* item, uint32_t* index) {
        if (item->chosenIndex != kEnableChoice) {
            return 0;
        }
        *index = pixels_.index;
        return 1;
    };
    Describe(pixels_, "FAILED PIXEL THRESHOLD", "PIXELS");
    pixels_.restriction = ">0,<65536";
    AddItem(&choice_);
    AddItem(&pixels_);
}

// A disabled threshold opens with 0.
void CLCD_FailedPixelThreshold::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    const uint32_t threshold = CMenuItem::Store().Get(dbo::fdotMaxNumPixelFailure);
    pixels_.value = threshold == kDisabled ? 0 : threshold;
}

void CLCD_FailedPixelThreshold::Commit(PanelHost* /*manager*/) {
    // The entered pixel count is kept only for ENABLE; DISABLE stores kDisabled whatever number
    // was entered.
    CMenuItem::Store().Set(dbo::fdotMaxNumPixelFailure,
                           choice_.chosenIndex == kEnableChoice ? pixels_.value : kDisabled,
                           kDbNotify);
}

void CLCD_FailedPixelThreshold::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                           int justification) {
    const uint32_t threshold = CMenuItem::Store().Get(dbo::fdotMaxNumPixelFailure);
    // kDisabled, not 0, marks this threshold as off, matching Init.
    if (threshold == kDisabled) {
        device->PrintLine(row, justification, "DISABLED");
    } else {
        device->PrintLine(row, justification, "%d ", int(threshold));
    }
}

// Legibility.

CLCD_LegibilityThreshold::CLCD_LegibilityThreshold(int id) : CLCD_SimpleWizardBase(id) {
    Describe(percent_, "LEGIBILITY THRESHOLD", "PERCENT");
    // Only an upper bound is set here; a stored 0 is shown as DISABLED.
    percent_.restriction = "<101";
    AddItem(&percent_);
}

void CLCD_LegibilityThreshold::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    percent_.value = CMenuItem::Store().Get(dbo::brenLegibilityRatioThreshold);
}

void CLCD_LegibilityThreshold::Commit(PanelHost* /*manager*/) {
    CMenuItem::Store().Set(dbo::brenLegibilityRatioThreshold, percent_.value, kDbNotify);
}

void CLCD_LegibilityThreshold::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                          int justification) {
    const uint32_t percent = CMenuItem::Store().Get(dbo::brenLegibilityRatioThreshold);
    if (percent == 0) {
        device->PrintLine(row, justification, "DISABLED ");
    } else {
        // %% prints a literal percent sign, so 75 shows as "75% ".
        device->PrintLine(row, justification, "%d%% ", int(percent));
    }
}
