#pragma once
// CLCD_ModuleType (menu 49): the module-type table in pages of six names; a digit picks the
// record of its row as the sign's module type (brenModuleID) and returns to the list, Up and
// Down turn the pages. The list shows the name of the stored type.

#include <cstdint>

#include "panel/framework/menu_item.h"

struct ModuleTypeDescriptor;

class CLCD_ModuleType : public CMenuItem {
public:
    static constexpr uint32_t kClassType = 36;
    static constexpr uint32_t kPerPage = 6;

    explicit CLCD_ModuleType(int id);

    void Init(PanelHost* manager) override;
    int HandleKey(PanelHost* manager, KeyEvent* event) override;
    void Draw(PanelHost* manager, CLCD* device, int level) override;
    void DrawInList(PanelHost* manager, CLCD* device, int row, int justification) override;

    uint8_t Page() const { return page_; }
    uint8_t PageCount() const { return pageCount_; }

private:
    // The table installed at start, or the one at construction when none was.
    static uint32_t TableLength();
    static const ModuleTypeDescriptor* Record(uint32_t index);

    uint8_t page_ = 0;
    uint8_t pageCount_ = 0;
    uint8_t rowsDrawn_ = 0;
};
