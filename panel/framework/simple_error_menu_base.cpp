/*
 * Holds the paging and detail-view logic shared by the system-error status screens. Init resets to
 * the list on page 1. Draw prints the title on a full redraw and hands the page and the chosen
 * item to the subclass's DrawStatus. HandleKey changes page, detailFlag and selectedItem and asks
 * for the redraw that shows the change. The digit and Down keys check itemCount and pageCount,
 * which stay at their reset values unless the subclass raises them.
 */
#include "panel/framework/simple_error_menu_base.h"

#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"

CLCD_SimpleErrorMenuBase::CLCD_SimpleErrorMenuBase(int id, const char* english, const char* french)
    : CMenuItem(id) {
    englishTitle = english;
    frenchTitle = french;
}

void CLCD_SimpleErrorMenuBase::Init(PanelHost* /*manager*/) {
    // pageCount starts at 1, so Down does nothing until the subclass raises it.
    page = 1;
    itemCount = 0;
    detailFlag = 0;
    selectedItem = 0;
    pageCount = 1;
}

void CLCD_SimpleErrorMenuBase::Draw(PanelHost* manager, CLCD* device, int level) {
    if (manager == nullptr || device == nullptr) {
        return;
    }
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    if (level == kRedrawFull || level == kRedrawPartial) {
        // While detailFlag is clear, the list is drawn (selected 0); while it is set, the view of
        // selectedItem is drawn.
        DrawStatus(manager, device, page, detailFlag != 0 ? selectedItem : 0);
    }
}

int CLCD_SimpleErrorMenuBase::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k >= '1' && k <= '6') {
        // The item with the number on the page, while the list is shown.
        if (HasDetailViews() && detailFlag == 0 && uint32_t(k - '0') <= itemCount) {
            detailFlag = 1;
            selectedItem = uint8_t(k - '0');
            manager->RequestRedraw(kRedrawFull);
        }
        // A digit returns 0 even when it opens a view.
        return 0;
    }
    switch (k) {
        case key::kUp:
        case key::kPageUp:
            if (detailFlag == 0 && page >= 2) {
                --page;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 0;
        case key::kDown:
        case key::kPageDown:
            if (detailFlag == 0 && page < pageCount) {
                ++page;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 0;
        case key::kLeft:
            if (detailFlag == 0) {
                // Left on the list returns 1; only in a detail view does it return to the list.
                return 1;
            }
            // Back to the list.
            detailFlag = 0;
            selectedItem = 0;
            manager->RequestRedraw(kRedrawFull);
            return 0;
        default:
            // The resume key keeps the page.
            return 0;
    }
}
