#pragma once
// CLCD_SimpleErrorMenuBase: a status screen of the "*** SYSTEM ERRORS ***" list. It owns the
// title, the page and the paging keys; each status class says when it is offered (IsAvailable)
// and draws what it lists (DrawStatus). What a screen shows is drawn on entry and after each
// page change: the screens have no refresh period.
//
// Items are listed six to a page at rows 2..7 (RowOf). Only a screen that sets its page count
// pages; the others show their first page only. On a screen with detail views a digit key
// chooses an item of the page (by its number) and shows its view; Left goes back to the list.

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_SimpleErrorMenuBase : public CMenuItem {
public:
    static constexpr int kItemsPerPage = 6;
    static constexpr int kFirstItemRow = 2;
    static constexpr int kLastRow = 8;

    CLCD_SimpleErrorMenuBase(int id, const char* english, const char* french);

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;

    // Draws the page (from 1); selected 0 is the list, else the detail view of the item with
    // that number on the page.
    virtual uint8_t DrawStatus(PanelHost* manager, CLCD* device, int page, int selected) = 0;
    // The screen draws a detail view of its items.
    virtual bool HasDetailViews() const { return false; }

    // Row of the list position n on its page.
    static int RowOf(uint32_t n) { return int(n % kItemsPerPage) + kFirstItemRow; }
    // The list position n lies on the page (from 1).
    static bool OnPage(uint32_t n, int page) { return n / kItemsPerPage == uint32_t(page - 1); }
    // The list position n lies beyond the page: a walk stops there.
    static bool PastPage(uint32_t n, int page) { return n / kItemsPerPage > uint32_t(page - 1); }

    // Items drawn on the current page by the last DrawStatus.
    uint8_t itemCount = 0;
    // Set while an item's detail view is shown, with the item's number.
    uint8_t detailFlag = 0;
    uint8_t selectedItem = 0;
    uint8_t pageCount = 1;
    uint8_t page = 1;
};
