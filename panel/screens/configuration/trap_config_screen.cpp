/*
 * Implements the trap configuration screen and registers it with the class factory. Init copies
 * the enable octets of brenTrapsEnterpriseSpecific into octets_. HandleKey flips one row's bit in
 * that copy and writes the octets straight back to the store. Draw renders the current page from
 * the same copy. Toggling and drawing both look up a row's octet and bit in kTrapRows, so the
 * state shown is the bit a digit flips.
 */
#include "panel/screens/configuration/trap_config_screen.h"

#include <cstring>

#include "panel/framework/class_factory.h"
#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

// The factory builds a fresh screen with new for this class type and ignores both creation
// arguments.
const MenuClassDescriptor kTrapConfigScreenClass{
    CLCD_TrapConfig::kClassType, 0, 0,
    [](int, uint32_t) -> CMenuItem* { return new CLCD_TrapConfig; }};
[[maybe_unused]] const uint32_t kTrapConfigScreenRegistered =
    class_factory::Register(&kTrapConfigScreenClass);

struct TrapRow {
    const char* text;
    uint8_t octet;
    uint8_t bit;
};

// A row's index is page * 6 + (digit - 1). The printed numbers restart at 1 on each page so that
// they match the digit keys.
const TrapRow kTrapRows[CLCD_TrapConfig::kRows] = {
    {"1) MAX TEMP REACHED", 0, 0x01},
    {"2) DOOR OPENED", 0, 0x02},
    {"3) POWER SUPPLY FAILURE", 0, 0x04},
    {"4) LOCAL SERIAL PORT CONNECTED", 0, 0x10},
    {"5) LOCAL SERIAL PORT DISCONNECTED", 0, 0x20},
    {"6) REACTIVATE TEMP REACHED", 0, 0x40},
    {"1) UPS RUNNING OFF BATTERY POWER", 0, 0x80},
    {"2) UPS RUNNING OFF AC POWER", 1, 0x01},
    {"3) CONTROLLER IN CENTRAL MODE", 1, 0x08},
    {"4) CONTROLLER IN LOCAL MODE", 1, 0x10},
    {"5) FAN FAILURES", 1, 0x20},
    {"6) PIXEL FAILURES", 1, 0x40},
    {"1) EVENT LOG 9/10 FULL", 1, 0x80},
    {"2) UPS BATTERY LOW", 2, 0x01},
    {"3) COLD START", 2, 0x02},
    {"4) WARM START", 2, 0x04},
};

}  // namespace

CLCD_TrapConfig::CLCD_TrapConfig() : CMenuItem(kMenuId) {}

void CLCD_TrapConfig::Init(PanelHost* /*manager*/) {
    // The buffer is zeroed first, so octets past the stored text read as all traps off.
    std::memset(octets_, 0, sizeof octets_);
    CMenuItem::Store().ReadText(dbo::brenTrapsEnterpriseSpecific, octets_, kOctets);
    page_ = 0;
    pageCount_ = kPages;
}

int CLCD_TrapConfig::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k >= '1' && k <= '0' + kPerPage) {
        // Example: page 1 and key '3' give row 1 * 6 + 2 = 8, which is bit 0x08 of octet 1.
        const uint32_t row = uint32_t(page_) * kPerPage + (k - '1');
        // On the last page, keys '5' and '6' pass the range test but name rows 16 and 17. They are
        // consumed without effect.
        if (row >= kRows) {
            return 1;
        }
        octets_[kTrapRows[row].octet] ^= kTrapRows[row].bit;
        uint32_t length = kOctets;
        // Trailing zero octets are not stored. Octets 0x41 0x08 followed by six zeros are written
        // with length 2.
        while (length > 0 && octets_[length - 1] == 0) {
            --length;
        }
        CMenuItem::Store().SetText(dbo::brenTrapsEnterpriseSpecific, octets_, length, kDbNotify);
        manager->RequestRedraw(kRedrawPartial);
        return 1;
    }
    if (k == key::kUp) {
        if (page_ > 0) {
            --page_;
            manager->RequestRedraw(kRedrawPartial);
        }
        return 1;
    }
    if (k == key::kDown) {
        if (page_ + 1 < pageCount_) {
            ++page_;
            manager->RequestRedraw(kRedrawPartial);
        }
        return 1;
    }
    return 0;
}

void CLCD_TrapConfig::Draw(PanelHost* manager, CLCD* device, int level) {
    // The title is printed only on a full redraw. A partial redraw from a key repaints just the
    // rows and the arrows.
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    if (level == kRedrawNone) {
        return;
    }
    // The six entries go on rows 2 to 7. On the last page, rows with no entry are cleared so that
    // the previous page's text does not remain.
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const int row = int(i) + 2;
        const uint32_t index = uint32_t(page_) * kPerPage + i;
        if (index >= kRows) {
            device->ClearLine(row);
            continue;
        }
        const TrapRow& trap = kTrapRows[index];
        device->PrintLine(row, CLCD::kLeft, "%-35s%3s", trap.text,
                          (octets_[trap.octet] & trap.bit) != 0 ? "ON" : "OFF");
    }
    DrawPageArrows(device, page_ > 0, page_ + 1 < pageCount_, kArrowX);
}
