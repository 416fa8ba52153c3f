#pragma once
// PanelSign: the display task as the panel's screens reach it: the first face's geometry, the
// option byte and rate, the sign description, the preview of a message. Absent (Present false)
// on a panel without a display task; the other calls are then not made.

#include <cstdint>

class CMessage;
class CSurface;
class mirror_display_driver;

class PanelSign {
public:
    virtual ~PanelSign() = default;

    virtual bool Present() const = 0;
    // Width in pixels and module lines of the first face.
    virtual uint32_t FaceWidth() const = 0;
    virtual uint32_t FaceLines() const = 0;
    // Describes the sign again after a change.
    virtual void DescribeSign() = 0;
    virtual uint8_t DisplayOptions() const = 0;
    virtual void SetDisplayOptions(uint8_t options) = 0;
    virtual void SetDisplayRate(uint32_t rate) = 0;
    // The pages of a MULTI text, and one page rendered through the driver.
    virtual uint8_t CountMessagePages(const char* text, uint32_t length) = 0;
    virtual bool RenderPreviewPage(CSurface* surface, mirror_display_driver* driver,
                                   const char* text, uint32_t length, uint32_t page,
                                   CMessage* message) = 0;
    // Frames per second the sign runs at (also without a display task).
    virtual uint32_t FrameRate() const = 0;
};
