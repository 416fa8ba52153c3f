/*
 * Offers the restart options as a single wizard choice and, on Commit, turns the chosen index into
 * one store write or a contrast reset. Both label arrays and kResetCommand follow the order of the
 * Choice enum, so an index means the same action in all three.
 */
#include "panel/screens/maintenance/reset_screen.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kResetScreenClass{
    CLCD_Reset::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new CLCD_Reset; }};
[[maybe_unused]] const uint32_t kResetScreenRegistered =
    class_factory::Register(&kResetScreenClass);

const char* const kResetEnglish[] = {"CANCEL",
                                     "RESET ONLY",
                                     "CLEAR MEMORY",
                                     "RESTORE FACTORY DEFAULTS",
                                     "BOOT FROM FLASH",
                                     "BOOT FROM CONFIG",
                                     "RESET LCD CONTRAST",
                                     "BOOT FROM SCRIPT",
                                     nullptr};
const char* const kResetFrench[] = {"ANNULER",
                                    "REDEMARRER",
                                    "VIDER LA MEMOIRE",
                                    "PARAMETRES PAR DEFAUT",
                                    "REDEMARRER A PARTIR DE LA FLASH",
                                    "REDEMARRER A PARTIR DE LA CONFIG",
                                    "REINITIALISER LE CONTRASTE DE L'ACL",
                                    "REDEMARRER A PARTIR DU SCRIPT",
                                    nullptr};

// brenResetCommand by choice (0: not a reset command).
constexpr uint8_t kResetCommand[CLCD_Reset::kChoices] = {0, 0, 2, 6, 4, 5, 0, 7};

}  // namespace

CLCD_Reset::CLCD_Reset() : CLCD_SimpleWizardBase(kMenuId) {
    AddItem(&choice);
}

void CLCD_Reset::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    choice.title = {englishTitle, frenchTitle};
    // The language is fixed when the wizard starts; a later language change leaves these labels
    // until the next Init.
    choice.choices = manager->French() ? kResetFrench : kResetEnglish;
}

void CLCD_Reset::Commit(PanelHost* manager) {
    const uint8_t chosen = choice.chosenIndex;
    // RESET ONLY and the contrast reset are handled separately. Every other index goes through
    // kResetCommand, where a 0 entry (CANCEL among them) writes nothing and an index of kChoices
    // or more is ignored.
    if (chosen == kResetOnly) {
        CMenuItem::Store().Set(dbo::dmsSWReset, 1, kDbNotify);
    } else if (chosen == kLcdContrast) {
        manager->Device().AdjustDisplay(kDefaultContrast);
    } else if (chosen < kChoices && kResetCommand[chosen] != 0) {
        CMenuItem::Store().Set(dbo::brenResetCommand, kResetCommand[chosen], kDbNotify);
    }
}
