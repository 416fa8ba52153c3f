/*
 * Implements PanelSign over the controller's globals: Present reports whether g_Display exists,
 * the face, option, page and preview calls forward to it, and FrameRate reads the renderer.
 */
#include "panel/framework/display_panel_sign.h"

#include "display/display.h"
#include "render/render.h"

bool DisplayPanelSign::Present() const {
    return g_Display != nullptr;
}

// Dereferences g_Display unchecked, as every call below does except FrameRate: callers check
// Present first, as display_access does.
uint32_t DisplayPanelSign::FaceWidth() const {
    return g_Display->FaceConfig(0).pixel_width;
}

uint32_t DisplayPanelSign::FaceLines() const {
    return g_Display->FaceConfig(0).module_lines;
}

void DisplayPanelSign::DescribeSign() {
    g_Display->DescribeSign();
}

uint8_t DisplayPanelSign::DisplayOptions() const {
    return g_Display->DisplayOptions();
}

void DisplayPanelSign::SetDisplayOptions(uint8_t options) {
    g_Display->SetDisplayOptions(options);
}

void DisplayPanelSign::SetDisplayRate(uint32_t rate) {
    g_Display->SetDisplayRate(rate);
}

uint8_t DisplayPanelSign::CountMessagePages(const char* text, uint32_t length) {
    return g_Display->CountMessagePages(text, length);
}

bool DisplayPanelSign::RenderPreviewPage(CSurface* surface, mirror_display_driver* driver,
                                         const char* text, uint32_t length, uint32_t page,
                                         CMessage* message) {
    return g_Display->RenderPreviewPage(surface, driver, text, length, page, message);
}

uint32_t DisplayPanelSign::FrameRate() const {
    return g_Render.frame_rate;
}

// One stateless instance, built on the first call and returned each time.
PanelSign& ControllerPanelSign() {
    static DisplayPanelSign sign;
    return sign;
}
