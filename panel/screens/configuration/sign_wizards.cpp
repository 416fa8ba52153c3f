/*
 * Registers five configuration wizards with the class factory and builds them on
 * CLCD_SimpleWizardBase. CLCD_SignChoiceWizard turns the chosen index into a stored value through
 * a values array that runs parallel to its null-terminated choice list. The access and beacon
 * wizards are instances of it, and the access wizard also calls display_access::DescribeSign after
 * storing. The matrix-type wizard stores dmsSignType and then sets the character height and width
 * from the type, the entered line height and the module record. The serial-number wizards store
 * the number and write a matching "SN:" text into one row of moduleVersion.
 */
#include "panel/screens/configuration/sign_wizards.h"

#include <cstdio>
#include <cstring>

#include "display/module_type.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/display_access.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

const MenuClassDescriptor kSignWizardsClasses[] = {
    {CLCD_MatrixType::kClassType, 0, 0, &CreateScreen<CLCD_MatrixType>},
    {CLCD_SignAccess::kClassType, 0, 0, &CreateScreen<CLCD_SignAccess>},
    {CLCD_BeaconType::kClassType, 0, 0, &CreateScreen<CLCD_BeaconType>},
    {CLCD_SignSerialNumber::kClassType, 0, 0, &CreateScreen<CLCD_SignSerialNumber>},
    {CLCD_CtrlSerialNumber::kClassType, 0, 0, &CreateScreen<CLCD_CtrlSerialNumber>},
};

// Initialising this constant is what registers the table above; its value is never read.
[[maybe_unused]] const bool kSignWizardsRegistered =
    class_factory::RegisterAll(kSignWizardsClasses);

// Commit and DrawInList index both arrays with the same position, so kAccessValues needs one entry
// per non-null choice, in the same order.
const char* const kAccessChoices[] = {"OTHER", "WALK-IN", "REAR", "FRONT", nullptr};
const uint32_t kAccessValues[] = {1, 2, 4, 8};

const char* const kBeaconChoices[] = {"OTHER",
                                      "NONE",
                                      "ONE BEACON",
                                      "TWO SYNC FLASH",
                                      "TWO OPPOSITE FLASH",
                                      "FOUR SYNC FLASH",
                                      "FOUR ALTERNATE ROW FLASH",
                                      "FOUR ALTERNATE COLUMN FLASH",
                                      nullptr};
// Choice i stores i + 1, so "NONE" stores 2.
const uint32_t kBeaconValues[] = {1, 2, 3, 4, 5, 6, 7, 8};

const char* const kMatrixChoices[] = {"FULL", "LINE", "CHAR", nullptr};
// The French list must keep the English order, because one chosenIndex selects from kMatrixValues.
const char* const kMatrixChoicesFrench[] = {"PLEINE", "LIGNE", "CARACTERE", nullptr};
const uint32_t kMatrixValues[] = {CLCD_MatrixType::kFull, CLCD_MatrixType::kLine,
                                  CLCD_MatrixType::kCharacter};
// Index of "LINE" in both matrix choice lists.
constexpr uint8_t kLineChoice = 1;

void Set(const DbObject& object, uint32_t value) {
    CMenuItem::Store().Set(object, value, kDbNotify);
}

}  // namespace

// One stored choice.

CLCD_SignChoiceWizard::CLCD_SignChoiceWizard(int id, const DbObject& object,
                                             const char* const* choices, const uint32_t* values,
                                             const char* titleEnglish, const char* titleFrench)
    : CLCD_SimpleWizardBase(id), object_(object), values_(values) {
    choice_.title = {titleEnglish, titleFrench};
    choice_.choices = choices;
    AddItem(&choice_);
}

void CLCD_SignChoiceWizard::Commit(PanelHost* /*manager*/) {
    // Precondition: chosenIndex lies within the choice list, because it indexes values_ directly.
    Set(object_, values_[choice_.chosenIndex]);
}

void CLCD_SignChoiceWizard::DrawInList(PanelHost* manager, CLCD* device, int row,
                                       int justification) {
    const uint32_t stored = CMenuItem::Store().Get(object_);
    // Walks the choices up to their null sentinel and prints the first one whose value equals the
    // stored one; for access, a stored 4 prints "REAR".
    for (uint32_t i = 0; choice_.choices[i] != nullptr; ++i) {
        if (values_[i] == stored) {
            device->PrintLine(row, justification, "%s", choice_.Choice(i, manager->French()));
            return;
        }
    }
}

CLCD_SignAccess::CLCD_SignAccess(int id)
    : CLCD_SignChoiceWizard(id, dbo::dmsSignAccess, kAccessChoices, kAccessValues, "DISPLAY ACCESS",
                            "DISPLAY ACCESS") {}

void CLCD_SignAccess::Commit(PanelHost* manager) {
    // The base stores first, so the store already holds the new access value when DescribeSign
    // runs.
    CLCD_SignChoiceWizard::Commit(manager);
    display_access::DescribeSign();
}

CLCD_BeaconType::CLCD_BeaconType(int id)
    : CLCD_SignChoiceWizard(id, dbo::dmsBeaconType, kBeaconChoices, kBeaconValues, "BEACON TYPE",
                            "") {}

// Matrix type.

CLCD_MatrixType::CLCD_MatrixType(int id) : CLCD_SimpleWizardBase(id) {
    choice_.title = {"DISPLAY TYPE", "TYPE DE MATRICE"};
    choice_.choices = kMatrixChoices;
    choice_.choicesFrench = kMatrixChoicesFrench;
    // Only a line matrix asks for its line height.
    choice_.nextItem = [this](WizardItem* item, uint32_t* index) {
        // For the line choice it writes the height item's index to *index and returns 1; any other
        // choice returns 0 and leaves *index untouched.
        if (item->chosenIndex != kLineChoice) {
            return 0;
        }
        *index = height_.index;
        return 1;
    };
    height_.title = {"LINE HEIGHT", "HAUTEUR D'UNE LIGNE"};
    height_.label = {"HEIGHT", "HAUTEUR"};
    AddItem(&choice_);
    AddItem(&height_);
}

// The line height opens with the stored character height (0 for a full matrix, the module
// height for a character matrix: both store the module height again as a line height).
void CLCD_MatrixType::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    height_.value = CMenuItem::Store().Get(dbo::vmsCharacterHeightPixels);
}

uint32_t CLCD_MatrixType::LineHeight(uint32_t entered, uint32_t signHeight, uint32_t moduleHeight) {
    if (entered == 0) {
        return moduleHeight;
    }
    // The sign-height cap is applied before rounding, so 40 entered on a 32-pixel sign returns 32
    // even when 32 is not a module multiple.
    if (entered > signHeight) {
        return signHeight;
    }
    if (moduleHeight == 0) {
        return entered;
    }
    // Rounds up to a module multiple: 10 entered with module height 7 gives (10 + 6) / 7 * 7 = 14,
    // and 14 stays 14.
    return (entered + moduleHeight - 1) / moduleHeight * moduleHeight;
}

void CLCD_MatrixType::Commit(PanelHost* /*manager*/) {
    // An index past the three types falls back to the first value, FULL.
    const uint32_t type = kMatrixValues[choice_.chosenIndex < 3 ? choice_.chosenIndex : 0];
    const ModuleTypeDescriptor& module = display_access::ModuleRecord();
    Set(dbo::dmsSignType, type);
    switch (type) {
        case kFull:
            Set(dbo::vmsCharacterHeightPixels, 0);
            Set(dbo::vmsCharacterWidthPixels, 0);
            break;
        case kCharacter:
            Set(dbo::vmsCharacterHeightPixels, module.module_height);
            Set(dbo::vmsCharacterWidthPixels, module.module_width);
            break;
        default:
            // The sign height is read from the store at commit time, not when the wizard opened.
            Set(dbo::vmsCharacterHeightPixels,
                LineHeight(height_.value, CMenuItem::Store().Get(dbo::vmsSignHeightPixels),
                           module.module_height));
            Set(dbo::vmsCharacterWidthPixels, 0);
            break;
    }
}

void CLCD_MatrixType::DrawInList(PanelHost* manager, CLCD* device, int row, int justification) {
    const bool french = manager->French();
    const int height = int(CMenuItem::Store().Get(dbo::vmsCharacterHeightPixels));
    const int width = int(CMenuItem::Store().Get(dbo::vmsCharacterWidthPixels));
    // Each type is recognised under two stored codes (4 or 132, 5 or 133, 6 or 134), and any other
    // code prints OTHER; Commit itself stores only 4, 5 or 6.
    switch (CMenuItem::Store().Get(dbo::dmsSignType)) {
        case 4:
        case 132:
            device->PrintLine(row, justification, french ? "CARACTERE %dX%d" : "CHAR %dX%d", height,
                              width);
            break;
        case 5:
        case 133:
            device->PrintLine(row, justification,
                              french ? "HAUTEUR DE LA LIGNE %d" : "LINE %d HIGH", height);
            break;
        case 6:
        case 134:
            device->PrintLine(row, justification, "%s", french ? "PLEINE" : "FULL");
            break;
        default:
            device->PrintLine(row, justification, "%s", french ? "AUTRE" : "OTHER");
            break;
    }
}

// Serial numbers.

CLCD_SerialNumberWizard::CLCD_SerialNumberWizard(int id, const DbObject& object, uint32_t moduleRow,
                                                 const char* title)
    : CLCD_SimpleWizardBase(id), object_(object), moduleRow_(moduleRow) {
    number_.title = {title, title};
    number_.label = {"VALUE", "VALUE"};
    number_.footer = {"PRESS ENTER TO SAVE", "PRESS ENTER TO SAVE"};
    AddItem(&number_);
}

void CLCD_SerialNumberWizard::Init(PanelHost* manager) {
    CLCD_SimpleWizardBase::Init(manager);
    number_.value = CMenuItem::Store().Get(object_);
}

void CLCD_SerialNumberWizard::Commit(PanelHost* /*manager*/) {
    Set(object_, number_.value);
    // 24 bytes hold "SN: ", any int (at most 11 characters) and the terminator.
    char text[24];
    // A number of 0 gives "SN: ----"; length is the formatted character count without the
    // terminator and is passed as the text length.
    const int length = number_.value != 0
                           ? std::snprintf(text, sizeof text, "SN: %d", int(number_.value))
                           : std::snprintf(text, sizeof text, "SN: ----");
    // moduleRow_ picks the moduleVersion row: 6 for the sign, 1 for the controller.
    CMenuItem::Store().SetText(dbo::moduleVersion, text, uint32_t(length), kDbNotify, moduleRow_);
}

void CLCD_SerialNumberWizard::DrawInList(PanelHost* /*manager*/, CLCD* device, int row,
                                         int justification) {
    // Prints the stored number as it is, 0 included, unlike the "----" version text.
    device->PrintLine(row, justification, "%d", int(CMenuItem::Store().Get(object_)));
}

CLCD_SignSerialNumber::CLCD_SignSerialNumber(int id)
    : CLCD_SerialNumberWizard(id, dbo::brenSignSerialNum, kModuleRow, "DISPLAY SERIAL NUMBER") {}

CLCD_CtrlSerialNumber::CLCD_CtrlSerialNumber(int id)
    : CLCD_SerialNumberWizard(id, dbo::brenControllerSerialNum, kModuleRow,
                              "CONTROLLER SERIAL NUMBER") {}
