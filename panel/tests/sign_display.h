#pragma once
// A display task beside the panel (built, not started) whose first face and sign description
// the sign screens use: its configuration built on the firmware thread for a sign of the given
// size over a module-type table of the test's choosing. The table and the display go with it.

#include <memory>
#include <span>

#include "display/display.h"
#include "display/module_type.h"
#include "panel/tests/panel_manager_board.h"
#include "runtime/post_office.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace panel_test {

inline ModuleTypeDescriptor ModuleRow(uint32_t id, uint8_t height, uint8_t width,
                                      const char* name) {
    ModuleTypeDescriptor row{};
    row.id = id;
    row.module_height = height;
    row.module_width = width;
    row.bits_per_pixel = 1;
    row.colour_planes = 1;
    row.name = name;
    return row;
}

class SignDisplay {
public:
    SignDisplay(PanelManagerBoard& board, std::span<const ModuleTypeDescriptor> table,
                uint32_t moduleId, uint16_t height, uint16_t width)
        : board_(board), table_(g_ModuleTypeTable), rows_(g_ModuleTypeCount) {
        g_ModuleTypeTable = table.data();
        g_ModuleTypeCount = uint32_t(table.size());
        board_.OnThread([&] {
            PanelManagerBoard::SetObject(dbo::brenModuleID, moduleId);
            display_ = std::make_unique<CDisplay>(g_PostOffice, nullptr);
            // No sign hardware: the face is built all the same.
            display_->SetSignDriver(nullptr);
            display_->BuildDisplayConfiguration(height, width, 1);
        });
    }
    ~SignDisplay() {
        board_.OnThread([&] { display_.reset(); });
        g_ModuleTypeTable = table_;
        g_ModuleTypeCount = rows_;
    }

    CDisplay& Display() { return *display_; }

private:
    PanelManagerBoard& board_;
    const ModuleTypeDescriptor* table_;
    uint32_t rows_;
    std::unique_ptr<CDisplay> display_;
};

}  // namespace panel_test
