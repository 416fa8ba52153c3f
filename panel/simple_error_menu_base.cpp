/*
 * Shows an error status one page at a time: Init starts on page 1 of 1, Draw prints the title in
 * the manager's language on a full redraw and passes the current page to DrawStatus on a full or
 * partial one, and HandleKey moves the page.
 */
#include "panel/simple_error_menu_base.h"

#include "panel/lcd.h"
#include "panel/lcd_manager.h"

CLCD_SimpleErrorMenuBase::CLCD_SimpleErrorMenuBase(int id, const char* english, const char* french)
    : CMenuItem(id) {
    englishTitle = english;
    frenchTitle = french;
}

void CLCD_SimpleErrorMenuBase::Init(CLCD_Manager* /*manager*/) {
    page = 1;
    itemCount = 0;
    detailFlag = 0;
    pageCount = 1;
}

void CLCD_SimpleErrorMenuBase::Draw(CLCD_Manager* manager, CLCD* device, int level) {
    if (manager == nullptr || device == nullptr) {
        return;
    }
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    if (level == kRedrawFull || level == kRedrawPartial) {
        DrawStatus(manager, device, page, 0);
    }
}

int CLCD_SimpleErrorMenuBase::HandleKey(CLCD_Manager* manager, KeyEvent* event) {
    switch (key::Code(*event)) {
        case key::kUp:
        case key::kPageUp:
            // The page stays within 1..pageCount, and a partial redraw is requested only when the
            // page actually moved.
            if (page >= 2) {
                --page;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 0;
        case key::kDown:
        case key::kPageDown:
            if (page < pageCount) {
                ++page;
                manager->RequestRedraw(kRedrawPartial);
            }
            return 0;
        case key::kLeft:
            // Left is the only key answered with 1; every other key returns 0.
            return 1;
        default:
            // The resume key keeps the page; digits choose no detail view.
            return 0;
    }
}
