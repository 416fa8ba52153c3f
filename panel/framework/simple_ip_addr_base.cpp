/*
 * Edits a dotted-quad address as four octets held apart from the stored address. Init calls Load,
 * which must set currentAddress and locked, then splits the Opening address into octets and counts
 * each one's digits. HandleKey gives each key to the manager's number editor on the current octet
 * and then moves index_ and the digit counts. Draw prints the four fields and puts the cursor
 * after the current octet's digits. digits_ both places the cursor and decides when an octet is
 * full; opened_ marks octets a digit should replace.
 */
#include "panel/framework/simple_ip_addr_base.h"

#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

namespace {

constexpr int kEntryRow = 4;
constexpr int kEntryColumn = 15;

}  // namespace

void CLCD_SimpleIPAddrBase::Init(PanelHost* manager) {
    index_ = 0;
    Load(manager);
    const uint32_t address = Opening(manager);
    for (int i = 0; i < kOctets; ++i) {
        // Octet 0 takes the top byte: 0xC0A80001 splits into 192, 168, 0, 1.
        octets_[i] = address >> (8 * (kOctets - 1 - i)) & 0xFF;
        // The count is the printed width, except that 0 counts no digits, so the cursor sits at
        // the field's start.
        digits_[i] = octets_[i] >= 100 ? 3 : octets_[i] >= 10 ? 2 : octets_[i] > 0 ? 1 : 0;
        opened_[i] = true;
    }
}

// The keypad's Right key is wanted as a key; the refresh period is not copied.
void CLCD_SimpleIPAddrBase::OnEnter(PanelHost* manager) {
    manager->keypadRight = 1;
}

void CLCD_SimpleIPAddrBase::NextOctet() {
    if (index_ < kOctets - 1) {
        ++index_;
    }
}

// The editor has removed the last digit of the octet already.
void CLCD_SimpleIPAddrBase::StepBack(PanelHost* manager, KeyEvent* event) {
    // With digits left in this octet only the count drops. At an empty octet the index moves back
    // one, and the second EditNumber call with the same deleting key removes that octet's last
    // digit too.
    if (digits_[index_] > 0) {
        --digits_[index_];
    } else if (index_ > 0) {
        --index_;
        if (digits_[index_] > 0) {
            manager->EditNumber(&octets_[index_], 255, event, false);
            --digits_[index_];
        }
    }
    // The octet reached is marked as edited, so a following digit appends to it instead of
    // replacing it.
    opened_[index_] = false;
    manager->RequestRedraw(kRedrawPartial);
}

// Counts the digit just typed; moves on when a further one could only pass 255.
void CLCD_SimpleIPAddrBase::DigitStep(PanelHost* manager) {
    uint32_t& d = digits_[index_];
    const uint32_t v = octets_[index_];
    // Example: a second digit making 30 moves on at once, since any third digit would pass 255;
    // one making 25 sets d to 2 and waits for a third.
    if (d == 1 && v > 25) {
        ++d;
        NextOctet();
    } else if (d < 2) {
        ++d;
    } else {
        // A three-digit octet counts 3 digits, so that Backspace takes its own digits.
        if (v >= 100 && d < 3) {
            ++d;
        }
        NextOctet();
    }
    manager->RequestRedraw(kRedrawPartial);
}

int CLCD_SimpleIPAddrBase::HandleKey(PanelHost* manager, KeyEvent* event) {
    if (locked != 0) {
        return 0;
    }
    const uint16_t k = key::Code(*event);
    const bool digit = k >= '0' && k <= '9';
    if (digit && opened_[index_]) {
        octets_[index_] = 0;
        digits_[index_] = 0;
        opened_[index_] = false;
    }
    // Each key goes to the number editor first; its result is what the keys not handled below
    // return.
    const int consumed = manager->EditNumber(&octets_[index_], 255, event, false);
    if (key::Deletes(*event)) {
        StepBack(manager, event);
        return 1;
    }
    if (k == key::kRight) {
        if (index_ < kOctets - 1) {
            ++index_;
            manager->RequestRedraw(kRedrawPartial);
        }
        // Right on the last octet stays there.
        return consumed;
    }
    if (digit) {
        DigitStep(manager);
        return 1;
    }
    if (k == key::kEnter) {
        // The octets are packed with the first in the top byte, the layout of currentAddress.
        newAddress = octets_[0] << 24 | octets_[1] << 16 | octets_[2] << 8 | octets_[3];
        changed = newAddress != currentAddress ? 1 : 0;
        Store(manager);
        // Id 0 without resume leaves for the parent entered afresh.
        manager->GotoMenu(0, this, false);
        return 1;
    }
    // Function keys are reported as used here.
    if (k >= key::kF1 && k <= key::kF12) {
        return 1;
    }
    return consumed;
}

void CLCD_SimpleIPAddrBase::Draw(PanelHost* manager, CLCD* device, int level) {
    const bool french = manager->French();
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(french));
        if (locked != 0) {
            if (french) {
                device->PrintLine(4, CLCD::kCentred, "IMPOSSIBLE DE MODIFIER A");
                device->PrintLine(5, CLCD::kCentred, "CAUSE DU MODE ETHERNET");
                device->PrintLine(6, CLCD::kCentred, "(APPUYER SUR ESCAPE POUR CONTINUER)");
            } else {
                device->PrintLine(4, CLCD::kCentred, "UNABLE TO MODIFY DUE TO ETHERNET MODE");
                device->PrintLine(6, CLCD::kCentred, "(PRESS ESC TO CONTINUE)");
            }
            return;
        }
        device->PrintLine(2, CLCD::kCentred, french ? "ADRESSE:%d.%d.%d.%d" : "CURRENT:%d.%d.%d.%d",
                          int(currentAddress >> 24), int(currentAddress >> 16 & 0xFF),
                          int(currentAddress >> 8 & 0xFF), int(currentAddress & 0xFF));
        device->PrintLine(7, CLCD::kCentred, "%s", french ? hintFrench : hintEnglish);
        device->PrintLine(8, CLCD::kCentred, "%s", french ? footerFrench : footerEnglish);
        manager->SetEditCursor(true, kEntryRow, kEntryColumn);
    }
    // A locked screen draws only its notice; a partial redraw repaints just the entry row and the
    // cursor.
    if (level == kRedrawNone || locked != 0) {
        return;
    }
    device->PrintField(kEntryRow, kEntryColumn, CLCD::kLeft, "%-3d.%-3d.%-3d.%-3d", int(octets_[0]),
                       int(octets_[1]), int(octets_[2]), int(octets_[3]));
    // Each field is 3 wide plus a dot. Example: octet 2 with 1 digit puts the cursor at column 15
    // + 8 + 1 = 24.
    manager->MoveEditCursor(kEntryRow, kEntryColumn + 4 * index_ + int(digits_[index_]));
}
