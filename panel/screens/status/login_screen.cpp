/*
 * Runs the logged-out status screen. Draw refreshes the clock, information, mode and database rows
 * on every pass, and the title and entry line only on partial or full redraws. HandleKey stores
 * key events in keys_ only in local mode. Enter hands them to CheckPassword, which passes the
 * first matching level to the host's ApplyLogin. A failed try sets invalidShown_ and
 * invalidCountdown_, which Draw counts down and Init clears. keypadRight is forced to 1 from
 * OnEnter to OnLeave.
 */
#include "panel/screens/status/login_screen.h"

#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/keyboard_layout.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "panel/screens/status/status_lines.h"
#include "store/object_ids.h"

namespace {

// Menu that Right opens out of local mode; its parent is pointed back at this screen first.
constexpr int kCurrentDisplayId = 19;
constexpr int kEntryRow = 4;
constexpr int kEntryColumn = 7;
constexpr int kCursorColumn = 17;
constexpr uint8_t kRightArrow[8] = {0x00, 0x04, 0x02, 0xFF, 0x02, 0x04, 0x00, 0x00};
constexpr uint32_t kRamDatabaseFeature = 0x800;

const MenuClassDescriptor kLoginScreenClass{
    CLCD_Login::kClassType, 0, 0, [](int, uint32_t) -> CMenuItem* { return new CLCD_Login; }};
[[maybe_unused]] const uint32_t kLoginScreenRegistered =
    class_factory::Register(&kLoginScreenClass);

bool Local() {
    return CMenuItem::Store().Get(dbo::dmsControlMode) == PanelHost::kModeLocal;
}

// A stored text of length 0 never matches, so an empty community name can't be logged in with,
// even with no keys typed.
bool MatchesText(const KeyEvent* keys, uint8_t count, const DbObject& object, uint32_t row) {
    uint32_t length = 0;
    const char* text = CMenuItem::Store().GetText(object, &length, row);
    return length != 0 && CLCD_Login::MatchPassword(keys, count, text);
}

}  // namespace

void CLCD_Login::Init(PanelHost* /*manager*/) {
    keyCount_ = 0;
    invalidShown_ = 0;
    invalidCountdown_ = 0;
    informationIndex_ = 0;
    informationCountdown_ = 0;
}

void CLCD_Login::OnEnter(PanelHost* manager) {
    CMenuItem::OnEnter(manager);
    // Saved before forcing it to 1 so OnLeave can put back whatever the host had.
    savedKeypadRight_ = manager->keypadRight;
    manager->keypadRight = 1;
}

void CLCD_Login::OnLeave(PanelHost* manager, int enteringId) {
    manager->keypadRight = savedKeypadRight_;
    CMenuItem::OnLeave(manager, enteringId);
}

bool CLCD_Login::MatchPassword(const KeyEvent* keys, uint8_t count, const char* text) {
    if (text == nullptr) {
        return false;
    }
    // Walks the keys, not the text: reaching the text's terminator first means the text is shorter
    // than the input. Example: keys a,b match "ab", but not "abc", which fails the final check.
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c == 0) {
            return false;
        }
        const uint16_t code = key::Code(keys[i]);
        // A keypad key matches any character with the same phone digit, so one keypad key can
        // stand for several letters.
        if (key::IsKeypad(keys[i])) {
            if (CKeyboardLayout::PhoneDigit(code) != CKeyboardLayout::PhoneDigit(c)) {
                return false;
            }
        } else if (code != c) {
            return false;
        }
    }
    return text[count] == '\0';
}

bool CLCD_Login::MatchPin(const KeyEvent* keys, uint8_t count, uint32_t pin) {
    // Built in 64 bits and checked after each digit so a long run of keys can't wrap. Example:
    // keys 1,2,3 give 1, 12, then 123. With no keys the number stays 0.
    uint64_t number = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t code = key::Code(keys[i]);
        int digit = -1;
        if (key::IsKeypad(keys[i])) {
            digit = CKeyboardLayout::PhoneDigit(code);
        } else if (code >= '0' && code <= '9') {
            digit = code - '0';
        }
        if (digit < 0 || digit > 9) {
            return false;
        }
        number = number * 10 + uint64_t(digit);
        if (number > UINT32_MAX) {
            return false;
        }
    }
    return number == pin;
}

int CLCD_Login::CheckPassword() const {
    // The order decides the level when one input matches several credentials; user row i gives
    // kFirstUserLevel + i, so row 2 gives 6.
    if (MatchesText(keys_, keyCount_, dbo::communityNameAdmin, 0)) {
        return kLevelAdminCommunity;
    }
    if (MatchPin(keys_, keyCount_, CMenuItem::Store().Get(dbo::brenLCDAdminPassword))) {
        return kLevelAdminPin;
    }
    if (MatchPin(keys_, keyCount_, CMenuItem::Store().Get(dbo::brenLCDPassword))) {
        return kLevelOperatorPin;
    }
    for (uint32_t i = 0; i < dbo::communityNameUser.rows; ++i) {
        if (MatchesText(keys_, keyCount_, dbo::communityNameUser, i)) {
            return kFirstUserLevel + int(i);
        }
    }
    return -1;
}

int CLCD_Login::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k >= key::kF1 && k <= key::kF12) {
        return 1;
    }
    // While INVALID PASSWORD shows, any non-function key only clears it along with the typed keys.
    if (invalidShown_ != 0) {
        Init(manager);
        manager->RequestRedraw(kRedrawPartial);
        return 1;
    }
    if (Local()) {
        if (k == key::kBackspace || k == key::kLeft) {
            if (keyCount_ > 0) {
                --keyCount_;
            }
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        }
        if (k == key::kEscape) {
            keyCount_ = 0;
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        }
        // Whole events are kept so MatchPassword can tell keypad keys from others; past kMaxKeys
        // keys are consumed but dropped.
        if (k >= 32 && k <= 255) {
            if (keyCount_ < kMaxKeys) {
                keys_[keyCount_++] = *event;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        }
        if (k == key::kEnter) {
            const int level = CheckPassword();
            if (level != -1) {
                manager->ApplyLogin(level);
            } else {
                invalidShown_ = 1;
                invalidCountdown_ = kInvalidPasses;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        }
    } else if (k == key::kRight) {
        // Pointing the target's parent here makes going back from it return to the login screen.
        if (CMenuItem* current = manager->FindMenu(kCurrentDisplayId)) {
            current->parent = this;
        }
        manager->GotoMenu(kCurrentDisplayId, this);
        return 0;
    }
    // Reached both in and out of local mode by keys not handled above; Down passes 0 and Up passes
    // 1.
    if (k == key::kDown || k == key::kUp) {
        manager->Device().AdjustDisplay(k == key::kDown ? 0 : 1);
        return 1;
    }
    return 0;
}

void CLCD_Login::DrawInformation(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawFull) {
        informationCountdown_ = 0;
    }
    // The line is printed on one pass and skipped for the next kInformationPasses, so it changes
    // every 9 passes.
    if (informationCountdown_ != 0) {
        --informationCountdown_;
        return;
    }
    char line[64] = "";
    // Information returns false for an index with no line, such as an unknown source mode; row 7
    // is then blanked.
    if (!status_lines::Information(*manager, informationIndex_, line, sizeof line)) {
        line[0] = '\0';
    }
    device->PrintLinePadded(7, CLCD::kCentred, "%s", line);
    informationCountdown_ = kInformationPasses;
    // Index 5, the signal line, is only used with a modem; without one, index 4 wraps to 0.
    const uint8_t last = status_lines::ModemPresent() ? 5 : 4;
    informationIndex_ = informationIndex_ >= last ? 0 : uint8_t(informationIndex_ + 1);
}

void CLCD_Login::DrawEntryLine(PanelHost* manager, CLCD* device) {
    const bool french = manager->French();
    char mask[kMaxKeys + 1];
    for (uint8_t i = 0; i < kMaxKeys; ++i) {
        mask[i] = i < keyCount_ ? '*' : '_';
    }
    mask[kMaxKeys] = '\0';
    if (Local()) {
        // The first local draw clears the row, puts the cursor on the first slot and fills the
        // area where the arrow bitmap sits out of local mode.
        if (passwordLineDrawn_ == 0) {
            // The entry line takes the place of the text shown out of local mode.
            device->ClearLine(kEntryRow);
            manager->SetEditCursor(true, kEntryRow, kCursorColumn);
            device->FillRectangle(0, 232, 56, 239, 63);
            passwordLineDrawn_ = 1;
        } else if (keyCount_ < kMaxKeys) {
            // The cursor follows the next free slot and is hidden once all 16 are typed.
            manager->SetEditCursor(true, kEntryRow, kCursorColumn + keyCount_);
        } else {
            manager->SetEditCursor(false, kEntryRow, kCursorColumn + keyCount_);
        }
        device->PrintAt(kEntryRow, kEntryColumn, french ? "M.D.PASSE:%s" : "PASSWORD: %s", mask);
        return;
    }
    // Leaving local mode discards typed keys so none carry over to the next local session.
    if (passwordLineDrawn_ != 0) {
        passwordLineDrawn_ = 0;
        keyCount_ = 0;
        device->ClearLine(kEntryRow);
        manager->SetEditCursor(false, kEntryRow, kCursorColumn);
    }
    device->PrintLine(kEntryRow, CLCD::kCentred, "SWITCH TO LOCAL MODE TO LOGIN");
    device->Bitmap(232, 56, 8, 8, kRightArrow);
}

void CLCD_Login::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    // Once kInvalidPasses draws have counted down to 0, the state is reset and level forced to
    // partial so the entry line replaces the message.
    if (invalidCountdown_ != 0 && --invalidCountdown_ == 0) {
        Init(manager);
        level = kRedrawPartial;
    }
    char line[64];
    status_lines::Clock(CMenuItem::Store().Get(dbo::controllerLocalTime), french, line,
                        sizeof line);
    device->PrintLine(6, CLCD::kCentred, "%s", line);
    DrawInformation(manager, device, level);
    const uint32_t mode = CMenuItem::Store().Get(dbo::dmsControlMode);
    device->PrintLinePadded(
        8, CLCD::kCentred, "%s",
        mode == PanelHost::kModeLocal
            ? (french ? "MODE LOCAL - SESSION FERMEE" : "LOCAL MODE - LOGGED OUT")
        : mode == PanelHost::kModeCentralOverride
            ? (french ? "PRISE DE CONTROLE A DISTANCE" : "REMOTE OVERRIDE - LOGGED OUT")
            : (french ? "MODE A DISTANCE - SESSION FERMEE" : "REMOTE MODE - LOGGED OUT"));
    if ((CMenuItem::Store().Get(dbo::brenSpecialFeatureSet) & kRamDatabaseFeature) != 0) {
        device->PrintLine(2, CLCD::kCentred, "RAM DATABASE");
    } else {
        device->ClearLine(2);
    }
    // Rows 2, 6, 7 and 8 above are refreshed even when no redraw is asked for.
    if (level == kRedrawNone) {
        return;
    }
    if (invalidShown_ != 0) {
        manager->SetEditCursor(false, kEntryRow, kCursorColumn);
        device->PrintAt(kEntryRow, kEntryColumn,
                        french ? "  MOT DE PASSE INVALIDE   " : "     INVALID PASSWORD     ");
        return;
    }
    if (level == kRedrawFull) {
        status_lines::SignDescription(*manager, line, sizeof line);
        device->PrintLine(1, CLCD::kCentred, "%s", line);
    }
    DrawEntryLine(manager, device);
}
