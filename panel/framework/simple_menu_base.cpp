/*
 * Keeps pointers to the subclass's entries and shows them six to a page. Draw prints the title,
 * then DrawEntries fills rows 2 to 7 for page_ and counts the rows filled in drawnCount_.
 * HandleKey maps a digit to the entry on that page, calls OnSelect, and may go to the entry's
 * target. AddEntry and ClearEntries change the list; clearing also returns to the first page.
 */
#include "panel/framework/simple_menu_base.h"

#include <cstdio>

#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

void CLCD_SimpleMenuBase::Init(PanelHost* /*manager*/) {
    // Each entry into the screen starts on the first page.
    page_ = 0;
}

void CLCD_SimpleMenuBase::AddEntry(const SimpleMenuEntry* entry) {
    // Entries past 100 are dropped without notice.
    if (entryCount_ < kMaxEntries) {
        entries_[entryCount_++] = entry;
    }
}

void CLCD_SimpleMenuBase::ClearEntries() {
    for (uint32_t i = 0; i < entryCount_; ++i) {
        entries_[i] = nullptr;
    }
    entryCount_ = 0;
    page_ = 0;
}

int CLCD_SimpleMenuBase::FindEntry(uint32_t value, const SimpleMenuEntry** entry) const {
    for (uint32_t i = 0; i < entryCount_; ++i) {
        if (entries_[i] != nullptr && entries_[i]->value == value) {
            if (entry != nullptr) {
                *entry = entries_[i];
            }
            return 1;
        }
    }
    if (entry != nullptr) {
        *entry = nullptr;
    }
    return 0;
}

void CLCD_SimpleMenuBase::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawNone) {
        return;
    }
    device->PrintLinePadded(1, CLCD::kCentred, "%s", Title(manager->French()));
    DrawEntries(manager, device, page_);
}

void CLCD_SimpleMenuBase::DrawEntries(PanelHost* manager, CLCD* device, uint32_t page) {
    if (entryCount_ == 0) {
        return;
    }
    drawnCount_ = 0;
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const int row = int(i) + 2;
        const uint32_t index = i + kPerPage * page;
        // Slots past the end of the list are null, so the last page clears its unused rows.
        if (index >= kMaxEntries || entries_[index] == nullptr) {
            device->ClearLineFrom(row, 1);
            continue;
        }
        char prefix[16] = "";
        if (noNumbering == 0) {
            // Example: on the second page (page 1), row 3 holds index 7; continuous numbering
            // prints "8) ", otherwise "2) ".
            std::snprintf(prefix, sizeof prefix, "%d) ",
                          int(continuousNumbering != 0 ? index + 1 : i + 1));
        }
        device->PrintField(row, 1, CLCD::kLeft, "%s%s", prefix,
                           entries_[index]->Text(manager->French()));
        DrawEntryExtra(manager, device, index, row, CLCD::kRight);
        ++drawnCount_;
    }
    // The up arrow shows after the first page, and the down arrow before the last.
    DrawPageArrows(device, page > 0, page < LastPage());
}

int CLCD_SimpleMenuBase::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k >= '1' && k <= '6') {
        // drawnCount_ comes from the last draw, so a digit beyond the rows drawn is consumed with
        // no effect.
        if (uint32_t(k - '0') > drawnCount_) {
            return 1;
        }
        // Example: key '2' on the third page (page_ 2) picks index 1 + 12 = 13.
        const uint32_t index = uint32_t(k - '1') + kPerPage * page_;
        const SimpleMenuEntry* entry = Entry(index);
        if (entry == nullptr) {
            return 1;
        }
        selectedIndex_ = index;
        OnSelect(manager, entry);
        if (navigateOnSelect != 0) {
            // A target of 0 returns to the parent with resume set; any other target opens that
            // screen.
            manager->GotoMenu(entry->target, this, entry->target == 0);
        }
        return 1;
    }
    switch (k) {
        case key::kUp:
        case key::kPageUp:
            if (page_ > 0) {
                --page_;
                manager->RequestRedraw(kRedrawPartial);
            }
            // Paging keys are consumed even at the first or last page.
            return 1;
        case key::kDown:
        case key::kPageDown:
            if (page_ < LastPage()) {
                ++page_;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kHome:
            page_ = 0;
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        case key::kEnd:
            // Example: with 13 entries, LastPage is (13 - 1) / 6 = 2.
            page_ = uint8_t(LastPage());
            manager->RequestRedraw(kRedrawPartial);
            return 1;
        default:
            return 0;
    }
}
