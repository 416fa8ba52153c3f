/*
 * Answers the sign screens' queries through the PanelSign and PanelStore that CMenuItem returns.
 * Each sign call goes through PresentSign, which yields null when the sign reports no display, so
 * getters return 0 or false, setters do nothing and the option byte falls back to the stored
 * brenDisplayOptions; the module record always comes from the store.
 */
#include "panel/framework/display_access.h"

#include "display/module_type.h"
#include "panel/framework/menu_item.h"
#include "panel/framework/panel_sign.h"
#include "store/object_ids.h"

namespace display_access {

namespace {

PanelSign* PresentSign() {
    PanelSign& sign = CMenuItem::Sign();
    return sign.Present() ? &sign : nullptr;
}

}  // namespace

const ModuleTypeDescriptor& ModuleRecord() {
    return FindModuleType(CMenuItem::Store().Get(dbo::brenModuleID));
}

uint32_t FaceWidth() {
    PanelSign* sign = PresentSign();
    return sign != nullptr ? sign->FaceWidth() : 0;
}

uint32_t FaceLines() {
    PanelSign* sign = PresentSign();
    return sign != nullptr ? sign->FaceLines() : 0;
}

void DescribeSign() {
    if (PanelSign* sign = PresentSign()) {
        sign->DescribeSign();
    }
}

uint8_t DisplayOptions() {
    PanelSign* sign = PresentSign();
    return sign != nullptr ? sign->DisplayOptions()
                           : uint8_t(CMenuItem::Store().Get(dbo::brenDisplayOptions));
}

void SetDisplayOptions(uint8_t options) {
    if (PanelSign* sign = PresentSign()) {
        sign->SetDisplayOptions(options);
    }
}

void SetDisplayRate(uint32_t rate) {
    if (PanelSign* sign = PresentSign()) {
        sign->SetDisplayRate(rate);
    }
}

// Not gated by Present: the sign answers the frame rate with or without a display.
uint32_t FrameRate() {
    return CMenuItem::Sign().FrameRate();
}

uint8_t CountMessagePages(const char* text, uint32_t length) {
    PanelSign* sign = PresentSign();
    return sign != nullptr ? sign->CountMessagePages(text, length) : 0;
}

// False both without a display and when the sign's own render returns false.
bool RenderPreviewPage(CSurface* surface, mirror_display_driver* driver, const char* text,
                       uint32_t length, uint32_t page, CMessage* message) {
    PanelSign* sign = PresentSign();
    return sign != nullptr && sign->RenderPreviewPage(surface, driver, text, length, page, message);
}

}  // namespace display_access
