#pragma once
// CLCD_MenuItemEx: a numbered list of sub-screens, six per page, of which only those the user may
// open are listed ("1) NO MENUS AVAILABLE" when none). Digit keys open the n-th listed child of
// the page, Up/Down/PgUp/PgDn/Home/End page. The list is available while one child is. A
// subclass may replace the list with content of its own (HasCustomContent).

#include <cstdint>

#include "panel/framework/menu_item.h"

class CLCD_MenuItemEx : public CMenuItem {
public:
    static constexpr uint32_t kMaxChildren = 30;  // MAX_SUBMENUSIZE
    static constexpr uint32_t kPerPage = 6;

    explicit CLCD_MenuItemEx(int id) : CMenuItem(id) {}

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    bool IsAvailable(PanelHost* manager) override;

    // The numbered list of the current page from the row and column.
    virtual void DrawList(PanelHost* manager, CLCD* device, int firstRow, int column);
    virtual int HasCustomContent(PanelHost* /*manager*/) { return 0; }
    virtual void DrawCustomContent(PanelHost* /*manager*/, CLCD* /*device*/, int /*firstRow*/,
                                   int /*column*/) {}

    // Appends a child and becomes its parent: 1, or 0 when the list is full or the child null.
    int AddMenu(CMenuItem* child);
    // Available children; every child looked at gets this list as its parent.
    uint8_t CountAvailable(PanelHost* manager);
    // Slot + 1 of the n-th (from 1) available child, 0 when there is none; the children looked
    // at get this list as their parent.
    uint32_t FindAvailable(PanelHost* manager, uint32_t n, CMenuItem** child);

    uint32_t ChildCount() const { return childCount_; }
    CMenuItem* Child(uint32_t slot) const { return slot < childCount_ ? children_[slot] : nullptr; }
    uint8_t Page() const { return page_; }
    uint8_t DrawnCount() const { return drawnCount_; }

    // Shown centred on row 8 under the list; null: none.
    const char* footerEnglish = nullptr;
    const char* footerFrench = nullptr;
    uint32_t perPage = kPerPage;

private:
    // The last page holding an available child.
    uint32_t LastPage(uint32_t available) const { return (available - 1) / perPage; }

    CMenuItem* children_[kMaxChildren] = {};
    uint32_t childCount_ = 0;
    uint8_t page_ = 0;
    uint8_t drawnCount_ = 0;
};
