/*
 * Registers the list class with class_factory during static initialisation, then implements the
 * list screen. Availability, counting and lookup all walk children_ in slot order, skip null slots
 * and ask each child's IsAvailable, so the n-th listed entry is the n-th available child. Each
 * walk also makes this list the child's parent. DrawList and HandleKey share page_ and
 * drawnCount_, and the count from the last draw limits which digit keys are accepted.
 */
#include "panel/framework/menu_item_ex.h"

#include "panel/framework/class_factory.h"
#include "panel/framework/page_arrows.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "runtime/debug_print.h"

namespace {

// The plain list, one instance per list of the menu tree.
const MenuClassDescriptor kMenuItemExClass{
    142, 0, 0, [](int menuId, uint32_t) -> CMenuItem* { return new CLCD_MenuItemEx(menuId); }};
// Runs at static initialisation so the factory knows the class before the menu tree is built; the
// value itself is not read.
[[maybe_unused]] const uint32_t kMenuItemExRegistered = class_factory::Register(&kMenuItemExClass);

}  // namespace

void CLCD_MenuItemEx::Init(PanelHost* manager) {
    manager->refreshPeriod = refreshPeriod;
    // A fresh entry always starts on the first page.
    page_ = 0;
}

bool CLCD_MenuItemEx::IsAvailable(PanelHost* manager) {
    return CountAvailable(manager) != 0;
}

uint8_t CLCD_MenuItemEx::CountAvailable(PanelHost* manager) {
    uint8_t count = 0;
    for (uint32_t i = 0; i < childCount_; ++i) {
        CMenuItem* child = children_[i];
        if (child == nullptr) {
            continue;
        }
        child->parent = this;
        if (child->IsAvailable(manager)) {
            ++count;
        }
    }
    return count;
}

// Only available children are counted, so null and unavailable slots are skipped: with slots
// [unavailable, B, null, C], n = 2 gives C and returns 4. Returning slot + 1 keeps 0 free for
// none.
uint32_t CLCD_MenuItemEx::FindAvailable(PanelHost* manager, uint32_t n, CMenuItem** child) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < childCount_; ++i) {
        if (children_[i] != nullptr) {
            children_[i]->parent = this;
        }
        if (children_[i] != nullptr && children_[i]->IsAvailable(manager) && ++count == n) {
            if (child != nullptr) {
                *child = children_[i];
            }
            return i + 1;
        }
    }
    return 0;
}

// Both failures leave the list unchanged and only print a message.
int CLCD_MenuItemEx::AddMenu(CMenuItem* child) {
    if (childCount_ < kMaxChildren && child != nullptr) {
        child->parent = this;
        children_[childCount_++] = child;
        return 1;
    }
    if (childCount_ >= kMaxChildren) {
        DebugPrint("Error: Add LCD Menu Failure, %d selection, MAX_SUBMENUSIZE) = %d\n",
                   int(childCount_), int(kMaxChildren));
    } else {
        DebugPrint("Error: Add LCD menu Failure, % d pointer = NULL\n", int(childCount_));
    }
    return 0;
}

void CLCD_MenuItemEx::Draw(PanelHost* manager, CLCD* device, int level) {
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    // Level 0 comes every pass, so the list or custom content is repainted without the screen
    // being cleared.
    if (level == kRedrawNone || level == kRedrawFull) {
        if (HasCustomContent(manager) != 0) {
            DrawCustomContent(manager, device, 2, 1);
        } else {
            DrawList(manager, device, 2, 1);
        }
    } else if (level == kRedrawPartial) {
        DrawList(manager, device, 2, 1);
    }
}

void CLCD_MenuItemEx::DrawList(PanelHost* manager, CLCD* device, int firstRow, int column) {
    if (childCount_ == 0 || perPage == 0) {
        return;
    }
    const bool french = manager->French();
    drawnCount_ = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < childCount_; ++i) {
        CMenuItem* child = children_[i];
        if (child == nullptr) {
            continue;
        }
        // A child listed twice answers for this list.
        child->parent = this;
        if (!child->IsAvailable(manager)) {
            continue;
        }
        // n counts available children only; with 6 per page on page 1, those numbered 6..11 land
        // on rows firstRow..firstRow+5 labelled 1) to 6), and the first child past the page ends
        // the walk.
        if (n / perPage > page_) {
            break;
        }
        if (n / perPage == page_) {
            const int row = firstRow + int(n % perPage);
            device->PrintField(row, column, CLCD::kLeft, "%d) %s", int(n % perPage) + 1,
                               child->Title(french));
            child->DrawInList(manager, device, row, CLCD::kRight);
            ++drawnCount_;
        }
        ++n;
    }
    if (drawnCount_ == 0) {
        device->PrintField(firstRow, column, CLCD::kLeft, "1) NO MENUS AVAILABLE");
        // The placeholder counts as a line so the clearing below starts under it.
        ++n;
    }
    const char* footer = french ? footerFrench : footerEnglish;
    if (footer != nullptr) {
        device->PrintLine(8, CLCD::kCentred, "%s", footer);
    }
    // Clears the rest of the page's rows; with 8 available children on page 1, n ends at 8, so
    // rows firstRow+2..firstRow+5 are blanked.
    while (n / perPage == page_) {
        device->ClearLineFrom(firstRow + int(n % perPage), column);
        ++n;
    }
    const uint32_t available = CountAvailable(manager);
    // The down arrow shows until the last page; LastPage(8) with 6 per page is 1.
    DrawPageArrows(device, page_ > 0, available > 0 && page_ != LastPage(available));
}

int CLCD_MenuItemEx::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    const bool custom = HasCustomContent(manager) != 0;
    if (k >= '1' && k <= '8') {
        // Digits beyond what the last draw listed, or any digit while custom content shows, are
        // consumed but do nothing.
        if (custom || uint32_t(k - '0') > drawnCount_) {
            return 1;
        }
        CMenuItem* child = nullptr;
        // Turns the on-page number into an overall position: '2' on page 1 with 6 per page opens
        // the 8th available child.
        const uint32_t position = (uint32_t(k - '0') + page_ * perPage) % 256;
        if (FindAvailable(manager, position, &child) != 0) {
            child->parent = this;
            manager->GotoMenu(child->menuId, this, false);
        }
        return 1;
    }
    // Paging keys are consumed even when the page cannot move; any other key returns 0 so the
    // caller can handle it.
    switch (k) {
        case key::kUp:
        case key::kPageUp:
            if (!custom && page_ > 0) {
                --page_;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kDown:
        case key::kPageDown: {
            const uint32_t available = custom ? 0 : CountAvailable(manager);
            if (available != 0 && page_ < LastPage(available)) {
                ++page_;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        }
        case key::kHome:
            if (!custom) {
                page_ = 0;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        case key::kEnd: {
            const uint32_t available = custom ? 0 : CountAvailable(manager);
            if (available != 0) {
                page_ = uint8_t(LastPage(available));
                manager->RequestRedraw(kRedrawPartial);
            }
            return 1;
        }
        default:
            return 0;
    }
}
