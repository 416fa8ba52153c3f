/*
 * Edits a date and then a time on the keypad, sending each key to the field being edited and
 * moving between the two as fields fill or empty. HandleKey changes the fields and the editing
 * flag and asks for a partial redraw. Draw then prints both fields and places the cursor or the
 * save prompt from that same state.
 */
#include "panel/screens/configuration/date_time_screen.h"

#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

constexpr int kDateTimeBackspace = 8;
constexpr int kTextColumn = 18;
constexpr int kDateRow = 4;
constexpr int kTimeRow = 5;

}  // namespace

CLCD_DateTime::CLCD_DateTime() : CLCD_SimpleWizardBaseMenu(kMenuId) {
    englishTitle = "SET DATE AND TIME";
    frenchTitle = "CHANGER LA DATE ET L'HEURE";
    requiredRights = 0x10000;
}

void CLCD_DateTime::Init(PanelHost* manager) {
    CLCD_SimpleWizardBaseMenu::Init(manager);
    const uint8_t form = manager->French() ? CEditable::kFrench : CEditable::kEnglish;
    time.Reset(form);
    date.Reset(form);
    editing = kDate;
}

int CLCD_DateTime::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    // Delete keys and the Left arrow both act as backspace and reach the fields as the backspace
    // code.
    const bool erases = key::Deletes(*event) || k == key::kLeft;
    bool taken = false;
    if (editing == kDate) {
        if (erases) {
            taken = date.HandleKey(kDateTimeBackspace);
        } else {
            taken = date.HandleKey(k);
            if (date.IsComplete()) {
                editing = kTime;
                // When a key completes the date but the date did not consume it, that key goes on
                // to the time, so typing runs straight from one field into the other.
                if (!taken) {
                    taken = time.HandleKey(k);
                }
            }
        }
    } else if (erases) {
        taken = time.HandleKey(kDateTimeBackspace);
        // The time refused the backspace, so it has nothing left to erase: editing returns to the
        // date and removes the date's last character.
        if (!taken) {
            editing = kDate;
            taken = date.HandleKey(kDateTimeBackspace);
        }
    } else {
        taken = time.HandleKey(k);
        if (!taken && k == key::kEnter && time.IsComplete()) {
            item.outcome = WizardItem::kDone;
            editing = kDate;
            date.HandleKey(k);
            taken = true;
        }
    }
    if (taken) {
        manager->RequestRedraw(kRedrawPartial);
    }
    return taken ? 1 : 0;
}

void CLCD_DateTime::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        device->PrintAt(kDateRow, 12, "DATE:");
        if (french) {
            // "HEURE:" starts one column left of "TIME:" so both labels end in column 16 and leave
            // one blank column before the text at column 18.
            device->PrintAt(kTimeRow, 11, "HEURE:");
        } else {
            device->PrintAt(kTimeRow, 12, "TIME:");
        }
        manager->SetEditCursor(true, kDateRow, kTextColumn);
    }
    if (level == kRedrawNone) {
        return;
    }
    char text[CDateField::kTextSize];
    date.Format(text);
    device->PrintAt(kDateRow, kTextColumn, "%s", text);
    time.Format(text);
    device->PrintAt(kTimeRow, kTextColumn, "%s", text);
    if (editing == kDate) {
        manager->SetEditCursor(true, kDateRow, kTextColumn + date.CursorOffset());
    } else if (!time.IsComplete()) {
        manager->SetEditCursor(true, kTimeRow, kTextColumn + time.CursorOffset());
    }
    // A complete time hides the cursor and shows the save prompt; otherwise the prompt rows are
    // cleared.
    if (editing == kTime && time.IsComplete()) {
        manager->SetEditCursor(false, -1, -1);
        device->PrintLinePadded(
            7, CLCD::kCentred, "%s",
            french ? "APPUYER SUR ENTER POUR ENREGISTRER" : "PRESS ENTER TO SAVE");
        device->PrintLinePadded(
            8, CLCD::kCentred, "%s",
            french ? "OU SUR ESCAPE POUR ANNULER" : "OR PRESS ESCAPE TO CANCEL");
    } else {
        device->ClearLine(7);
        device->ClearLine(8);
    }
}
