/*
 * Lists the module-type table in pages of kPerPage names, from screen row 2 down. A digit key
 * stores the record of that row as the sign's module type. The page count is computed at
 * construction and again in Init, because the table can be installed later. Draw counts the rows
 * it printed, and HandleKey accepts only digits within that count, so a short last page ignores
 * the digits of its blank rows.
 */
#include "panel/screens/configuration/module_type_screen.h"

#include "display/module_type.h"
#include "panel/framework/class_factory.h"
#include "panel/framework/display_access.h"
#include "panel/framework/panel_host.h"
#include "panel/link/lcd.h"
#include "store/object_ids.h"

namespace {

const MenuClassDescriptor kModuleTypeScreenClass{CLCD_ModuleType::kClassType, 0, 0,
                                                 &CreateScreen<CLCD_ModuleType>};
[[maybe_unused]] const uint32_t kModuleTypeScreenRegistered =
    class_factory::Register(&kModuleTypeScreenClass);

// Screen row of the first name; row 1 holds the title.
constexpr int kFirstRow = 2;

}  // namespace

CLCD_ModuleType::CLCD_ModuleType(int id) : CMenuItem(id) {
    // Ceiling division: for example, 13 records give (13 + 5) / 6 = 3 pages, and an empty or
    // missing table gives 0.
    pageCount_ = uint8_t((TableLength() + kPerPage - 1) / kPerPage);
}

uint32_t CLCD_ModuleType::TableLength() {
    // A null table counts as empty, so Record returns null and Draw clears every row.
    return g_ModuleTypeTable != nullptr ? g_ModuleTypeCount : 0;
}

const ModuleTypeDescriptor* CLCD_ModuleType::Record(uint32_t index) {
    return index < TableLength() ? &g_ModuleTypeTable[index] : nullptr;
}

void CLCD_ModuleType::Init(PanelHost* /*manager*/) {
    page_ = 0;
    // With rowsDrawn_ at 0, every digit is ignored until the first Draw.
    rowsDrawn_ = 0;
    // The table is installed at start, after the screens may have been built.
    pageCount_ = uint8_t((TableLength() + kPerPage - 1) / kPerPage);
}

void CLCD_ModuleType::Draw(PanelHost* manager, CLCD* device, int level) {
    // A partial redraw, as requested by Up and Down, skips the title and reprints only the six
    // rows.
    if (level == kRedrawNone) {
        return;
    }
    if (level == kRedrawFull) {
        device->PrintLine(1, CLCD::kCentred, "%s", Title(manager->French()));
    }
    rowsDrawn_ = 0;
    for (uint32_t i = 0; i < kPerPage; ++i) {
        const int row = kFirstRow + int(i);
        const ModuleTypeDescriptor* record = Record(page_ * kPerPage + i);
        // Past the end of the table the row is cleared and not counted. For example, page 2 of 13
        // records prints one name, so rowsDrawn_ is 1.
        if (record == nullptr) {
            device->ClearLine(row);
            continue;
        }
        device->PrintLinePadded(row, CLCD::kLeft, "%d) %s", int(i + 1),
                                record->name != nullptr ? record->name : "");
        ++rowsDrawn_;
    }
}

int CLCD_ModuleType::HandleKey(PanelHost* manager, KeyEvent* event) {
    const uint16_t k = key::Code(*event);
    if (k >= '1' && k <= '6') {
        // For example, '3' gives row 3, the third record of the page, at index page_ * 6 + 2.
        const uint32_t row = uint32_t(k - '0');
        if (row <= rowsDrawn_) {
            if (const ModuleTypeDescriptor* record = Record(page_ * kPerPage + row - 1)) {
                CMenuItem::Store().Set(dbo::brenModuleID, record->id, kDbNotify);
                manager->GotoMenu(0, this, true);
            }
        }
        // Every digit is consumed, including one that picks nothing.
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
        // Holds page_ below pageCount_. With no pages at all, Down never moves.
        if (uint32_t(page_) + 1 < pageCount_) {
            ++page_;
            manager->RequestRedraw(kRedrawPartial);
        }
        return 1;
    }
    // Keys other than digits, Up and Down return 0.
    return 0;
}

void CLCD_ModuleType::DrawInList(PanelHost* /*manager*/, CLCD* device, int row, int justification) {
    // Shows the module record that display_access currently reports, not a record from this
    // screen's table.
    const char* name = display_access::ModuleRecord().name;
    device->PrintLine(row, justification, "%s", name != nullptr ? name : "");
}
