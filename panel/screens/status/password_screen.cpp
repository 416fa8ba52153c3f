/*
 * Runs a two-step change of the logged-in user's community name: step 0 edits newPassword_ and
 * step 1 edits confirmation_, both through the host's EditText. Enter in step 1 calls Confirm,
 * which maps the login level to the admin name or a user row, writes the text only when its key
 * groups differ from the current name and clash with no other stored name, and leaves for menu 0.
 * A refusal sets notUnique_, which Draw shows once.
 */
#include "panel/screens/status/password_screen.h"

#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/status/password_rules.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kPasswordScreenClass{
    CLCD_Password::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new CLCD_Password; }};
[[maybe_unused]] const uint32_t kPasswordScreenRegistered =
    class_factory::Register(&kPasswordScreenClass);

// Removes the last character: false when there is none.
bool DeleteLast(char* text) {
    const size_t length = std::strlen(text);
    if (length == 0) {
        return false;
    }
    text[length - 1] = '\0';
    return true;
}

}  // namespace

CLCD_Password::CLCD_Password() : CMenuItem(kMenuId) {
    englishTitle = "CHANGE PASSWORD";
    frenchTitle = "CHANGER LE MOT DE PASSE";
    requiredRights = kRights;
}

bool CLCD_Password::IsAvailable(PanelHost* manager) {
    const int level = manager->LoginLevel();
    // Levels 0, 1 and 2 are excluded, on top of the base class's rights check.
    return CMenuItem::IsAvailable(manager) && level != 0 && level != 1 && level != 2;
}

void CLCD_Password::Init(PanelHost* /*manager*/) {
    step_ = 0;
    newPassword_[0] = '\0';
    confirmation_[0] = '\0';
    notUnique_ = 0;
}

int CLCD_Password::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    char* text = step_ == 0 ? newPassword_ : confirmation_;
    // Backspace or Left on an empty confirmation returns to editing the new name, which is kept.
    if (step_ == 1 && (k == key::kBackspace || k == key::kLeft) && text[0] == '\0') {
        step_ = 0;
        manager->RequestRedraw(kRedrawPartial);
        return 1;
    }
    if (k == key::kLeft) {
        // With nothing to delete the key is reported 0.
        if (!DeleteLast(text)) {
            return 0;
        }
        manager->RequestRedraw(kRedrawPartial);
        return 1;
    }
    if (manager->EditText(text, kCapacity, event) != 0) {
        return 1;
    }
    if (k != key::kEnter) {
        return 0;
    }
    if (step_ == 0) {
        // With fewer than kMinimum characters, Enter is swallowed and step 0 stays.
        if (std::strlen(newPassword_) >= kMinimum) {
            step_ = 1;
            manager->RequestRedraw(kRedrawPartial);
        }
        return 1;
    }
    Confirm(manager);
    return 1;
}

void CLCD_Password::Confirm(PanelHost* manager) {
    // A mismatch does nothing: both texts stay and the screen stays in step 1.
    if (std::strcmp(newPassword_, confirmation_) != 0) {
        return;
    }
    const int level = manager->LoginLevel();
    const bool admin = level == 3;
    // Level 3 is the admin name; others map to user row level - 4, so level 6 edits row 2. Levels
    // below 4 or past the last row leave without storing.
    const uint32_t user = admin ? 0 : uint32_t(level - 4);
    if (!admin && (level < 4 || user >= dbo::communityNameUser.rows)) {
        manager->GotoMenu(0, this, true);
        return;
    }
    const DbObject& object = admin ? dbo::communityNameAdmin : dbo::communityNameUser;
    uint32_t length = 0;
    const char* stored = CMenuItem::Store().GetText(object, &length, user);
    // A name with the key groups of the current one is not written, yet the screen still leaves as
    // on success.
    if (SameKeyGroups(newPassword_, stored) == 0) {
        if (IsPasswordUnique(newPassword_) == 0) {
            Init(manager);
            manager->RequestRedraw(kRedrawFull);
            // Set after Init, which would clear it.
            notUnique_ = 1;
            return;
        }
        CMenuItem::Store().SetText(object, newPassword_, uint32_t(std::strlen(newPassword_)),
                                   kDbNotify, user);
    }
    manager->GotoMenu(0, this, true);
}

void CLCD_Password::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        device->PrintLine(3, CLCD::kLeft, "%s", french ? "M.D.PASSE:" : "PASSWORD:");
        device->PrintLine(5, CLCD::kLeft, "%s", french ? "CONFIRMER" : "CONFIRM");
        device->PrintLine(6, CLCD::kLeft, "%s", french ? "M.D.PASSE:" : "PASSWORD:");
        manager->SetEditCursor(true, 3, 16);
    }
    const char* text = step_ == 0 ? newPassword_ : confirmation_;
    const int row = step_ == 0 ? 3 : 6;
    const size_t length = std::strlen(text);
    device->PrintField(row, 11, CLCD::kLeft, "%.100s", text);
    manager->MoveEditCursor(row, 11 + int(length));
    const char* atLeast = french ? "ENTRER AU MOINS 6 CARACTERES" : "ENTER AT LEAST 6 CHARACTERS";
    const char* pressEnter =
        french ? "APPUYER SUR ENTER POUR CONTINUER" : "PRESS ENTER TO CONTINUE";
    const char* footer = pressEnter;
    if (step_ == 0) {
        // The refusal message needs an empty field, and clearing notUnique_ here makes it appear
        // on one pass only.
        if (length < kMinimum && notUnique_ == 0) {
            footer = atLeast;
        } else if (length == 0 && notUnique_ != 0) {
            footer = french ? "MOT DE PASSE NON DISPONIBLE" : "CANNOT ENTER NON-UNIQUE PASSWORD";
            notUnique_ = 0;
        }
    } else if (std::strlen(newPassword_) < kMinimum || length < kMinimum) {
        footer = atLeast;
    }
    device->PrintLinePadded(8, CLCD::kCentred, "%s", footer);
}
