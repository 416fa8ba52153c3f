#pragma once
// DisplayPanelSign: the panel's sign over the controller's display task (absent while there is
// none) and its renderer.

#include "panel/framework/panel_sign.h"

class DisplayPanelSign : public PanelSign {
public:
    bool Present() const override;
    uint32_t FaceWidth() const override;
    uint32_t FaceLines() const override;
    void DescribeSign() override;
    uint8_t DisplayOptions() const override;
    void SetDisplayOptions(uint8_t options) override;
    void SetDisplayRate(uint32_t rate) override;
    uint8_t CountMessagePages(const char* text, uint32_t length) override;
    bool RenderPreviewPage(CSurface* surface, mirror_display_driver* driver, const char* text,
                           uint32_t length, uint32_t page, CMessage* message) override;
    uint32_t FrameRate() const override;
};

// The sign over the controller's display task, the panel's until the wiring hands it another.
PanelSign& ControllerPanelSign();
