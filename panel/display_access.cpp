/*
 * Answers the panel's sign screens from the controller's globals: g_Display for the first face's
 * geometry, the option byte and the sign description, the database for the module type, the
 * renderer for the frame rate. Each display call checks g_Display first; without it faces read 0,
 * setters do nothing and options come from brenDisplayOptions.
 */
#include "panel/display_access.h"

#include "display/display.h"
#include "display/module_type.h"
#include "render/render.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace display_access {

const ModuleTypeDescriptor& ModuleRecord() {
    return FindModuleType(g_DataBase.Get(dbo::brenModuleID));
}

uint32_t FaceWidth() {
    return g_Display != nullptr ? g_Display->FaceConfig(0).pixel_width : 0;
}

uint32_t FaceLines() {
    return g_Display != nullptr ? g_Display->FaceConfig(0).module_lines : 0;
}

void DescribeSign() {
    if (g_Display != nullptr) {
        g_Display->DescribeSign();
    }
}

uint8_t DisplayOptions() {
    return g_Display != nullptr ? g_Display->DisplayOptions()
                                : uint8_t(g_DataBase.Get(dbo::brenDisplayOptions));
}

void SetDisplayOptions(uint8_t options) {
    if (g_Display != nullptr) {
        g_Display->SetDisplayOptions(options);
    }
}

void SetDisplayRate(uint32_t rate) {
    if (g_Display != nullptr) {
        g_Display->SetDisplayRate(rate);
    }
}

// Read from the renderer whether or not a display task exists.
uint32_t FrameRate() {
    return g_Render.frame_rate;
}

}  // namespace display_access
